# Sourced by the window scripts of the Windows game under Wine (after
# wine-env.sh and stapixWineEnv): the virtual desktop, finding the game's
# window and its drawing area, pixels at canvas points, keys and clicks.
# Every wait polls with a deadline; the drawing area is the 1280x720 canvas.

wine() { "$STAPIX_WINE_LOADER" "$@"; }

# Xvfb has no window manager, and without one Wine places a new window off
# the screen; a virtual desktop places it as Windows does.
STAPIX_DESKTOP_KEY='HKCU\Software\Wine\Explorer'
virtualDesktopOn() {
  wine reg add "$STAPIX_DESKTOP_KEY" /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add "$STAPIX_DESKTOP_KEY\\Desktops" /v Default /d 1600x900 /f >/dev/null 2>&1
}
virtualDesktopOff() { wine reg delete "$STAPIX_DESKTOP_KEY" /v Desktop /f >/dev/null 2>&1; }

# waitForGameWindow [deadline in tenths of a second]: sets `window` to the
# game's window (the first one titled "Velbrin Stapix"); false when none came.
waitForGameWindow() {
  window=""
  for _ in $(seq "${1:-300}"); do
    window="$(xdotool search --name '^Velbrin Stapix$' 2>/dev/null | head -1)"
    [ -n "$window" ] && return 0
    sleep 0.1
  done
  return 1
}

# True while the X window `window` exists.
windowExists() { xwininfo -id "$window" >/dev/null 2>&1; }

# The drawing area is the one child of the window: "id width height".
clientArea() {
  xwininfo -tree -id "$window" 2>/dev/null |
    awk '/^ +0x[0-9a-f]+ / { match($0, /[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+/);
         split(substr($0, RSTART, RLENGTH), g, /[x+ ]+/); print $1, g[1], g[2]; exit }'
}
# Sets `client`, `width` and `height` once the drawing area is there.
waitForClientArea() {
  width=""
  for _ in $(seq 100); do
    read -r client width height < <(clientArea)
    [ -n "$width" ] && return 0
    sleep 0.1
  done
  return 1
}

# pixel CANVAS_X CANVAS_Y: "r g b" of the drawing area at that canvas point.
pixel() {
  timeout 10 import -window "$client" -crop "1x1+$1+$2" txt:- 2>/dev/null |
    sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p'
}
# near "r g b" "R G B" TOLERANCE: every channel within the tolerance.
near() {
  local a b
  read -r -a a <<<"$1"
  read -r -a b <<<"$2"
  [ "${#a[@]}" = 3 ] || return 1
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    [ "${d#-}" -le "$3" ] || return 1
  done
}
# waitForPixel X Y "R G B" TOLERANCE [deadline in tenths]: until the point shows the colour.
waitForPixel() {
  for _ in $(seq "${5:-150}"); do
    near "$(pixel "$1" "$2")" "$3" "$4" && return 0
    sleep 0.1
  done
  return 1
}

# The menu's buttons have their own colours: Solo yellow, Online green.
menuShown() {
  local r g b r2 g2 b2
  read -r r g b < <(pixel 640 286)
  read -r r2 g2 b2 < <(pixel 640 426)
  [ "${r:-0}" -gt 200 ] && [ "${g:-0}" -gt 150 ] && [ "${b:-255}" -lt 90 ] &&
    [ "${g2:-0}" -gt 200 ] && [ "${r2:-255}" -lt 90 ]
}
waitForMenu() {
  for _ in $(seq 100); do
    menuShown && return 0
    sleep 0.1
  done
  return 1
}

# area X Y WIDTH HEIGHT FILE: the pixels of a canvas area, one "r,g,b" a
# line; false when the picture could not be taken whole.
area() {
  timeout 10 import -window "$client" -crop "$3x$4+$1+$2" txt:- 2>/dev/null |
    sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1,\2,\3/p' >"$5"
  [ "$(wc -l <"$5")" = $(($3 * $4)) ]
}
# differing FILE1 FILE2: how many pixels of two areas differ by more than a blur.
differing() {
  paste -d, "$1" "$2" | awk -F, '
    function abs(v) { return v < 0 ? -v : v }
    NF != 6 || abs($1 - $4) > 24 || abs($2 - $5) > 24 || abs($3 - $6) > 24 { n++ }
    END { print n + 0 }'
}

# click CANVAS_X CANVAS_Y: the left button, held long enough for the game's
# next frame to see it pressed.
click() {
  xdotool mousemove --window "$client" "$1" "$2" mousedown 1
  sleep 0.2
  xdotool mouseup 1
}

# shot FILE: the drawing area as a picture, for a failure report.
shot() { timeout 10 import -window "$client" "$1" 2>/dev/null; }

# gamesIn FOLDER: the processes running a velbrin_stapix.exe from below
# FOLDER (named by its last part, which must be unique, as mktemp makes it).
# Under Wine a program's command line is its Windows path, Z:\tmp\...; a
# program that restarted itself is no child of the script, and this finds it.
gamesIn() {
  local name f line
  name="$(basename "$1")"
  for f in /proc/[0-9]*/cmdline; do
    line=""
    IFS= read -r -d '' line 2>/dev/null <"$f"  # the first argument, without a process per entry
    [[ "$line" == *"$name"*velbrin_stapix.exe ]] && basename "$(dirname "$f")"
  done
}

# waitForExit PID: sets `code` to the exit code of the script's child, empty
# when it still runs at the deadline.
waitForExit() {
  code=""
  for _ in $(seq 200); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; code=$?; return; fi
    sleep 0.1
  done
}
