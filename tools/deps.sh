#!/usr/bin/env bash
# Installs what the build and the tests need, then builds GLFW, raylib and
# Mbed TLS from Debian's source packages into .deps/prefix, the same for
# Windows into .deps/prefix-windows (tools/windows/deps.sh) and raylib for the
# browser into .deps/prefix-web (tools/web/deps.sh). Safe to run again:
# it installs only missing packages and rebuilds a library only when the
# version Debian offers differs from the one already built.
#
# Usage: tools/deps.sh [all|linux|windows|web|sources|packages]:
# - all (default): every package, and the libraries of all three kinds;
# - linux: only the packages that building the game and the server needs,
#   and the Linux libraries (tools/play.sh, tools/server.sh);
# - windows, web: every package, and that kind's libraries;
# - sources: the packages of "linux" and the libraries' sources, after which
#   the three kinds may be built at the same time;
# - packages: only the packages, all of them.
# tools/test.sh runs "sources" first, then "linux" beside "packages" (the
# Linux libraries need none of the packages that only the tests and the
# other builds use), then the Windows and browser kinds beside its first build.
set -euo pipefail
WHAT="${1:-all}"
case "$WHAT" in
  all | linux | windows | web | sources | packages) ;;
  *) echo "deps: all, linux, windows, web, sources or packages, not $WHAT" >&2; exit 2 ;;
esac

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$ROOT/.deps"
PREFIX="$DEPS/prefix"
JOBS="$(nproc)"
source "$ROOT/tools/library-options.sh"

# --- Debian 12 packages ------------------------------------------------------
# What building and running the game and the server needs.
GAME_PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates python3 ccache
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxext-dev
  libsm-dev libice-dev libgl-dev libglx-mesa0 libgl1-mesa-dri
  fonts-noto-core lame
  libuv1-dev libsqlite3-dev libsodium-dev libpq-dev libzip-dev libwslay-dev libhttp-parser-dev
)
# What the tests, the packages and the Windows and browser builds need besides.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils libxdamage-dev
  openssl nginx-light curl
  clang libclang-rt-14-dev
  postgresql-15 haproxy
  unzip debhelper lintian desktop-file-utils appstream systemd strace
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64
  emscripten chromium nodejs
)

# installMissing PACKAGE...: installs those that are not installed yet.
installMissing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "deps: installing ${missing[*]}"
  local SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
}
case "$WHAT" in
  linux | sources) installMissing "${GAME_PACKAGES[@]}" ;;
  *)
    # npm comes with the nodejs of nodesource; Debian's own nodejs needs its npm package.
    npm=(); command -v npm >/dev/null || npm=(npm)
    installMissing "${GAME_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${npm[@]}"
    ;;
esac
# nginx-light, postgresql-15 and haproxy enable their own services on install;
# the tests start private instances (PostgreSQL in a temporary folder with a
# Unix socket only), so the system's own ones may stay stopped.
[ "$WHAT" = packages ] && exit 0

# --- Source packages: GLFW 3.4 and Mbed TLS 3.6 from trixie, raylib 6 from forky or sid
APT_DIR="$DEPS/apt"
mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/parts" "$DEPS/src" "$PREFIX"
APT_OPTS=(
  -o "Dir::Etc::sourcelist=$ROOT/tools/debian/sources.list"
  -o "Dir::Etc::sourceparts=$APT_DIR/parts"
  -o "Dir::State::Lists=$APT_DIR/lists"
  -o "Dir::Cache=$APT_DIR/cache"
  -o "APT::Sandbox::User=root"
)

# Refresh the private source lists at most once a day.
stamp="$APT_DIR/updated"
if [ ! -f "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440)" ]; then
  apt-get "${APT_OPTS[@]}" update -q >/dev/null
  touch "$stamp"
fi

# newestVersion PACKAGE SUITE PREFIX: newest source version of PACKAGE in SUITE
# whose upstream version starts with PREFIX, or nothing.
newestVersion() {
  local pkg="$1" suite="$2" want="$3"
  local file
  file="$(ls "$APT_DIR/lists/"*"_dists_${suite}_main_source_Sources"* 2>/dev/null | head -1)"
  [ -n "$file" ] || return 0
  # apt may keep its lists compressed; apt-helper reads every form.
  /usr/lib/apt/apt-helper cat-file "$file" | awk -v pkg="$pkg" -v want="$want" '
    /^Package: / { p = $2 }
    /^Version: / && p == pkg { v = $2; sub(/^[0-9]+:/, "", v); if (index(v, want) == 1) print $2 }
  ' | sort -V | tail -1
}

# pick PACKAGE PREFIX SUITE...: first suite that has it, as "suite version".
pick() {
  local pkg="$1" want="$2"; shift 2
  local suite v
  for suite in "$@"; do
    v="$(newestVersion "$pkg" "$suite" "$want")"
    if [ -n "$v" ]; then echo "$suite $v"; return; fi
  done
  echo "deps: Debian offers no source package $pkg $want* in: $*" >&2
  exit 1
}

