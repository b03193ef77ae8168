#!/usr/bin/env bash
# The Windows game in its window under Wine: it opens with its title, draws
# the main menu (checked at canvas points), and ends with exit code 0 on a
# close request (Alt+F4, which Windows turns into the window's close message).
# Needs DISPLAY and a built tools/test-windows.sh build folder (argument 1).
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${1:-$HERE/../../build/windows}"
source "$HERE/wine-env.sh"
stapixWineEnv
source "$HERE/wine-window.sh"
[ -n "${DISPLAY:-}" ] || { echo "window test: no X display"; exit 1; }

status=0
fail() { echo "window test: $*"; status=1; }
SHOT="${STAPIX_WINDOW_SHOT:-/tmp/stapix-window-test.png}"

# A player's folder, with a space in its name, holding the program and its assets.
TMP="$(mktemp -d)"
INSTALL="$TMP/Velbrin Stapix"
mkdir -p "$INSTALL"
cp "$BUILD/app/velbrin_stapix.exe" "$INSTALL/" && cp -r "$BUILD/app/assets" "$INSTALL/" || exit 1

virtualDesktopOn
GAME_PID=""
cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null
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

xdotool key --window "$window" alt+F4
code=""
for _ in $(seq 200); do
  if ! kill -0 "$GAME_PID" 2>/dev/null; then wait "$GAME_PID"; code=$?; GAME_PID=""; break; fi
  sleep 0.1
done
[ "$code" = 0 ] || fail "the program did not end with exit code 0 on the close request (code: ${code:-still running})"
[ "$status" = 0 ] && echo "window test: title, menu and close under Wine passed"
exit "$status"
