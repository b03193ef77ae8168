#!/usr/bin/env bash
# Runs a Windows program under Wine in the private prefix of the Windows test
# run: CMAKE_CROSSCOMPILING_EMULATOR of the Windows build, so ctest and the
# test discovery start the test programs through it. The prefix, HOME and XDG
# folders live in STAPIX_WINE_ROOT (tools/windows/wine-env.sh makes them).
# Exit code and output are the program's own.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/wine-env.sh"
stapixWineEnv
exec "$STAPIX_WINE_LOADER" "$@"
