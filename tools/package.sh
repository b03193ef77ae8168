#!/usr/bin/env bash
# Builds the Debian packages velbrin-stapix (the game) and stapix-server into
# build/packages/ with debhelper (debian/), then checks them: lintian without
# errors or warnings, desktop-file-validate for the desktop entry, appstreamcli
# for the AppStream metainfo and systemd-analyze for the hardening of the
# service. Expects tools/deps.sh to have run (the Debian build packages and
# the static libraries in .deps/prefix). The build folder build/deb stays, so
# the next run compiles only what changed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build/packages"
cd "$ROOT"
STARTED=$SECONDS
fail() { echo "package: $*" >&2; exit 1; }

dpkg-checkbuilddeps || fail "Debian packages for the build are missing (tools/deps.sh installs them)"
rm -rf "$OUT" && mkdir -p "$OUT"
# debhelper's records of the steps done would skip the build; they go, the
# build folder stays. (Not dh_clean: it also deletes *.orig, *.bak and *~
# files anywhere in the tree.)
rm -rf debian/.debhelper debian/debhelper-build-stamp debian/*.debhelper.log debian/*.debhelper \
  debian/*.substvars debian/files debian/velbrin-stapix debian/stapix-server
export DEB_BUILD_OPTIONS="parallel=$(nproc)"
# Through ccache, which after the test command's normal build holds most of
# the objects (tools/ccache.sh).
source "$ROOT/tools/ccache.sh"
CMAKE_C_COMPILER_LAUNCHER="$STAPIX_CCACHE_LAUNCHER" CMAKE_CXX_COMPILER_LAUNCHER="$STAPIX_CCACHE_LAUNCHER" \
  debian/rules binary >"$ROOT/build/package.log" 2>&1 || { tail -40 "$ROOT/build/package.log"; fail "the build failed"; }
ls "$OUT"/velbrin-stapix_*.deb "$OUT"/stapix-server_*.deb >/dev/null || fail "no packages in $OUT"
echo "package: built in $((SECONDS - STARTED)) s: $(cd "$OUT" && echo *.deb)"

# lintian checks the files as packaged; the others look into the game's package.
# (As root it warns that root is not needed; in CI it is root all the same.)
lintian --fail-on error,warning --display-level ">=warning" "$OUT"/*.deb 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian found errors or warnings"
GAME_TREE="$(mktemp -d)"
trap 'rm -rf "$GAME_TREE"' EXIT
dpkg-deb -x "$OUT"/velbrin-stapix_*.deb "$GAME_TREE"
desktop-file-validate "$GAME_TREE/usr/share/applications/velbrin-stapix.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net --explain "$GAME_TREE"/usr/share/metainfo/*.metainfo.xml >/dev/null ||
  { appstreamcli validate --no-net "$GAME_TREE"/usr/share/metainfo/*.metainfo.xml; fail "the AppStream metainfo is not valid"; }
# Exposure as systemd rates it, 0 (none) to 100: the service's sandbox scores 11.
systemd-analyze security --offline=yes --threshold=20 debian/stapix-server.service >/dev/null ||
  { systemd-analyze security --offline=yes debian/stapix-server.service | grep -v '✓'; fail "the service's sandbox got weaker"; }
echo "package: checked in $((SECONDS - STARTED)) s (lintian, desktop entry, AppStream, service sandbox)"
