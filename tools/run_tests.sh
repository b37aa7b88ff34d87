#!/usr/bin/env bash
# run_tests.sh -- installs what is missing, then builds and runs every test: once with warnings as
# errors, once more under the address and undefined-behaviour sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh tools/packages.txt tools/board_packages.txt
source tools/linux_builds.sh

build_release
test_release

# The replay reader fuzzed for a bounded time; then replays of long games verified tick by tick
# on this build (the Windows and web phases verify the same games on theirs).
bash tools/fuzz_replay.sh 45

# The Debian package of that build: lintian, and as root an install, a game and a removal.
bash tools/test_package.sh build/release
# The world board's package: lintian, and its systemd unit checked by systemd-analyze verify.
bash tools/test_board_package.sh build/release

build_sanitize
test_sanitize

# The Windows program: cross-built with mingw-w64, its file checked, and run under Wine in Xvfb.
bash tools/run_windows_tests.sh

# The web page: built with Emscripten and played in Debian's chromium.
bash tools/run_web_tests.sh

# The same games on every build: replays of long scripted games verified tick by tick by the
# Linux build, the Windows build under Wine and the web build under Node.
bash tools/run_replay_crossbuild.sh build/release
