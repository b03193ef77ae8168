#!/usr/bin/env bash
# The Debian packages as they are installed: builds them (tools/package.sh),
# installs both on this machine, starts the installed server with its systemd
# unit's command line and options file, plays a match through it and restarts
# it, starts the installed game from its desktop entry under X and sees its
# main menu (the GoogleTest program installed_package_tests of build/test),
# then purges both and checks that nothing is left but what Debian's policy
# keeps. Needs root (or sudo), tools/deps.sh run and build/test configured;
# starts a private Xvfb when DISPLAY is not set. Called by tools/test.sh;
# runs on its own too. The last line says "passed" or "FAILED".
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TEST_BUILD="${STAPIX_TEST_BUILD:-$ROOT/build/test}"
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
PACKAGES=(velbrin-stapix stapix-server)
UNIT=/lib/systemd/system/stapix-server.service
TMP="$(mktemp -d)"
SERVER_PID="" XVFB_PID=""
status=0
fail() { echo "package test: $*"; status=1; }
stop() { fail "$*"; exit 1; }

# What dpkg knows of a package, installed or with configuration files left.
known() {
  local state
  state="$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)"
  [ -n "$state" ] && [ "${state:1:1}" != n ]
}
purge() { $SUDO apt-get purge -y -q -o DPkg::Lock::Timeout=300 "${PACKAGES[@]}" >>"$TMP/apt.log" 2>&1; }

# The server itself: the last of the started process's descendants (sudo,
# strace), or the process when it has none.
serverProcess() {
  local pid="$SERVER_PID" child
  while child="$(pgrep -P "$pid" | head -1)" && [ -n "$child" ]; do pid="$child"; done
  echo "$pid"
}

# stopServer: SIGTERM as systemd sends it; the exit code must be 0.
stopServer() {
  [ -n "$SERVER_PID" ] || return 0
  local server code=""
  server="$(serverProcess)"
  $SUDO kill -TERM "$server" 2>/dev/null
  for _ in $(seq 150); do
    kill -0 "$SERVER_PID" 2>/dev/null || { wait "$SERVER_PID"; code=$?; break; }
    sleep 0.1
  done
  [ -n "$code" ] || { $SUDO kill -KILL "$server" "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null; }
  SERVER_PID=""
  [ "$code" = 0 ] || { cat "$TMP/server.log"; fail "the server did not end cleanly on SIGTERM (code ${code:-none})"; }
}

cleanup() {
  stopServer
  for p in "${PACKAGES[@]}"; do known "$p" && { purge; break; }; done
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$TMP"
  if [ "$status" = 0 ]; then echo "package test: passed"; else echo "package test: FAILED"; fi
  exit "$status"
}
trap cleanup EXIT

# Leftovers of a run that was cut short go first.
for p in "${PACKAGES[@]}"; do known "$p" && { purge || stop "the packages of an earlier run cannot be purged"; break; }; done

# STAPIX_PACKAGES_BUILT=1: tools/package.sh has just built and checked them (tools/test.sh
# runs it beside the Windows stage).
if [ "${STAPIX_PACKAGES_BUILT:-}" != 1 ]; then
  "$ROOT/tools/package.sh" || stop "the packages were not built"
fi
cmake --build "$TEST_BUILD" --target installed_package_tests >"$TMP/build.log" 2>&1 ||
  { tail -30 "$TMP/build.log"; stop "installed_package_tests was not built in $TEST_BUILD"; }
TESTS="$TEST_BUILD/tests/package/installed_package_tests"

# Every path below the system's folders, to compare with what the purge leaves.
snapshot() {
  find /etc /usr /opt /srv /var/lib -xdev \( -path "$ROOT" -o -path /var/lib/dpkg -o -path /var/lib/apt \) -prune \
    -o -print 2>/dev/null | sort
}
snapshot >"$TMP/before.txt"

$SUDO apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 \
  "$ROOT"/build/packages/velbrin-stapix_*.deb "$ROOT"/build/packages/stapix-server_*.deb >>"$TMP/apt.log" 2>&1 ||
  { cat "$TMP/apt.log"; stop "the packages do not install"; }
for p in "${PACKAGES[@]}"; do known "$p" || stop "$p is not installed"; done
$SUDO systemd-analyze verify "$UNIT" || fail "systemd finds fault with $UNIT"

# --- The server, started as its unit starts it ---------------------------------
# unitValue KEY: the value of KEY= in the installed unit, continued lines joined.
unitValue() { sed -e ':a' -e '/\\$/{N;s/\\\n//;ba' -e '}' "$UNIT" | sed -n "s/^$1=//p" | tail -1; }
# A user id from systemd's range for dynamic users that no account has.
DYNAMIC_UID=""
for id in $(seq 61184 61284); do getent passwd "$id" >/dev/null || getent group "$id" >/dev/null || { DYNAMIC_UID=$id; break; }; done
[ -n "$DYNAMIC_UID" ] || stop "no free user id for the server"
STATE="/var/lib/$(unitValue StateDirectory)"

# startServer [TRACE_FILE]: ExecStart= with the variables of EnvironmentFile=
# ($VAR splits into words, as systemd does), in WorkingDirectory= with UMask=,
# as a user that owns nothing but the state folder (which systemd would make),
# on 127.0.0.1 and a free port instead of the configured ones (the options'
# last --bind and --port win); with its system calls traced into TRACE_FILE
# when given. Sets SERVER_PORT.
startServer() {
  local command envFile tracer=()
  if [ -n "${1:-}" ]; then  # written by the server's user
    chmod 0711 "$TMP" && : >"$1" && $SUDO chown "$DYNAMIC_UID" "$1" && tracer=(strace -f -qq -o "$1")
  fi
  command="$(unitValue ExecStart)"
  envFile="$(unitValue EnvironmentFile)"; envFile="${envFile#-}"
  [ -n "$command" ] || stop "no ExecStart= in $UNIT"
  $SUDO mkdir -p "$STATE" && $SUDO chown "$DYNAMIC_UID:$DYNAMIC_UID" "$STATE" && $SUDO chmod 0755 "$STATE"
  (
    set -a; [ -f "$envFile" ] && . "$envFile"; set +a
    set -f
    eval "args=($command)"
    cd "$(unitValue WorkingDirectory)" && umask "$(unitValue UMask)" &&
      exec $SUDO setpriv --reuid="$DYNAMIC_UID" --regid="$DYNAMIC_UID" --clear-groups --no-new-privs -- \
        "${tracer[@]}" "${args[@]}" --bind 127.0.0.1 --port 0
  ) >"$TMP/server.out" 2>"$TMP/server.log" &
  SERVER_PID=$!
  SERVER_PORT=""
  for _ in $(seq 200); do
    SERVER_PORT="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$TMP/server.out")"
    [ -n "$SERVER_PORT" ] && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$TMP/server.log"
  stop "the installed server did not start: $(cat "$TMP/server.out")"
}

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 130 160); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$TMP/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
fi

