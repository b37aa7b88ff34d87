#!/usr/bin/env bash
# run_windows_tests.sh -- cross-builds rockblast.exe for 32-bit Windows and its release archive,
# checks both, and runs the program under Wine in Xvfb; called by tools/run_tests.sh after the
# Linux builds
set -euo pipefail
cd "$(dirname "$0")/.."

# wine32 comes from the i386 architecture, which must be known to dpkg before apt can find it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    "${sudo_cmd[@]}" apt-get update -qq
fi
bash tools/install_deps.sh tools/windows_packages.txt

cmake -S . -B build/windows/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release -DROCKBLAST_WERROR=ON
cmake --build build/windows/i686 -j 2
shipped=$PWD/build/windows/i686/app/win32/rockblast.exe
# The release archive, rockblast-<version>-windows.zip, beside the build.
(cd build/windows/i686 && cpack -G ZIP)

# Wine runs the 32-bit program where this machine runs 32-bit code. Some virtual machines run
# none at all, not even Wine's own 32-bit loader; there Wine runs the 64-bit build of the same
# sources, so that the shell, the drawing and DirectSound are still tried on Wine.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    wine_build=build/windows/i686
    wine_loader=/usr/bin/wine
else
    echo "This machine runs no 32-bit code: Wine runs the 64-bit build of rockblast.exe."
    cmake -S . -B build/windows/x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DROCKBLAST_WERROR=ON
    cmake --build build/windows/x86_64 -j 2
    wine_build=build/windows/x86_64
    wine_loader=/usr/lib/wine/wine64
fi

# The tests themselves are Linux programs that drive Xvfb and Wine. The board commands' tests
# start the release build's rockblast-board, which tools/run_tests.sh builds before this script
# runs; without it they say so and skip.
cmake -S . -B build/windows/host -DCMAKE_BUILD_TYPE=Release -DROCKBLAST_BENCH=OFF -DROCKBLAST_BOARD=OFF \
    -DROCKBLAST_SHIPPED_PROGRAM="$shipped" -DROCKBLAST_RELEASE_DIR="$PWD/build/windows/i686" \
    -DROCKBLAST_WINE_STEPPED_PROGRAM="$PWD/$wine_build/app/win32/rockblast_stepped.exe" \
    -DROCKBLAST_WINE_SOUND_TEST="$PWD/$wine_build/tests/windows/dsound_output_test.exe" \
    -DROCKBLAST_WINE_INPUT_TEST="$PWD/$wine_build/tests/windows/xinput_pads_test.exe" \
    -DROCKBLAST_WINE_LOADER="$wine_loader" \
    -DROCKBLAST_WINE_PROGRAM="$PWD/$wine_build/app/win32/rockblast.exe" \
    -DROCKBLAST_BOARD_PROGRAM="$PWD/build/release/board/rockblast-board"
cmake --build build/windows/host -j 2 --target windows_wine_test windows_board_test

cleanup() {
    WINEPREFIX=$PWD/build/windows/host/tests/windows/wine/prefix timeout 20 wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# Everything under Wine is slower than the Linux program: every ceiling the tests wait under is
# three times as long (a factor the caller gives stands instead).
export ROCKBLAST_SLOW_FACTOR=${ROCKBLAST_SLOW_FACTOR:-3}
# tools/stress_tests.sh asks for several rounds.
ctest --test-dir build/windows/host -L windows --output-on-failure \
    --repeat "until-fail:${ROCKBLAST_TEST_ROUNDS:-1}"
