#!/usr/bin/env bash
# test_package.sh -- builds the Debian package from the release build and checks it: lintian finds
# no error, its AppStream metadata validates, and (as root) apt-get installs it into a bare
# Debian 12 with every dependency, the installed game starts there, shows its question and title
# and quits with Esc, and removing the package leaves none of its files behind
# (tools/test_bare_install.sh).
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

# Software centres read the AppStream metadata; it must validate as it is installed.
metainfo=$(dpkg-deb --fsys-tarfile "$package" | tar -t | grep '/usr/share/metainfo/.*\.metainfo\.xml$')
dpkg-deb --fsys-tarfile "$package" | tar -xO "$metainfo" >"$build/$(basename "$metainfo")"
appstreamcli validate --no-net "$build/$(basename "$metainfo")"

if [[ $(id -u) -ne 0 ]]; then
    echo "package test: not root, so the package is not installed here"
    exit 0
fi
bash tools/test_bare_install.sh "$package"