# fetch PACKAGE SUITE VERSION: unpacked source folder (cached by version).
fetch() {
  local pkg="$1" suite="$2" version="$3"
  local dir="$DEPS/src/$pkg-$version"
  if [ ! -d "$dir" ]; then
    local tmp="$DEPS/src/.fetch-$pkg"
    rm -rf "$tmp" && mkdir -p "$tmp"
    (cd "$tmp" && apt-get "${APT_OPTS[@]}" source -q --only-source "$pkg=$version" >/dev/null)
    local unpacked
    unpacked="$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -1)"
    mv "$unpacked" "$dir"
    rm -rf "$tmp"
  fi
  echo "$dir"
}

# build NAME VERSION SOURCE_DIR CMAKE_ARGS...: build and install unless done.
build() {
  local name="$1" version="$2" src="$3"; shift 3
  local stampFile="$PREFIX/.built-$name"
  version="$version+$LIBRARY_OPTIONS_ID"
  if [ -f "$stampFile" ] && [ "$(cat "$stampFile")" = "$version" ]; then
    return
  fi
  echo "deps: building $name $version"
  local bdir="$DEPS/build/$name"
  rm -rf "$bdir" && mkdir -p "$DEPS/build"
  cmake -S "$src" -B "$bdir" "${LIBRARY_BUILD_TYPE[@]}" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    "$@" >"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
  cmake --build "$bdir" -j "$JOBS" >>"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
  cmake --install "$bdir" >>"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
  rm -rf "$bdir"
  echo "$version" >"$stampFile"
}

glfwPick="$(pick glfw3 3.4 trixie)"
tlsPick="$(pick mbedtls 3.6 trixie)"
raylibPick="$(pick raylib 6 forky sid)"
read -r glfwSuite glfwVersion <<<"$glfwPick"
read -r tlsSuite tlsVersion <<<"$tlsPick"
read -r raylibSuite raylibVersion <<<"$raylibPick"

glfwSource="$(fetch glfw3 "$glfwSuite" "$glfwVersion")"
raylibSource="$(fetch raylib "$raylibSuite" "$raylibVersion")"
# Two TLS handshakes may run at once (game connection and updater), so the
# crypto layer gets its locks. The option goes into the installed config
# header, so our own code sees the same structure layouts. The header is
# written only when an option is missing: a build may be reading it.
tlsSource="$(fetch mbedtls "$tlsSuite" "$tlsVersion")"
for option in MBEDTLS_THREADING_C MBEDTLS_THREADING_PTHREAD; do
  python3 "$tlsSource/scripts/config.py" -f "$tlsSource/include/mbedtls/mbedtls_config.h" get "$option" >/dev/null ||
    python3 "$tlsSource/scripts/config.py" -f "$tlsSource/include/mbedtls/mbedtls_config.h" set "$option"
done

# The same sources cross-built for Windows into .deps/prefix-windows, beside
# the Linux builds: each library build has steps that use one core only
# (configuring, linking), which the other build fills.
windowsBuild=""
if [ "$WHAT" = all ] || [ "$WHAT" = windows ]; then
  "$ROOT/tools/windows/deps.sh" "$glfwSource" "$glfwVersion" "$tlsSource" "$tlsVersion+threads" \
    "$raylibSource" "$raylibVersion" &
  windowsBuild=$!
fi

# Only the libraries: no examples, tests, programs or documentation. The
# Mbed TLS source comes with its generated files.
if [ "$WHAT" = all ] || [ "$WHAT" = linux ]; then
  build glfw "$glfwVersion+$GLFW_OPTIONS_ID" "$glfwSource" "${GLFW_OPTIONS[@]}" \
    -DGLFW_BUILD_X11=ON -DGLFW_BUILD_WAYLAND=OFF -DGLFW_BUILD_EXAMPLES=OFF \
    -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  build mbedtls "$tlsVersion+threads" "$tlsSource" \
    -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF -DMBEDTLS_FATAL_WARNINGS=OFF -DGEN_FILES=OFF
  # raylib is built after GLFW, so a new GLFW also rebuilds raylib against it.
  build raylib "$raylibVersion+glfw$glfwVersion" "$raylibSource" \
    -DPLATFORM=Desktop -DUSE_EXTERNAL_GLFW=ON -DBUILD_EXAMPLES=OFF -DGLFW_BUILD_WAYLAND=OFF \
    -DGLFW_BUILD_X11=ON -Dglfw3_DIR="$PREFIX/lib/cmake/glfw3" -DCMAKE_C_FLAGS="$RAYLIB_LEAN_FLAGS"
fi
# raylib once more for the browser (emscripten) into .deps/prefix-web.
if [ "$WHAT" = all ] || [ "$WHAT" = web ]; then
  "$ROOT/tools/web/deps.sh" "$raylibSource" "$raylibVersion"
fi
if [ -n "$windowsBuild" ]; then
  wait "$windowsBuild" || { echo "deps: the Windows libraries could not be built"; exit 1; }
fi
