#!/usr/bin/env bash
# Installs what is missing and builds the game for the browser into
# build/web/site, ready for the game server's web port:
#   tools/server.sh --web-port 8080 --web-root build/web/site
# then open http://HOST:8080/ (with --tls-cert/--tls-key: https://HOST:8080/).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/tools/deps.sh"
"$ROOT/tools/web/build.sh" "$ROOT/build/release"