startServer "$TMP/trace"
STAPIX_INSTALLED_SERVER_PORT="$SERVER_PORT" "$TESTS" \
  --gtest_filter='InstalledServer.PlaysAMatchBetweenTwoNewAccounts:InstalledGame.*' || fail "the installed packages failed"
stopServer

# No systemd runs here to enforce the unit's system-call filter and socket
# families: what the server called during the match must lie within them.
# groupCalls @GROUP: the system calls of a group of systemd's, nested groups resolved.
groupCalls() {
  systemd-analyze syscall-filter "$1" | awk 'NR > 1 && NF && $1 !~ /^#/ { print $1 }' |
    while read -r entry; do if [[ "$entry" == @* ]]; then groupCalls "$entry"; else echo "$entry"; fi; done
}
# filterCalls allow|deny: the entries of the unit's SystemCallFilter= lines (deny: those with "~").
filterCalls() {
  grep '^SystemCallFilter=' "$UNIT" | sed 's/^SystemCallFilter=//' | while read -r entries; do
    [[ "$entries" == "~"* ]] && [ "$1" = allow ] && continue
    [[ "$entries" != "~"* ]] && [ "$1" = deny ] && continue
    for entry in ${entries#\~}; do if [[ "$entry" == @* ]]; then groupCalls "$entry"; else echo "$entry"; fi; done
  done | sort -u
}
calls="$(sed -E -n 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$TMP/trace" | sort -u)"
[ -n "$calls" ] || fail "no system calls of the server were traced"
forbidden="$(comm -23 <(echo "$calls") <(comm -23 <(filterCalls allow) <(filterCalls deny)) | tr '\n' ' ')"
[ -z "$forbidden" ] || fail "the server makes system calls its unit forbids: $forbidden"
families="$(unitValue RestrictAddressFamilies)"
for family in $(grep -o -E 'socket\(AF_[A-Z0-9]+' "$TMP/trace" | sed 's/socket(//' | sort -u); do
  [[ " $families " == *" $family "* ]] || fail "the server opens $family sockets, which its unit forbids"
done
DB="$STATE/server.db"
[ "$($SUDO stat -c '%u %a' "$DB" 2>/dev/null)" = "$DYNAMIC_UID 600" ] ||
  fail "the database is not $DB, the server's own and private: $($SUDO stat -c '%U %a' "$DB" 2>&1)"
startServer
STAPIX_INSTALLED_SERVER_PORT="$SERVER_PORT" "$TESTS" \
  --gtest_filter='InstalledServer.KeepsTheAccountsAndTheirRecord' || fail "the server forgot its accounts over a restart"
stopServer

# The game wrote nothing into its installed files (it never updates itself).
changed="$(dpkg --verify "${PACKAGES[@]}" 2>&1)"
[ -z "$changed" ] || fail "installed files changed: $changed"

# --- Purge: nothing left but what Debian's policy keeps -------------------------
purge || { cat "$TMP/apt.log"; stop "the packages do not purge"; }
for p in "${PACKAGES[@]}"; do known "$p" && fail "dpkg still knows $p after the purge"; done
snapshot >"$TMP/after.txt"
# Allowed: caches that other packages' triggers rebuild, and paths of packages
# that something else installed meanwhile.
left="$(comm -13 "$TMP/before.txt" "$TMP/after.txt" |
  grep -v -E '^(/usr/share/icons/hicolor/icon-theme\.cache|/usr/share/applications/mimeinfo\.cache|/var/lib/systemd/deb-systemd-helper-(enabled|masked))$' |
  while read -r path; do dpkg-query -S "$path" >/dev/null 2>&1 || echo "$path"; done)"
[ -z "$left" ] || fail "left behind after the purge: $left"
stapix="$(grep -i stapix "$TMP/after.txt")"
[ -z "$stapix" ] || fail "still there after the purge: $stapix"
