#!/usr/bin/env bash
# test_package.sh -- builds the Debian package from the release build and checks it: lintian finds
# no error, and (as root, where the game is not installed already) apt-get installs it with every
# dependency, the installed game starts, shows its question and title and quits with Esc, and
# removing the package leaves none of its files behind.
#   bash tools/test_package.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

package=$(bash tools/build_package.sh "$build")
[[ -f "$package" ]] || { echo "package test: no $package" >&2; exit 1; }
echo "package test: built $(basename "$package")"
dpkg-deb --field "$package" Package Version Section Depends Recommends

# Errors fail the test; the warnings and notes that remain are printed for the reader.
lintian --tag-display-limit 0 "$package" | tee "$build/lintian.txt"
if grep -q '^E: ' "$build/lintian.txt"; then
    echo "package test: lintian reports errors" >&2
    exit 1
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "package test: not root, so the package is not installed here"
    exit 0
fi
if dpkg-query -W -f='${Status}' rockblast 2>/dev/null | grep -q "install ok installed"; then
    echo "package test: rockblast is installed already, so it is left alone"
    exit 0
fi

files=$(dpkg-deb --fsys-tarfile "$package" | tar -t | sed 's|^\./|/|' | grep -v '/$')
remove() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq rockblast >/dev/null 2>&1 || true; }
trap remove EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null
# Debian puts games in /usr/games, on every user's path but not always on root's.
PATH=$PATH:/usr/games
[[ $(command -v rockblast) == /usr/games/rockblast ]]
bash tools/play_check.sh rockblast

remove
trap - EXIT
left=$(for file in $files; do if [[ -e "$file" ]]; then echo "$file"; fi; done)
if [[ -n "$left" ]] || dpkg-query -W rockblast >/dev/null 2>&1; then
    echo "package test: removal left behind: ${left:-its dpkg record}" >&2
    exit 1
fi
echo "package test: installed, played, and removed without a trace"
