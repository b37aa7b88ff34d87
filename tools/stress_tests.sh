#!/usr/bin/env bash
# stress_tests.sh -- runs the tests that drive real programs over and over with both cores kept busy
# beside them, to show that no verdict depends on the machine's load. Stands beside the test
# command, not in it: a round of everything takes about as long as the test command itself.
#   bash tools/stress_tests.sh [ROUNDS] [PHASE...]   (default 3 rounds of every phase; as root, or
#                                                     with sudo, on Debian 12)
# Each phase runs every test ROUNDS times (ctest's --repeat until-fail, node --test ROUNDS times):
# release and sanitize, the program, ending, input, replay, sound and board tests of that build;
# windows, the Windows program under Wine; web, the web page in chromium. Naming phases runs only
# those: `bash tools/stress_tests.sh 10 web` repeats the web tests ten times. The load is Debian's
# stress-ng, at 60 % of both cores for the whole run. It ends with one line per phase and a total.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: bash tools/stress_tests.sh [ROUNDS] [release|sanitize|windows|web ...]" >&2; exit 2; }
rounds=${1:-3}
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || usage
shift $(($# > 0 ? 1 : 0))
phases=("$@")
((${#phases[@]})) || phases=(release sanitize windows web)
for name in "${phases[@]}"; do
    [[ "$name" =~ ^(release|sanitize|windows|web)$ ]] || usage
done
chosen() { [[ " ${phases[*]} " == *" $1 "* ]]; }
bash tools/install_deps.sh tools/packages.txt tools/board_packages.txt tools/stress_packages.txt
source tools/linux_builds.sh

# The builds come first, unloaded: the load is for the tests. The web tests start the release
# build's board.
build_release
if chosen sanitize; then build_sanitize; fi

log=$(mktemp -d)
stress-ng --cpu "$(nproc)" --cpu-load 60 --timeout 0 >/dev/null 2>&1 &
load=$!
trap 'kill "$load" 2>/dev/null || true' EXIT

# The tests that start programs, X servers or sound devices, by name.
programs='Program|Ending|SdlInput|SdlOutput|GlWarmup|ReplayProgram|ProgramSound|Board'

failed=0
phase() {
    local name=$1 status=0
    shift
    echo "stress: $name, $rounds rounds"
    "$@" >"$log/$name.log" 2>&1 || status=$?
    tail -n 40 "$log/$name.log"
    ((status == 0)) || failed=1
    echo "$name: exit $status" >>"$log/summary"
}
if chosen release; then phase release test_release -R "$programs" --repeat "until-fail:$rounds"; fi
if chosen sanitize; then phase sanitize test_sanitize -R "$programs" --repeat "until-fail:$rounds"; fi
if chosen windows; then phase windows env ROCKBLAST_TEST_ROUNDS="$rounds" bash tools/run_windows_tests.sh; fi
if chosen web; then phase web env ROCKBLAST_TEST_ROUNDS="$rounds" bash tools/run_web_tests.sh; fi

echo
echo "stress: $rounds rounds beside stress-ng --cpu $(nproc) --cpu-load 60"
for name in release sanitize windows; do
    if chosen "$name"; then grep -h "tests passed" "$log/$name.log" | tail -n 1 | sed "s/^/$name: /"; fi
done
if chosen web; then
    grep -hE "^# (pass|fail) " "$log/web.log" |
        awk '{ n[$2] += $3 } END { printf "web: %d passed, %d failed over all rounds\n", n["pass"], n["fail"] }'
fi
cat "$log/summary"
rm -rf "$log"
exit "$failed"
