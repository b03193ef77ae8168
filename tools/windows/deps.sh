#!/usr/bin/env bash
# Cross-builds GLFW, raylib, Mbed TLS and GoogleTest for Windows (mingw-w64)
# into .deps/prefix-windows, from the same unpacked Debian sources that
# tools/deps.sh fetched for the Linux build. Called by tools/deps.sh after the
# Linux libraries; rebuilds a library only when its version changed.
#
# Usage: tools/windows/deps.sh GLFW_SOURCE GLFW_VERSION TLS_SOURCE TLS_VERSION RAYLIB_SOURCE RAYLIB_VERSION
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DEPS="$ROOT/.deps"
PREFIX="$DEPS/prefix-windows"
TOOLCHAIN="$ROOT/tools/windows/mingw-w64.cmake"
JOBS="$(nproc)"
source "$ROOT/tools/library-options.sh"
GTEST_SOURCE=/usr/src/googletest

glfwSource="$1" glfwVersion="$2" tlsSource="$3" tlsVersion="$4" raylibSource="$5" raylibVersion="$6"
mkdir -p "$PREFIX" "$DEPS/build"

# buildWindows NAME VERSION SOURCE_DIR CMAKE_ARGS...: build and install unless done.
buildWindows() {
  local name="$1" version="$2" src="$3"; shift 3
  local stampFile="$PREFIX/.built-$name"
  version="$version+$LIBRARY_OPTIONS_ID"
  if [ -f "$stampFile" ] && [ "$(cat "$stampFile")" = "$version" ]; then
    return
  fi
  echo "deps: building $name $version for Windows"
  local bdir="$DEPS/build/windows-$name"
  rm -rf "$bdir"
  cmake -S "$src" -B "$bdir" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" "${LIBRARY_BUILD_TYPE[@]}" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
  cmake --build "$bdir" -j "$JOBS" >>"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
  cmake --install "$bdir" >>"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
  rm -rf "$bdir"
  echo "$version" >"$stampFile"
}

buildWindows glfw "$glfwVersion+$GLFW_OPTIONS_ID" "$glfwSource" "${GLFW_OPTIONS[@]}" \
  -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
# The Mbed TLS source already has its thread locks switched on by tools/deps.sh;
# mingw's pthreads provide them on Windows too.
buildWindows mbedtls "$tlsVersion" "$tlsSource" \
  -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF -DMBEDTLS_FATAL_WARNINGS=OFF -DGEN_FILES=OFF
buildWindows raylib "$raylibVersion+glfw$glfwVersion" "$raylibSource" \
  -DPLATFORM=Desktop -DUSE_EXTERNAL_GLFW=ON -DBUILD_EXAMPLES=OFF -Dglfw3_DIR="$PREFIX/lib/cmake/glfw3" \
  -DCMAKE_C_FLAGS="$RAYLIB_LEAN_FLAGS"
gtestVersion="$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || dpkg-query -W -f='${Version}' libgtest-dev)"
# GoogleTest alone: the tests use no GoogleMock.
buildWindows googletest "$gtestVersion" "$GTEST_SOURCE" -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=OFF
