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
[ -n "${DISPLAY:-}" ] || { echo "window test: no X display"; exit 1; }

status=0
fail() { echo "window test: $*"; status=1; }
wine() { "$STAPIX_WINE_LOADER" "$@"; }

# A player's folder, with a space in its name, holding the program and its assets.
TMP="$(mktemp -d)"
INSTALL="$TMP/Velbrin Stapix"
mkdir -p "$INSTALL"
cp "$BUILD/app/velbrin_stapix.exe" "$INSTALL/" && cp -r "$BUILD/app/assets" "$INSTALL/" || exit 1

# Xvfb has no window manager, and without one Wine places a new window off
# the screen; a virtual desktop places it as Windows does.
DESKTOP_KEY='HKCU\Software\Wine\Explorer'
wine reg add "$DESKTOP_KEY" /v Desktop /d Default /f >/dev/null 2>&1
wine reg add "$DESKTOP_KEY\\Desktops" /v Default /d 1600x900 /f >/dev/null 2>&1
GAME_PID=""
cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null
  wine reg delete "$DESKTOP_KEY" /v Desktop /f >/dev/null 2>&1
  rm -rf "$TMP"
}
trap cleanup EXIT

(cd "$INSTALL" && exec "$STAPIX_WINE_LOADER" "$INSTALL/velbrin_stapix.exe") >"$TMP/game.log" 2>&1 &
GAME_PID=$!

window=""
for _ in $(seq 300); do
  window="$(xdotool search --name '^Velbrin Stapix$' 2>/dev/null | head -1)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { fail "no window appeared"; cat "$TMP/game.log"; exit 1; }
[ "$(xdotool getwindowname "$window")" = "Velbrin Stapix" ] || fail "wrong title: $(xdotool getwindowname "$window")"

# The drawing area is the one child of the window; its absolute place and size.
clientArea() {
  xwininfo -tree -id "$window" 2>/dev/null |
    awk '/^ +0x[0-9a-f]+ / { match($0, /[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+/);
         split(substr($0, RSTART, RLENGTH), g, /[x+ ]+/); print $1, g[1], g[2]; exit }'
}
width=""
for _ in $(seq 100); do
  read -r client width height < <(clientArea)
  [ -n "$width" ] && break
  sleep 0.1
done
[ "${width:-0}x${height:-0}" = "1280x720" ] || fail "drawing area is ${width:-?}x${height:-?}, not 1280x720"

# pixel CANVAS_X CANVAS_Y: "r g b" of the drawing area at that canvas point.
pixel() {
  import -window "$client" -crop "1x1+$1+$2" txt:- 2>/dev/null |
    sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p'
}
# The menu's buttons have their own colours: Solo yellow, Online green.
menuDrawn=0
for _ in $(seq 100); do
  read -r r g b < <(pixel 640 286)
  read -r r2 g2 b2 < <(pixel 640 426)
  if [ "${r:-0}" -gt 200 ] && [ "${g:-0}" -gt 150 ] && [ "${b:-255}" -lt 90 ] &&
     [ "${g2:-0}" -gt 200 ] && [ "${r2:-255}" -lt 90 ]; then
    menuDrawn=1; break
  fi
  sleep 0.1
done
if [ "$menuDrawn" != 1 ]; then
  fail "the main menu is not drawn (Solo: $r $g $b, Online: $r2 $g2 $b2); the picture: ${STAPIX_WINDOW_SHOT:-/tmp/stapix-window-test.png}"
  import -window "$client" "${STAPIX_WINDOW_SHOT:-/tmp/stapix-window-test.png}" 2>/dev/null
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
