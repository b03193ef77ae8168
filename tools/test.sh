#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite,
# each test in the build where it tells something:
# - build/asan: the unit and network tests under AddressSanitizer and
#   UndefinedBehaviorSanitizer (clang)
# - build/tsan: the network tests, which run threads, under ThreadSanitizer (clang)
# - build/fuzz: the protocol fuzzer for 30 seconds
# - build/windows: the Windows build with its tests under Wine (tools/test-windows.sh)
# - build/deb: the Debian packages (tools/package.sh), installed, played with
#   and purged (tools/package-test.sh)
# - build/web: the game for the browser (tools/web/build.sh), played in
#   headless Chromium against the normal build's server (browser tests)
# - build/test: the normal build: the App's unit tests and the window tests,
#   which start the real game under a private Xvfb, one window at a time, and
#   the tests that the sanitizers skip (label unsanitized). The benchmarks
#   are not built: `cmake --build build/test --target benchmarks` (README).
#   It is built with the Debian packages' flags (Release, Debian's hardening
#   flags, no debug information: tools/package-flags.sh) through ccache
#   (build/ccache), so that the package build takes nearly all its objects
#   from the cache, and the tests try the game as it is shipped.
# The normal build and its window tests, which use about one core, come
# first; the other builds run beside them in lanes at a lower priority (see
# Lanes below), and the Windows game's own window tests get a second private
# Xvfb. The window tests' output comes last, so the run ends with their CTest
# summary, under a header that names the stages that failed before.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"
BUILD="$ROOT/build"
STARTED=$SECONDS
# New build folders use Ninja, which keeps both cores busy across targets;
# folders made earlier keep their generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
mkdir -p "$BUILD"
elapsed() { printf '%d:%02d' $(((SECONDS - STARTED) / 60)) $(((SECONDS - STARTED) % 60)); }
# The processor seconds (user and system) of the programs that this shell,
# the main run or a lane, started and waited for: what its stages cost so far.
# Programs that live on as daemons (PostgreSQL, the wineserver, Xvfb) are not
# counted. `times` runs in this shell itself: a subshell would count its own.
processorSeconds() {
  awk 'NR == 2 { n = 0; for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%d", n }' "$1"
}
stage() {
  local times="$BUILD/.times-$BASHPID"
  times >"$times"
  printf '== %s (at %s, %s processor s in this lane so far)\n' "$1" "$(elapsed)" "$(processorSeconds "$times")"
  rm -f "$times"
}

# The stages that failed, named again in the last stage's header.
FAILED=()

# What runs in the background (a lane, the window tests, Xvfb) ends with the run.
XVFB_PIDS=()
BACKGROUND=()
# killTree PID: the process and everything it started (a lane's Ninja, CTest, tests).
killTree() {
  local child
  for child in $(pgrep -P "$1"); do killTree "$child"; done
  kill "$1" 2>/dev/null
}
cleanup() {
  local pid
  for pid in "${BACKGROUND[@]}"; do killTree "$pid"; done
  for pid in "${XVFB_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
}
trap cleanup EXIT

# The Debian packages and the libraries' sources; the libraries themselves
# are built below, the Linux ones first and the others in their lanes. On a
# machine that has none of them yet, installing the packages keeps one core
# busy for about a minute and a half (unpacking, mostly), so the Linux
# libraries, which need only the few packages that building the game needs,
# are built beside the installation of the rest.
stage "dependencies: what building the game needs, and the libraries' sources"
"$ROOT/tools/deps.sh" sources || exit 1
LINUX_LIBRARIES_LOG="$BUILD/linux-libraries.log"
"$ROOT/tools/deps.sh" linux >"$LINUX_LIBRARIES_LOG" 2>&1 &
LINUX_LIBRARIES=$!
BACKGROUND+=("$LINUX_LIBRARIES")
stage "dependencies: the packages of the tests and the other builds, beside the Linux libraries"
"$ROOT/tools/deps.sh" packages || { wait "$LINUX_LIBRARIES"; exit 1; }

