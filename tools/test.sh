#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, the
# network tests under ThreadSanitizer, then every test of the normal build,
# the window tests included (under a private Xvfb when no display is set),
# and the Windows build with its tests under Wine (tools/test-windows.sh).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"
BUILD="$ROOT/build"
STARTED=$SECONDS
# New build folders use Ninja, which keeps both cores busy across targets;
# folders made earlier keep their generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
stage() { printf '== %s (at %d:%02d)\n' "$1" $(((SECONDS - STARTED) / 60)) $(((SECONDS - STARTED) % 60)); }

stage "dependencies"
"$ROOT/tools/deps.sh" || exit 1

configure() {  # configure DIR ARGS...
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
}
mkdir -p "$BUILD"
stage "build"
# The tested game asks localhost for updates, never the real update server.
configure "$BUILD/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAPIX_UPDATE_HOST=localhost
cmake --build "$BUILD/test" -j "$JOBS" || exit 1
stage "build with AddressSanitizer and UndefinedBehaviorSanitizer"
configure "$BUILD/asan" -DCMAKE_BUILD_TYPE=Debug -DSTAPIX_SANITIZE=address,undefined \
  -DSTAPIX_BUILD_APP=OFF -DSTAPIX_BUILD_BENCH=OFF
cmake --build "$BUILD/asan" -j "$JOBS" || exit 1
stage "build with ThreadSanitizer"
configure "$BUILD/tsan" -DCMAKE_BUILD_TYPE=Debug -DSTAPIX_SANITIZE=thread \
  -DSTAPIX_BUILD_APP=OFF -DSTAPIX_BUILD_BENCH=OFF
cmake --build "$BUILD/tsan" -j "$JOBS" --target net_tests online_net_tests updater_tests || exit 1
stage "build the protocol fuzzer (clang, libFuzzer)"
configure "$BUILD/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSTAPIX_FUZZ=ON -DSTAPIX_SANITIZE=fuzzer-no-link,address,undefined \
  -DSTAPIX_BUILD_APP=OFF -DSTAPIX_BUILD_BENCH=OFF -DSTAPIX_BUILD_TESTS=OFF
cmake --build "$BUILD/fuzz" -j "$JOBS" --target proto_fuzz || exit 1

# The window tests need an X server; start a private one when there is none.
XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$BUILD/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
status=0
stage "unit tests, AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir "$BUILD/asan" --output-on-failure -j "$JOBS" || status=1
stage "network tests, ThreadSanitizer"
ctest --test-dir "$BUILD/tsan" --output-on-failure -L net || status=1
stage "Windows: build, unit tests and window test under Wine"
"$ROOT/tools/test-windows.sh" || status=1
stage "Debian packages: build, install, play, purge"
"$ROOT/tools/package-test.sh" || status=1
stage "protocol fuzzer, 30 seconds"
mkdir -p "$BUILD/fuzz/corpus"
"$BUILD/fuzz/tests/fuzz/proto_fuzz" "$BUILD/fuzz/corpus" "$ROOT/tests/fuzz/seeds" -dict="$ROOT/tests/fuzz/proto.dict" \
  -max_len=2100 -max_total_time=30 -print_final_stats=1 -artifact_prefix="$BUILD/fuzz/" >"$BUILD/fuzz/run.log" 2>&1 \
  || { tail -40 "$BUILD/fuzz/run.log"; status=1; }
grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' "$BUILD/fuzz/run.log"
# Last, so that the run ends with CTest's summary of the whole suite.
stage "all tests"
ctest --test-dir "$BUILD/test" --output-on-failure -j "$JOBS" || status=1
exit "$status"
