#!/usr/bin/env bash
# Runs a Windows program under Wine in the private prefix of the Windows test
# run: CMAKE_CROSSCOMPILING_EMULATOR of the Windows build, so ctest and the
# build-time tools start the programs through it. The prefix, HOME and XDG
# folders live in STAPIX_WINE_ROOT (tools/windows/wine-env.sh makes them).
#
# Now and then Wine ends a program at its start before it ran: exit code 1
# and no output at all. Only that start is tried again (twice at most); each
# retry is said on standard error and noted in $STAPIX_WINE_ROOT/retries.log,
# which tools/test-windows.sh reports. Every other result, a failing test
# included, is the program's own: its exit code and its output, given out
# when it has ended.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/wine-env.sh"
stapixWineEnv

out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  "$STAPIX_WINE_LOADER" "$@" >"$out" 2>"$err"
  code=$?
  if [ "$code" -ne 1 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 3 ]; then
    break
  fi
  note="wine-run: $(basename "$1") ended at its start without output (exit code 1); start $((attempt + 1))"
  echo "$note" >&2
  echo "$(date '+%H:%M:%S') $note" >>"$STAPIX_WINE_ROOT/retries.log"
done
cat "$out"
cat "$err" >&2
exit "$code"