# Every build is a unity build: CMake compiles a target's sources in batches,
# so the headers (raylib, GoogleTest, the standard library) are read once per
# batch instead of once per file. File-local names are therefore unique within
# a library or program.
configure() {  # configure DIR ARGS...
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_UNITY_BUILD=ON "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
}

# --- X displays: one for the window tests, one for the Windows game --------
# startXvfb: a private Xvfb on the first free display from :90; sets DISPLAY_STARTED.
startXvfb() {
  local n log pid
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    log="$BUILD/xvfb-$n.log"
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null; then
      XVFB_PIDS+=("$pid")
      DISPLAY_STARTED=":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null
    # Another program may have taken the display meanwhile; the next one is tried.
    grep -q "already active" "$log" && continue
    echo "Xvfb :$n did not start (no socket /tmp/.X11-unix/X$n after 10 s):"
    cat "$log"
    return 1
  done
  echo "Xvfb: no free display between :90 and :130"
  return 1
}
if [ -n "${DISPLAY:-}" ]; then
  WINDOW_DISPLAY="$DISPLAY"
else
  startXvfb || exit 1
  WINDOW_DISPLAY="$DISPLAY_STARTED"
fi
startXvfb || exit 1
WINDOWS_DISPLAY="$DISPLAY_STARTED"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

# --- Lanes -------------------------------------------------------------------
# The run is bound by the two cores' processor time (about 1,700 seconds of
# it from a fresh clone): what matters is that neither core stands idle. The
# work runs in lanes side by side, each a chain of stages with its own log, at
# a priority (nice) that puts the longest chains first: the Linux libraries,
# the normal build and its window tests (which keep one core busy for about
# five minutes), then the sanitizer and Windows lanes, whose ends wait for
# tests (Wine's one window at a time, the TSan tests), then the browser and
# package lanes, which fill the gaps. Each lane's log is printed when all are
# done, the window tests' last.
LANES=()   # lane names in the order their logs are printed
LANE_PIDS=()
laneLog() { echo "$BUILD/lane-$1.log"; }
# startLane NAME NICE FUNCTION: runs FUNCTION in the background; a failed
# stage writes its name to $BUILD/lane-NAME.failed.
startLane() {
  local name="$1" niceness="$2" function="$3"
  rm -f "$BUILD/lane-$name.failed"
  (renice -n "$niceness" -p "$BASHPID" >/dev/null; "$function" "$name") >"$(laneLog "$name")" 2>&1 &
  LANES+=("$name")
  LANE_PIDS+=("$!")
  BACKGROUND+=("$!")
}
laneFailed() { echo "$2" >>"$BUILD/lane-$1.failed"; }

ASSETS_READY="$BUILD/test/assets-ready"
rm -f "$ASSETS_READY"
waitForAssets() { until [ -e "$ASSETS_READY" ]; do sleep 1; done; }

