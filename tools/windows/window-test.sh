#!/usr/bin/env bash
# The Windows game in its window under Wine: unpacked from its release zip
# into a folder with a space in its name, it opens with its title, draws the
# main menu (checked at canvas points), ends with exit code 0 on a close
# request (Alt+F4, which Windows turns into the window's close message), and
# restarts itself as a new process after rolling back a cut-short update,
# also one whose new program file was already in place and is the one that
# runs (Windows refuses to replace a running program: it is renamed aside).
# Needs DISPLAY, a built tools/test-windows.sh build folder (argument 1) and
# the Linux release tool, which makes the zip (argument 2; without it the
# folder is copied from the build instead).
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${1:-$HERE/../../build/windows}"
RELEASE_TOOL="${2:-}"
source "$HERE/wine-env.sh"
stapixWineEnv
source "$HERE/wine-window.sh"
[ -n "${DISPLAY:-}" ] || { echo "window test: no X display"; exit 1; }

status=0
fail() { echo "window test: $*"; status=1; }
SHOT="${STAPIX_WINDOW_SHOT:-/tmp/stapix-window-test.png}"

# A player's folder, with a space in its name, holding the program, its
# assets and the read-me, as Debian's unzip unpacks the release zip.
TMP="$(mktemp -d)"
INSTALL="$TMP/Velbrin Stapix"
mkdir -p "$TMP/release"
cp "$BUILD/app/velbrin_stapix.exe" "$TMP/release/" && cp -r "$BUILD/app/assets" "$TMP/release/" || exit 1
if [ -x "$RELEASE_TOOL" ]; then
  "$RELEASE_TOOL" zip "$TMP/release" v1.0.0 "$TMP/VelbrinStapix-v1.0.0-windows.zip" >/dev/null || exit 1
  unzip -q "$TMP/VelbrinStapix-v1.0.0-windows.zip" -d "$INSTALL" || { fail "the release zip does not unpack"; exit 1; }
  [ -f "$INSTALL/LIESMICH.txt" ] || fail "no LIESMICH.txt in the release zip"
else
  echo "window test: no Linux release tool, so the folder is copied, not unpacked from a release zip"
  cp -r "$TMP/release" "$INSTALL" || exit 1
fi

virtualDesktopOn
GAME_PID=""
cleanup() {
  for pid in $GAME_PID $(gamesIn "$TMP"); do kill "$pid" 2>/dev/null; done
  virtualDesktopOff
  rm -rf "$TMP"
}
trap cleanup EXIT

(cd "$INSTALL" && exec "$STAPIX_WINE_LOADER" "$INSTALL/velbrin_stapix.exe") >"$TMP/game.log" 2>&1 &
GAME_PID=$!

waitForGameWindow || { fail "no window appeared"; cat "$TMP/game.log"; exit 1; }
[ "$(xdotool getwindowname "$window")" = "Velbrin Stapix" ] || fail "wrong title: $(xdotool getwindowname "$window")"
waitForClientArea
[ "${width:-0}x${height:-0}" = "1280x720" ] || fail "drawing area is ${width:-?}x${height:-?}, not 1280x720"

if ! waitForMenu; then
  fail "the main menu is not drawn (Solo: $(pixel 640 286), Online: $(pixel 640 426)); the picture: $SHOT"
  shot "$SHOT"
fi

xdotool key --window "$window" alt+F4 2>/dev/null  # no window manager: xdotool warns about the focus
waitForExit "$GAME_PID"
[ "$code" = 0 ] || fail "the program did not end with exit code 0 on the close request (code: ${code:-still running})"
GAME_PID=""

# restartAfterRollBack WHAT: starts the installed program, which finds a
# cut-short installation, puts the previous files back, ends with exit code 0
# and starts the program again; the new process shows the menu. Sets `restarted`.
restartAfterRollBack() {
  restarted=""
  (cd "$INSTALL" && exec "$STAPIX_WINE_LOADER" "$INSTALL/velbrin_stapix.exe") >>"$TMP/game.log" 2>&1 &
  GAME_PID=$!
  waitForExit "$GAME_PID"
  [ "$code" = 0 ] || fail "$1: the program did not end with exit code 0 for its restart (code: ${code:-still running})"
  GAME_PID=""
  if waitForGameWindow && waitForClientArea && waitForMenu; then
    restarted="$(gamesIn "$TMP" | head -1)"
    [ -n "$restarted" ] || fail "$1: no process of the restarted program"
    [ -e "$INSTALL/update-journal.txt" ] && fail "$1: the cut-short installation was not rolled back"
  else
    fail "$1: the restarted program shows no main menu"
    [ -n "${client:-}" ] && shot "$SHOT"
  fi
}
# closeRestarted WHAT: Alt+F4 to the restarted program, which ends.
closeRestarted() {
  [ -n "$restarted" ] || return
  xdotool key --window "$window" alt+F4 2>/dev/null  # no window manager: xdotool warns about the focus
  for _ in $(seq 200); do kill -0 "$restarted" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$restarted" 2>/dev/null && fail "$1: the restarted program did not end on the close request"
  for _ in $(seq 100); do windowExists || break; sleep 0.1; done
}

# The game restarts itself: a start that finds an installation cut short puts
# the previous files back, ends, and starts the program again as a new
# process. A journal naming one file the installation added stands for it.
printf 'neu update-probe.txt\n' >"$INSTALL/update-journal.txt"
: >"$INSTALL/update-probe.txt"
restartAfterRollBack "added file"
[ -e "$INSTALL/update-probe.txt" ] && fail "added file: the file the installation added is still there"
closeRestarted "added file"

# Cut short after the program file was replaced: the start runs the new
# program (here the test build of v1.0.1), which the roll-back cannot replace
# while it runs. It is renamed to velbrin_stapix.exe.alt.alt, listed for
# deletion, the previous program is put back and started, and the start after
# that deletes the set-aside file.
PREVIOUS="$BUILD/app/velbrin_stapix.exe"
mv "$INSTALL/velbrin_stapix.exe" "$INSTALL/velbrin_stapix.exe.alt"
cp "$BUILD/tests/windows/stapix_update_v101.exe" "$INSTALL/velbrin_stapix.exe" || fail "no v1.0.1 test program"
printf 'alt velbrin_stapix.exe\n' >"$INSTALL/update-journal.txt"
restartAfterRollBack "replaced program"
cmp -s "$INSTALL/velbrin_stapix.exe" "$PREVIOUS" || fail "replaced program: the previous program is not back"
[ -e "$INSTALL/velbrin_stapix.exe.alt" ] && fail "replaced program: velbrin_stapix.exe.alt is still there"
closeRestarted "replaced program"
(cd "$INSTALL" && exec "$STAPIX_WINE_LOADER" "$INSTALL/velbrin_stapix.exe") >>"$TMP/game.log" 2>&1 &
GAME_PID=$!
if waitForGameWindow && waitForClientArea && waitForMenu; then
  leftovers="$(cd "$INSTALL" && find . -name '*.alt' -o -name 'update-alt.txt' -o -name 'update-journal.txt')"
  [ -z "$leftovers" ] || fail "replaced program: left over at the next start: $leftovers"
  xdotool key --window "$window" alt+F4 2>/dev/null  # no window manager: xdotool warns about the focus
  waitForExit "$GAME_PID"
  [ "$code" = 0 ] || fail "replaced program: the next start did not end with exit code 0 (code: ${code:-still running})"
else
  fail "replaced program: the next start shows no main menu"
fi
GAME_PID=""
[ "$status" = 0 ] && echo "window test: title, menu, close and restart under Wine passed"
exit "$status"
