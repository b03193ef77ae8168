#!/usr/bin/env bash
# Builds raylib for the browser (its web platform on emscripten's GLFW) into
# .deps/prefix-web, from the same unpacked Debian source that tools/deps.sh
# fetched for the Linux build, with Debian's emscripten. Called by
# tools/deps.sh; rebuilds only when the raylib or the emscripten version changed.
#
# Usage: tools/web/deps.sh RAYLIB_SOURCE RAYLIB_VERSION
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DEPS="$ROOT/.deps"
PREFIX="$DEPS/prefix-web"
JOBS="$(nproc)"
source "$ROOT/tools/library-options.sh"

raylibSource="$1" raylibVersion="$2"
emscriptenVersion="$(dpkg-query -W -f='${Version}' emscripten)"
version="$raylibVersion+emscripten$emscriptenVersion+$LIBRARY_OPTIONS_ID"
stampFile="$PREFIX/.built-raylib"
if [ -f "$stampFile" ] && [ "$(cat "$stampFile")" = "$version" ]; then
  exit 0
fi

echo "deps: building raylib $raylibVersion for the browser"
mkdir -p "$PREFIX" "$DEPS/build"
bdir="$DEPS/build/web-raylib"
rm -rf "$bdir"
emcmake cmake -S "$raylibSource" -B "$bdir" -G Ninja "${LIBRARY_BUILD_TYPE[@]}" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DPLATFORM=Web -DBUILD_EXAMPLES=OFF -DCMAKE_C_FLAGS="-include $ROOT/tools/web/glfw_compat.h $RAYLIB_LEAN_FLAGS" \
  >"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
cmake --build "$bdir" -j "$JOBS" >>"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
cmake --install "$bdir" >>"$bdir.log" 2>&1 || { tail -30 "$bdir.log"; exit 1; }
rm -rf "$bdir"
echo "$version" >"$stampFile"
