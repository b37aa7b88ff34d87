#!/usr/bin/env bash
# run_web_tests.sh -- builds the web page with Emscripten and tests it in Debian's chromium; called by
# tools/run_tests.sh after the other builds
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests drive the test page (build/web/test-site, with the stepped clocks) and check that the
# shipped page (build/web/site) has no such hook.
ROCKBLAST_WEB_TEST_PAGE=ON
source tools/web_env.sh
cd tests/web
npm ci --no-audit --no-fund
node --test
# What a player's browser fetches and how soon it draws; printed, not judged.
node measure_page.mjs
