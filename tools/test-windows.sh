#!/usr/bin/env bash
# Builds the Windows game and its unit tests with mingw-w64 and runs the tests
# as Windows programs under Wine, in a private Wine prefix with its own HOME
# (tools/windows/wine-env.sh), one process per test program, then the Windows
# game's window tests under the same Wine: its window, its restarts and its
# self-update end to end, GoogleTest cases of the window tests of the Linux
# build (label windows, tests/e2e/windows_tests.cpp; STAPIX_LINUX_BUILD,
# default build/test, configured here when missing). Those need an X display:
# without one the run fails, unless STAPIX_WINDOWS_WITHOUT_DISPLAY=1 says to
# leave them out. Expects tools/deps.sh to have run. Called by tools/test.sh;
# also runs on its own. Extra arguments go to the ctest of the unit tests.
#
# STAPIX_WINDOWS_ASSETS: an asset folder made by a Linux build of the same
# sources (tools/test.sh passes build/test/app/assets), which the Windows build
# copies instead of building the generator and running it under Wine: the
# pictures are the same byte for byte, the music differs only in the rounding
# of a few samples (tools/CMakeLists.txt).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"
BUILD="${STAPIX_WINDOWS_BUILD:-$ROOT/build/windows}"
source "$ROOT/tools/windows/wine-env.sh"

mkdir -p "$(dirname "$BUILD")"
echo "== Windows build (mingw-w64)"
# A unity build like the others (STAPIX_WINDOWS_CMAKE_ARGS=-DCMAKE_UNITY_BUILD=OFF
# builds it file by file), optimised like the game Windows players get
# (Release, README): without debug information, which in mingw-w64's objects
# and static links costs more than the optimisation itself.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/tools/windows/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSTAPIX_BUILD_BENCH=OFF -DSTAPIX_UPDATE_HOST=localhost \
  -DSTAPIX_PREBUILT_ASSETS="${STAPIX_WINDOWS_ASSETS:-}" -DCMAKE_UNITY_BUILD=ON ${STAPIX_WINDOWS_CMAKE_ARGS:-} \
  >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log"; exit 1; }

# One wineserver for the whole run: the build's test discovery and ctest start
# many programs, and a wineserver that each of them leaves behind would hold
# ctest's output pipe open until it times out.
stapixWineEnv
"$STAPIX_WINE_SERVER" -p  # until the -k below, however long the build takes
trap '"$STAPIX_WINE_SERVER" -k 2>/dev/null' EXIT
# The first start makes the prefix (about 15 s); later starts reuse it.
"$STAPIX_WINE_LOADER" wineboot --init >/dev/null 2>&1 || { echo "wine: the prefix could not be made"; exit 1; }

cmake --build "$BUILD" -j "$JOBS" || exit 1
echo "== Windows unit tests under Wine"
status=0
# The launcher (tools/windows/wine-run.sh) starts a program again only when
# Wine ended it before it ran, and notes each such start here.
retries="$STAPIX_WINE_ROOT/retries.log"
rm -f "$retries"
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$JOBS" "$@" || status=1
if [ -n "${DISPLAY:-}" ]; then
  echo "== Windows game window and self-update under Wine"
  # The Linux side drives the Windows game; it also makes the release zip (libzip).
  LINUX_BUILD="${STAPIX_LINUX_BUILD:-$ROOT/build/test}"
  if [ ! -f "$LINUX_BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTAPIX_UPDATE_HOST=localhost \
      >"$LINUX_BUILD.configure.log" 2>&1 || { cat "$LINUX_BUILD.configure.log"; exit 1; }
  fi
  if cmake --build "$LINUX_BUILD" -j "$JOBS" --target windows_window_tests >"$BUILD/linux-side.log" 2>&1; then
    STAPIX_WINDOWS_BUILD="$BUILD" STAPIX_WINE_LOADER="$STAPIX_WINE_LOADER" \
      ctest --test-dir "$LINUX_BUILD" --output-on-failure --no-tests=error -L '^windows$' || status=1
  else
    tail -40 "$BUILD/linux-side.log"
    echo "the window tests of the Linux build could not be built ($BUILD/linux-side.log)"
    status=1
  fi
elif [ "${STAPIX_WINDOWS_WITHOUT_DISPLAY:-}" = 1 ]; then
  echo "== Windows game window and self-update: left out (STAPIX_WINDOWS_WITHOUT_DISPLAY=1)"
else
  echo "== Windows game window and self-update: no X display (DISPLAY is empty)."
  echo "   Start an X server (Xvfb :99) and set DISPLAY, or set STAPIX_WINDOWS_WITHOUT_DISPLAY=1 to leave them out."
  status=1
fi
if [ -s "$retries" ]; then
  echo "== Windows programs started again after Wine ended them at their start: $(wc -l <"$retries")"
  cat "$retries"
fi
exit "$status"