# build/asan: the unit and network tests under ASan+UBSan, build/tsan: the
# network tests under TSan, build/fuzz: the protocol fuzzer for 30 seconds.
sanitizerLane() {
  local lane="$1" tsanBuilt=0 fuzzerBuilt=0 asanTests fuzzer
  stage "build with AddressSanitizer and UndefinedBehaviorSanitizer"
  # The sanitizer builds with clang: it compiles them in half the processor
  # time GCC needs (ASan 124 against 253 s, TSan 52 against 92 s), and its
  # UndefinedBehaviorSanitizer checks more.
  # None of them builds the game or the benchmarks. Unoptimised, their compile
  # time is mostly reading headers, so each library or program is one batch
  # (batch size 0) instead of batches of eight files: ASan 115 against 140-151
  # processor s, TSan 59 against 65 (the optimised builds gain 5%).
  local clangBuild=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_UNITY_BUILD_BATCH_SIZE=0
    -DSTAPIX_BUILD_APP=OFF -DSTAPIX_BUILD_BENCH=OFF)
  configure "$BUILD/asan" -DCMAKE_BUILD_TYPE=Debug -DSTAPIX_SANITIZE=address,undefined "${clangBuild[@]}" ||
    { laneFailed "$lane" "AddressSanitizer build"; return; }
  cmake --build "$BUILD/asan" -j "$JOBS" || { laneFailed "$lane" "AddressSanitizer build"; return; }
  # The sanitized tests spend much of their time waiting (sockets, PostgreSQL,
  # timers), so the next stages run beside them: the ThreadSanitizer and
  # fuzzer builds beside the ASan+UBSan tests, the fuzzer (one thread) beside
  # the TSan tests. The tests' output follows when they are done.
  stage "unit and network tests, AddressSanitizer and UndefinedBehaviorSanitizer, beside the next two builds"
  ctest --test-dir "$BUILD/asan" --output-on-failure --no-tests=error -j "$JOBS" >"$BUILD/asan/tests.log" 2>&1 &
  asanTests=$!
  stage "build with ThreadSanitizer"
  configure "$BUILD/tsan" -DCMAKE_BUILD_TYPE=Debug -DSTAPIX_SANITIZE=thread "${clangBuild[@]}" &&
    cmake --build "$BUILD/tsan" -j "$JOBS" --target net_tests online_net_tests updater_tests server_tests &&
    tsanBuilt=1 || laneFailed "$lane" "ThreadSanitizer build"
  stage "build the protocol fuzzer (clang, libFuzzer)"
  configure "$BUILD/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAPIX_FUZZ=ON \
    -DSTAPIX_SANITIZE=fuzzer-no-link,address,undefined "${clangBuild[@]}" -DSTAPIX_BUILD_TESTS=OFF &&
    cmake --build "$BUILD/fuzz" -j "$JOBS" --target proto_fuzz && fuzzerBuilt=1 || laneFailed "$lane" "fuzzer build"
  wait "$asanTests" || laneFailed "$lane" "AddressSanitizer"
  stage "unit and network tests, AddressSanitizer and UndefinedBehaviorSanitizer: done"
  cat "$BUILD/asan/tests.log"
  if ((fuzzerBuilt)); then
    mkdir -p "$BUILD/fuzz/corpus"
    "$BUILD/fuzz/tests/fuzz/proto_fuzz" "$BUILD/fuzz/corpus" "$ROOT/tests/fuzz/seeds" -dict="$ROOT/tests/fuzz/proto.dict" \
      -max_len=2100 -max_total_time=30 -print_final_stats=1 -artifact_prefix="$BUILD/fuzz/" >"$BUILD/fuzz/run.log" 2>&1 &
    fuzzer=$!
  fi
  if ((tsanBuilt)); then
    stage "network tests, ThreadSanitizer (beside the protocol fuzzer, 30 seconds)"
    ctest --test-dir "$BUILD/tsan" --output-on-failure --no-tests=error -j "$JOBS" -L '^net$' ||
      laneFailed "$lane" "ThreadSanitizer"
  fi
  if ((fuzzerBuilt)); then
    wait "$fuzzer" || { tail -40 "$BUILD/fuzz/run.log"; laneFailed "$lane" "fuzzer"; }
    stage "protocol fuzzer: done"
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' "$BUILD/fuzz/run.log"
  fi
  stage "sanitizers done"
}

# build/windows: the Windows build, its unit tests and its window and
# self-update tests under Wine, on a display of their own.
windowsLane() {
  local lane="$1"
  stage "Windows libraries"
  "$ROOT/tools/deps.sh" windows || { laneFailed "$lane" "Windows libraries"; return; }
  waitForAssets
  stage "Windows: build, unit tests, window and self-update tests under Wine"
  DISPLAY="$WINDOWS_DISPLAY" STAPIX_WINDOWS_ASSETS="$BUILD/test/app/assets" "$ROOT/tools/test-windows.sh" ||
    laneFailed "$lane" "Windows"
  stage "Windows done"
}

