#!/usr/bin/env bash
# board_bench.sh -- measures the world board on loopback with wrk: board reads per second, verified
# ten-minute submissions per second, the p50 and p99 latency of each, and the board's memory as
# the submissions go in. Figures are printed, never judged.
#   bash bench/board_bench.sh [BUILD_DIR]      (default build/release, built with the benchmarks)
# BOARD_BENCH_SECONDS (default 10) sets each phase's length; BOARD_BENCH_GAMES (default 800) how
# many distinct games each submitting phase has to send (a game sent again is answered without
# running it).
# BOARD_BENCH_MEMORY_GAMES (default 100000) short distinct games are then submitted to watch the
# board's memory as its entries grow; 0 leaves that phase out.
# BOARD_BENCH_ENTRIES=N (default 0: left out) adds the phase at scale, on each database of
# BOARD_BENCH_DATABASES (default "sqlite postgresql"): the database filled to N entries directly
# (bench/board_fill.cpp), a rank's cost at depths 10 to 10^7 and each period's read on the storage
# itself, the board's start-up time and memory, each period's reads beside nginx serving the same
# bytes as a static file, and verified submissions beside the bare verifier (rockblast_verify, one
# process per game, two at a time) on the same BOARD_BENCH_VERIFY_GAMES (default 40) ten-minute
# games. BOARD_BENCH_BASIC=0 leaves out the phases on a fresh board.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
seconds=${BOARD_BENCH_SECONDS:-10}
games=${BOARD_BENCH_GAMES:-800}
memory_games=${BOARD_BENCH_MEMORY_GAMES:-100000}
entries=${BOARD_BENCH_ENTRIES:-0}
databases=${BOARD_BENCH_DATABASES:-sqlite postgresql}
verify_games=${BOARD_BENCH_VERIFY_GAMES:-40}
basic=${BOARD_BENCH_BASIC:-1}
command -v wrk >/dev/null || bash tools/install_deps.sh <(echo wrk)
targets=(rockblast-board board_games)
((entries > 0)) && targets+=(board_fill rockblast_verify)
cmake --build "$build" --target "${targets[@]}" >/dev/null

work=$(mktemp -d)
board_pid=
nginx_pid=
pg_pid=
pg_dir=
cleanup() {
    [[ -n "$board_pid" ]] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null || true
    [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    [[ -n "$pg_pid" ]] && kill -QUIT "$pg_pid" 2>/dev/null && wait "$pg_pid" 2>/dev/null || true
    [[ -n "$pg_dir" ]] && rm -rf "$pg_dir"
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/games"
# Ten minutes of play at 60 ticks a second (the scripted player may lose its last ship sooner).
# The first half for the saturating phase, the second for the one that sends one game at a time.
"$build/bench/board_games" "$work/games" $((2 * games)) 36000

if ((basic)); then
"$build/board/rockblast-board" --listen 127.0.0.1:0 --data "$work/data" --accept-versions test \
    --submissions-per-minute 1000000 >"$work/out" 2>"$work/err" &
board_pid=$!
for _ in $(seq 200); do
    grep -q listening "$work/out" 2>/dev/null && break
    sleep 0.05
done
url=$(sed -n 's/.*listening on \(http:[^ ]*\)/\1/p' "$work/out")
url=${url%/}
rss() { awk '/VmRSS/ {print $2 " kB"}' "/proc/$board_pid/status"; }
created() { curl -s "$url/metrics" | awk -F' ' '/outcome="created"/ {print $2}'; }
echo "board at $url; memory at start: $(rss)"

# Some entries first, so the board has something to rank.
for i in 0 1 2 3 4 5 6 7 8 9; do
    curl -s -o /dev/null --data-binary @"$work/games/game_$i.rbr" "$url/api/v1/games?name=Seed$i"
done

echo
echo "== board reads: GET /api/v1/board, 2 threads, 32 connections, ${seconds} s"
wrk -t2 -c32 -d"${seconds}s" --latency "$url/api/v1/board?period=all&limit=100" |
    grep -E 'Requests/sec|^ +50%|^ +99%|Non-2xx'
echo "memory after the reads: $(rss)"

echo
echo "== verified ten-minute submissions, one at a time: 1 thread, 1 connection, ${seconds} s"
# Never more games waiting than workers: the latency of a submission on a board that is not
# saturated, verifying included.
BOARD_GAMES="$work/games" BOARD_GAME_FIRST="$games" BOARD_GAME_COUNT="$games" BOARD_THREADS=1 \
    wrk -t1 -c1 -d"${seconds}s" --latency -s bench/board_submit.lua "$url" |
    grep -E 'Requests/sec|^ +50%|^ +99%|Non-2xx'

echo
echo "== verified ten-minute submissions: POST /api/v1/games, distinct games, 2 threads, 8 connections, ${seconds} s"
before=$(created)
start=$(date +%s.%N)
BOARD_GAMES="$work/games" BOARD_GAME_COUNT="$games" BOARD_THREADS=2 \
    wrk -t2 -c8 -d"${seconds}s" --latency -s bench/board_submit.lua "$url" |
    grep -E 'Requests/sec|^ +50%|^ +99%|Non-2xx'
end=$(date +%s.%N)
after=$(created)
awk -v n=$((after - before)) -v s="$start" -v e="$end" \
    'BEGIN { printf "verified and created: %d games, %.1f a second\n", n, n / (e - s) }'
echo "(Non-2xx answers are 503s when the queue was full, or 200s once the distinct games ran out.)"
echo "memory after $((after)) entries: $(rss)"

if ((memory_games > 0)); then
    echo
    echo "== memory over $memory_games submissions of short distinct games (600 ticks), 8 connections"
    mkdir "$work/short"
    "$build/bench/board_games" "$work/short" "$memory_games" 600 >/dev/null
    # The games are sent once each: the phase ends when the board has taken them all.
    BOARD_GAMES="$work/short" BOARD_GAME_COUNT="$memory_games" BOARD_THREADS=2 \
        wrk -t2 -c8 -d3600s -s bench/board_submit.lua "$url" >/dev/null &
    wrk_pid=$!
    target=$((after + memory_games))
    last=-1
    while :; do
        now=$(created)
        echo "  $now entries: $(rss)"
        # Done when all are in, or when no more go in (two seeds that made one game).
        ((now >= target || now == last)) && break
        last=$now
        sleep 10
    done
    kill "$wrk_pid" 2>/dev/null || true
    wait "$wrk_pid" 2>/dev/null || true

    echo
    echo "== board reads again, at $(created) entries: 2 threads, 32 connections, ${seconds} s"
    for period in all day; do
        echo "period=$period"
        wrk -t2 -c32 -d"${seconds}s" --latency "$url/api/v1/board?period=$period&limit=100" |
            grep -E 'Requests/sec|^ +50%|^ +99%|Non-2xx'
    done
fi
    kill "$board_pid"
    wait "$board_pid" 2>/dev/null || true
    board_pid=
fi
((entries > 0)) || exit 0
source bench/board_scale.sh
