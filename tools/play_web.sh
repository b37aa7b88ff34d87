#!/usr/bin/env bash
# play_web.sh -- the one command to play in a browser: installs what is missing, builds the web page
# and serves it on this machine until Ctrl+C
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/web_env.sh
port=${ROCKBLAST_WEB_PORT:-8000}
echo
echo "ROCKBLAST is served at http://127.0.0.1:$port/ -- open it in a browser; Ctrl+C stops the server."
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/site