# build/web: the game for the browser, played in headless Chromium against
# the normal build's server.
browserLane() {
  local lane="$1"
  stage "raylib for the browser"
  "$ROOT/tools/deps.sh" web || { laneFailed "$lane" "raylib for the browser"; return; }
  waitForAssets
  stage "build the game for the browser"
  STAPIX_WEB_ASSETS="$BUILD/test/app/assets" "$ROOT/tools/web/build.sh" || { laneFailed "$lane" "browser build"; return; }
  stage "browser tests (headless Chromium)"
  ctest --test-dir "$BUILD/test" --output-on-failure --no-tests=error -L '^web$' || laneFailed "$lane" "browser"
  stage "browser done"
}

# build/deb: the Debian packages, built, checked, installed, played with and
# purged (the package test starts its own X display).
packageLane() {
  local lane="$1"
  stage "Debian packages: build and check"
  "$ROOT/tools/package.sh" || { laneFailed "$lane" "Debian packages"; return; }
  stage "Debian packages: install, play, purge"
  env -u DISPLAY STAPIX_PACKAGES_BUILT=1 "$ROOT/tools/package-test.sh" || laneFailed "$lane" "Debian packages"
  stage "Debian packages done"
}

# The Windows libraries and raylib for the browser need nothing of ours:
# their lanes start now, beside the Linux libraries, and wait for the normal
# build's assets later.
startLane windows 5 windowsLane
startLane browser 10 browserLane
stage "Linux libraries (begun beside the packages)"
wait "$LINUX_LIBRARIES"
linux_libraries_status=$?
cat "$LINUX_LIBRARIES_LOG"
((linux_libraries_status == 0)) || exit 1

# --- The normal build, then its window tests beside the lanes ----------------
stage "normal build (beside the lanes for Windows and the browser)"
# The tested game asks localhost for updates, never the real update server.
# Built like the Debian packages (tools/package-flags.sh: Release with
# Debian's hardening flags, no debug information) and through ccache
# (tools/ccache.sh), so that the package build later finds nearly all its
# objects in the cache: only the update library (its update host), the build
# info and the system package's game differ.
package_flags="$("$ROOT/tools/package-flags.sh")" || exit 1
mapfile -t package_flags <<<"$package_flags"
source "$ROOT/tools/ccache.sh"
configure "$BUILD/test" "${package_flags[@]}" -DSTAPIX_UPDATE_HOST=localhost \
  "-DCMAKE_C_COMPILER_LAUNCHER=$STAPIX_CCACHE_LAUNCHER" "-DCMAKE_CXX_COMPILER_LAUNCHER=$STAPIX_CCACHE_LAUNCHER" || exit 1
# Everything the lanes later run from build/test is built here, so that no
# second Ninja ever works in this folder at the same time.
cmake --build "$BUILD/test" -j "$JOBS" --target app_and_window_tests net_limits_tests installed_package_tests || exit 1
touch "$ASSETS_READY"

stage "App unit tests and window tests, beside the lanes (output at the end)"
WINDOW_LOG="$BUILD/test/window-tests.log"
DISPLAY="$WINDOW_DISPLAY" ctest --test-dir "$BUILD/test" --output-on-failure --no-tests=error -j "$JOBS" \
  -L '^(app|e2e|unsanitized)$' -LE '^web$' >"$WINDOW_LOG" 2>&1 &
WINDOW_TESTS=$!
BACKGROUND+=("$WINDOW_TESTS")
startLane sanitizers 5 sanitizerLane
startLane packages 10 packageLane

stage "waiting for the lanes"
for pid in "${LANE_PIDS[@]}"; do wait "$pid"; done
for lane in "${LANES[@]}"; do
  echo
  echo "######## lane $lane"
  cat "$(laneLog "$lane")"
  if [ -s "$BUILD/lane-$lane.failed" ]; then
    while read -r what; do FAILED+=("$what"); done <"$BUILD/lane-$lane.failed"
  fi
done

# Last, so that the run ends with the CTest summary of the window tests.
stage "waiting for the App unit tests and window tests"
wait "$WINDOW_TESTS"
window_status=$?
if ((${#FAILED[@]})); then
  stage "App unit tests and window tests; failed before: ${FAILED[*]}"
else
  stage "App unit tests and window tests; every stage before passed"
fi
cat "$WINDOW_LOG"
((window_status == 0 && ${#FAILED[@]} == 0))
