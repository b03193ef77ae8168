#!/usr/bin/env bash
# The self-update of the Windows game under Wine, as a player meets it: v1.0.0
# installed in a folder with a space in its name, v1.0.1 published for
# "windows" by the release tool (latest.txt with its signed stamp) and served
# by a private nginx on 127.0.0.1 over plain HTTP. The banner offers v1.0.1,
# "Jetzt aktualisieren" installs it (the running program and the music it
# plays are renamed to their ".alt" names and replaced), "Neu starten" ends
# the program with exit code 0 and a new process of the new program opens its
# window with v1.0.1's version line, and at the next start no ".alt" file is
# left.
# Both programs are the Windows game linked twice more with the test key
# (tests/windows/CMakeLists.txt). Needs DISPLAY and a built
# tools/test-windows.sh build folder (argument 1).
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "${1:-$HERE/../../build/windows}" && pwd)" || exit 1
source "$HERE/wine-env.sh"
stapixWineEnv
source "$HERE/wine-window.sh"
[ -n "${DISPLAY:-}" ] || { echo "update test: no X display"; exit 1; }

PROGRAMS="$BUILD/tests/windows"
RELEASE_TOOL="$BUILD/tools/release/stapix_release.exe"
SHOT="${STAPIX_UPDATE_SHOT:-/tmp/stapix-update-test.png}"
GREEN="0 255 136"           # the banner's button
SWATCH_X=44 SWATCH_Y=628    # inside the button, clear of its label
BUTTON_X=205 BUTTON_Y=642
VERSION_LINE="20 690 200 24"  # "Fassung ..." in the corner of the main menu

status=0
fail() { echo "update test: $*"; status=1; }
# stop MESSAGE: a failure after which nothing else can be checked.
stop() {
  fail "$@"
  [ -n "${client:-}" ] && shot "$SHOT" && echo "update test: the last picture: $SHOT"
  exit 1
}

TMP="$(mktemp -d)"
INSTALL="$TMP/Velbrin Stapix"
# The game's settings live in the prefix's APPDATA (Wine sets APPDATA itself);
# whatever is there is put back at the end.
SETTINGS="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/VelbrinStapix"
GAME_PID="" NGINX_PID=""
cleanup() {
  for pid in $GAME_PID $(gamesIn "$TMP") $NGINX_PID; do kill "$pid" 2>/dev/null; done
  rm -rf "$SETTINGS"
  [ -d "$TMP/settings-before" ] && mv "$TMP/settings-before" "$SETTINGS"
  virtualDesktopOff
  rm -rf "$TMP"
}
trap cleanup EXIT
[ -d "$SETTINGS" ] && mv "$SETTINGS" "$TMP/settings-before"

# makeInstallation PROGRAM FOLDER: the program as velbrin_stapix.exe and the assets.
makeInstallation() {
  mkdir -p "$2" && cp "$1" "$2/velbrin_stapix.exe" && cp -r "$BUILD/app/assets" "$2/"
}
makeInstallation "$PROGRAMS/stapix_update_v100.exe" "$INSTALL" || stop "no v1.0.0 in $PROGRAMS"
makeInstallation "$PROGRAMS/stapix_update_v101.exe" "$TMP/neu" || stop "no v1.0.1 in $PROGRAMS"
# v1.0.1 brings other music too: the running game plays it, and Windows does not
# let a file that a program holds open be renamed.
printf 'v1.0.1' >>"$TMP/neu/assets/audio/bgm.mp3"
wine "$RELEASE_TOOL" publish "$TMP/neu" v1.0.1 windows "$TMP/www" "$PROGRAMS/update-key/privat.pem" \
  >"$TMP/release.log" 2>&1 || { cat "$TMP/release.log"; stop "the release tool failed"; }
[ -f "$TMP/www/windows/latest.txt" ] && [ -f "$TMP/www/windows/latest.txt.stamp" ] ||
  stop "no stamped windows/latest.txt: $(ls -R "$TMP/www")"

# portOpen PORT: something takes connections on 127.0.0.1:PORT.
portOpen() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A private nginx on a free loopback port serving the web folder; sets PORT.
startNginx() {
  local dir="$TMP/nginx"
  mkdir -p "$dir/temp" "$dir/logs"
  for _ in $(seq 10); do
    PORT=$((20000 + RANDOM % 40000))
    portOpen "$PORT" && continue
    cat >"$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  server { listen 127.0.0.1:$PORT; server_name localhost; root $TMP/www; }
}
CONF
    /usr/sbin/nginx -p "$dir/" -c "$dir/nginx.conf" -e "$dir/error.log" </dev/null >"$dir/output.log" 2>&1 &
    NGINX_PID=$!
    for _ in $(seq 100); do
      portOpen "$PORT" && return 0
      kill -0 "$NGINX_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null; NGINX_PID=""
  done
  cat "$dir/error.log" 2>/dev/null
  return 1
}
startNginx || stop "nginx did not start"
mkdir -p "$SETTINGS" && printf 'updates=plain:127.0.0.1:%s\n' "$PORT" >"$SETTINGS/settings.cfg"

