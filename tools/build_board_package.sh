#!/usr/bin/env bash
# build_board_package.sh -- makes the Debian package rockblast-board from a release build's program
# (default build/release) with CPack, and prints its path
#   bash tools/build_board_package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target rockblast-board >/dev/null
cmake -S packaging/board -B "$build/board-package" -DBOARD_BUILD="$PWD/$build" >/dev/null
(cd "$build/board-package" && cpack --config CPackConfig.cmake >/dev/null)
ls "$PWD/$build/board-package"/rockblast-board_*.deb
