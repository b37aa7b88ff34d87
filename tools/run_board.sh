#!/usr/bin/env bash
# run_board.sh -- the one command to run the world board: installs what is missing, builds the web
# page and the board, and serves both at http://127.0.0.1:8080/ with SQLite in board-data/ until
# Ctrl+C. Extra arguments go to rockblast-board (see its --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh tools/packages.txt tools/board_packages.txt
source tools/web_env.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DROCKBLAST_WERROR=ON
cmake --build build/release -j "$(nproc)" --target rockblast-board
port=${ROCKBLAST_BOARD_PORT:-8080}
echo
echo "ROCKBLAST and its world board are served at http://127.0.0.1:$port/ (the board's API under"
echo "/api/v1/, see docs/board.md); its data is kept in board-data/. Ctrl+C stops it."
exec build/release/board/rockblast-board --listen "127.0.0.1:$port" --data board-data \
    --site build/web/site "$@"
