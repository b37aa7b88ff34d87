#!/usr/bin/env bash
# play.sh -- the one command to play: installs what is missing, builds the game, and starts it
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh tools/packages.txt
cmake -S . -B build/play -DCMAKE_BUILD_TYPE=Release -DROCKBLAST_TESTS=OFF -DROCKBLAST_BENCH=OFF \
    -DROCKBLAST_BOARD=OFF
cmake --build build/play -j "$(nproc)" --target rockblast
exec build/play/app/rockblast
