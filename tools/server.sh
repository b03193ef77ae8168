#!/usr/bin/env bash
# Installs what is missing, builds the game server and starts it: plain TCP on
# port 7777 of every address, accounts in stapix-server.db in the current
# folder. Further arguments go to stapix-server (see --help), e.g.
#   tools/server.sh --port 7000 --tls-cert fullchain.pem --tls-key privkey.pem
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/deps.sh" linux  # the packages of the game and the server, the Linux libraries
cmake -S "$ROOT" -B "$ROOT/build/server" -DCMAKE_BUILD_TYPE=Release -DSTAPIX_BUILD_APP=OFF \
  -DSTAPIX_BUILD_TESTS=OFF -DSTAPIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$ROOT/build/server" -j "$(nproc)" --target stapix-server
exec "$ROOT/build/server/server/stapix-server" "$@"