virtualDesktopOn
# startGame: the installed program as a player starts it, from its folder.
startGame() {
  (cd "$INSTALL" && exec "$STAPIX_WINE_LOADER" "$INSTALL/velbrin_stapix.exe") >>"$TMP/game.log" 2>&1 &
  GAME_PID=$!
}
# openedGame WHAT: the window of a program just started, drawn at 1280x720 with its menu.
openedGame() {
  waitForGameWindow || { cat "$TMP/game.log"; stop "$1: no window appeared"; }
  waitForClientArea && [ "${width}x${height}" = 1280x720 ] || stop "$1: drawing area ${width:-?}x${height:-?}"
  waitForMenu || stop "$1: the main menu is not drawn"
}

# 1. v1.0.0 offers v1.0.1.
startGame
openedGame "v1.0.0"
waitForPixel $SWATCH_X $SWATCH_Y "$GREEN" 40 || stop "no update offered"
area $VERSION_LINE "$TMP/old-version.txt" || stop "no picture of the version line"

# 2. It installs: the running program is set aside as ".alt" and replaced.
click $BUTTON_X $BUTTON_Y  # "Jetzt aktualisieren"
installed=0
for _ in $(seq 600); do
  if [ -f "$INSTALL/update-alt.txt" ] && [ ! -e "$INSTALL/update-journal.txt" ] &&
     near "$(pixel $SWATCH_X $SWATCH_Y)" "$GREEN" 40; then  # the "Neu starten" button
    installed=1; break
  fi
  sleep 0.1
done
[ "$installed" = 1 ] || stop "the update was not installed: $(ls "$INSTALL")"
cmp -s "$INSTALL/velbrin_stapix.exe" "$PROGRAMS/stapix_update_v101.exe" || fail "the program is not v1.0.1 after installing"
cmp -s "$INSTALL/velbrin_stapix.exe.alt" "$PROGRAMS/stapix_update_v100.exe" || fail "the running v1.0.0 was not set aside as velbrin_stapix.exe.alt"
cmp -s "$INSTALL/assets/audio/bgm.mp3" "$TMP/neu/assets/audio/bgm.mp3" || fail "the music is not v1.0.1's after installing"

# 3. "Neu starten": the program ends and a new process of v1.0.1 opens its window.
click $BUTTON_X $BUTTON_Y
waitForExit "$GAME_PID"
[ "$code" = 0 ] || stop "v1.0.0 did not end with exit code 0 for the restart (code: ${code:-still running})"
GAME_PID=""
openedGame "the restarted program"
RESTARTED_PID="$(gamesIn "$TMP" | head -1)"
[ -n "$RESTARTED_PID" ] || fail "no process of the restarted program"
area $VERSION_LINE "$TMP/restarted-version.txt" || stop "no picture of the version line"
[ "$(differing "$TMP/old-version.txt" "$TMP/restarted-version.txt")" -gt 0 ] ||
  fail "the restarted program shows v1.0.0's version line"
xdotool key --window "$window" alt+F4 2>/dev/null  # no window manager: xdotool warns about the focus
for _ in $(seq 200); do windowExists || break; sleep 0.1; done
windowExists && stop "the restarted program did not close"
for _ in $(seq 100); do kill -0 "$RESTARTED_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$RESTARTED_PID" 2>/dev/null && fail "the restarted program still runs after closing"

# 4. The next start: v1.0.1 again, and the set-aside files are gone.
startGame
openedGame "the next start"
area $VERSION_LINE "$TMP/next-version.txt" || stop "no picture of the version line"
[ "$(differing "$TMP/restarted-version.txt" "$TMP/next-version.txt")" = 0 ] ||
  fail "the next start shows another version line than the restarted program"
leftovers="$(cd "$INSTALL" && find . -name '*.alt' -o -name 'update-alt.txt' -o -name 'update-journal.txt' -o -name 'update-neu')"
[ -z "$leftovers" ] || fail "left over after the next start: $leftovers"
xdotool key --window "$window" alt+F4 2>/dev/null  # no window manager: xdotool warns about the focus
waitForExit "$GAME_PID"
[ "$code" = 0 ] || fail "v1.0.1 did not end with exit code 0 on a close request (code: ${code:-still running})"
GAME_PID=""

if [ "$status" = 0 ]; then
  echo "update test: v1.0.0 -> v1.0.1 under Wine installed, restarted and cleaned up"
else
  shot "$SHOT" && echo "update test: the last picture: $SHOT"
fi
exit "$status"
