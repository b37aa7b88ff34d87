#!/usr/bin/env bash
# run_web_tests.sh -- builds the web page with Emscripten and tests it in Debian's chromium; called by
# tools/run_tests.sh after the other builds
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests drive the test page (build/web/test-site, with the stepped clocks) and check that the
# shipped page (build/web/site) has no such hook.
ROCKBLAST_WEB_TEST_PAGE=ON
source tools/web_env.sh
# The board's page test starts the release build's board: built here when the release build is
# configured (tools/run_tests.sh has built it by now), otherwise that test is skipped.
if [[ -f build/release/CMakeCache.txt ]]; then
    cmake --build build/release -j 2 --target rockblast-board
else
    echo "web tests: no release build in build/release, so the board's page test is skipped" \
        "(build it with tools/run_tests.sh or cmake --build build/release --target rockblast-board)"
fi
cd tests/web
npm ci --no-audit --no-fund
# ROCKBLAST_TEST_ROUNDS (set by tools/stress_tests.sh) runs the tests that many times over, stopping
# at the first round that fails.
rounds=${ROCKBLAST_TEST_ROUNDS:-1}
for ((round = 1; round <= rounds; ++round)); do
    ((rounds == 1)) || echo "web tests: round $round of $rounds"
    node --test
done
# What a player's browser fetches and how soon it draws; printed, not judged.
node measure_page.mjs
