# linux_builds.sh -- sourced by the test scripts: the two Linux builds of every test, and how each
# runs its tests (extra arguments go to ctest)
jobs=$(nproc)

build_release() {
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DROCKBLAST_WERROR=ON
    cmake --build build/release -j "$jobs"
}

build_sanitize() {
    cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DROCKBLAST_WERROR=ON \
        -DROCKBLAST_SANITIZE=ON -DROCKBLAST_BENCH=OFF
    cmake --build build/sanitize -j "$jobs"
}

# Every wait in a test is for a condition, with one ceiling multiplied by ROCKBLAST_SLOW_FACTOR:
# how much slower than a quiet release build the build under test may run. No verdict depends
# on speed.
test_release() {
    ROCKBLAST_SLOW_FACTOR=1 ctest --test-dir build/release --output-on-failure -j "$jobs" "$@"
}

test_sanitize() {
    ROCKBLAST_SLOW_FACTOR=4 ASAN_OPTIONS=halt_on_error=1:abort_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir build/sanitize --output-on-failure -j "$jobs" "$@"
}
