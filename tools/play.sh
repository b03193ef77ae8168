#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/deps.sh" linux  # the game's packages and the Linux libraries only
cmake -S "$ROOT" -B "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DSTAPIX_BUILD_TESTS=OFF -DSTAPIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$ROOT/build/release" -j "$(nproc)" --target velbrin_stapix
exec "$ROOT/build/release/app/velbrin_stapix"
