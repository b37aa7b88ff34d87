#!/usr/bin/env bash
# build_package.sh -- installs what the build needs, builds a release and makes the Debian package
# build/release/rockblast_<version>_amd64.deb with CPack; prints the package's path last.
#   bash tools/build_package.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bash tools/install_deps.sh tools/packages.txt tools/board_packages.txt >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$build" -j "$(nproc)" --target rockblast rockblast_icons rockblast_debian_docs >&2
(cd "$build" && cpack -G DEB >&2)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
echo "$PWD/$build/rockblast_${version}_amd64.deb"
