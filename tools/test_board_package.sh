#!/usr/bin/env bash
# test_board_package.sh -- builds the rockblast-board package and checks it: lintian finds no error,
# and its systemd unit passes systemd-analyze verify (with its program pointed at the build's)
#   bash tools/test_board_package.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
package=$(bash tools/build_board_package.sh "$build")
echo "board package test: built $(basename "$package")"
dpkg-deb --field "$package" Package Version Section Depends

lintian --tag-display-limit 0 "$package" | tee "$build/board-lintian.txt"
if grep -q '^E: ' "$build/board-lintian.txt"; then
    echo "board package test: lintian reports errors" >&2
    exit 1
fi

# The unit as installed, but starting the program where it was built (verify wants it present).
unitDir=$(mktemp -d)
trap 'rm -rf "$unitDir"' EXIT
dpkg-deb --fsys-tarfile "$package" | tar -xO ./lib/systemd/system/rockblast-board.service |
    sed "s|/usr/bin/rockblast-board|$PWD/$build/board/rockblast-board|; s|^EnvironmentFile=|EnvironmentFile=-|" \
    >"$unitDir/rockblast-board.service"
systemd-analyze verify "$unitDir/rockblast-board.service"
echo "board package test: the unit verifies"
