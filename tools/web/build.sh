#!/usr/bin/env bash
# Builds the game for the browser into build/web/site (what
# `stapix-server --web-root` serves), with the asset folder of a desktop build,
# and installs the browser tests' node packages (tests/web) from their lockfile.
# Expects what tools/deps.sh installs and builds (.deps/prefix-web).
#
# Usage: tools/web/build.sh [DESKTOP_BUILD]   (default build/release, configured when missing)
# With STAPIX_WEB_ASSETS=DIR it takes that finished asset folder instead and
# leaves the desktop build alone (the test command builds there meanwhile).
# A unity build like the others; STAPIX_WEB_CMAKE_ARGS=-DCMAKE_UNITY_BUILD=OFF
# builds it file by file (both settings are given on every run, so an existing
# build/web follows them).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
DESKTOP="${1:-$ROOT/build/release}"
WEB="$ROOT/build/web"
JOBS="$(nproc)"
# Debian's emscripten runs its JavaScript tools with node and Debian's node packages
# (node-acorn), which a node from elsewhere (nodesource) does not look for.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

ASSETS="${STAPIX_WEB_ASSETS:-}"
if [ -z "$ASSETS" ]; then
  if [ ! -f "$DESKTOP/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$DESKTOP" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTAPIX_BUILD_TESTS=OFF \
      -DSTAPIX_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$DESKTOP" -j "$JOBS" --target stapix_assets
  ASSETS="$DESKTOP/app/assets"
fi

mkdir -p "$WEB"
SETTINGS=(-DSTAPIX_WEB_ASSET_DIR="$ASSETS" -DCMAKE_UNITY_BUILD=ON ${STAPIX_WEB_CMAKE_ARGS:-})
if [ ! -f "$WEB/CMakeCache.txt" ]; then
  emcmake cmake -S "$ROOT" -B "$WEB" -G Ninja -DCMAKE_BUILD_TYPE=Release "${SETTINGS[@]}" \
    >"$WEB.configure.log" 2>&1 || { cat "$WEB.configure.log"; exit 1; }
else
  cmake "$WEB" "${SETTINGS[@]}" >"$WEB.configure.log" 2>&1 || { cat "$WEB.configure.log"; exit 1; }
fi
cmake --build "$WEB" -j "$JOBS"

# The browser tests' packages, again only when the lockfile changed.
TESTS="$ROOT/tests/web"
if [ ! -f "$TESTS/node_modules/.package-lock.json" ] || [ "$TESTS/package-lock.json" -nt "$TESTS/node_modules/.package-lock.json" ]; then
  (cd "$TESTS" && npm ci --no-audit --no-fund --loglevel=error)
fi
echo "web: $WEB/site"
