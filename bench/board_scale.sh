# board_scale.sh -- the board benchmark's phase at scale, sourced by board_bench.sh (which sets
# build, work, seconds, entries, databases, verify_games and the cleanup): for each database, the
# fill to N entries, a rank's cost and each period's read on the storage, the board's start-up and
# memory, reads beside nginx on the same bytes, and submissions beside the bare verifier.

nginx=$(command -v nginx || echo /usr/sbin/nginx)
verifier="$build/tools/verify/rockblast_verify"
ceiling=$((60 * ${ROCKBLAST_SLOW_FACTOR:-1}))

scale_rss() { awk '/VmRSS/ {print $2}' "/proc/$board_pid/status"; }
scale_created() { curl -s "$scale_url/metrics" | awk '/outcome="created"/ {print $2}'; }
# wrk's requests a second, p50 and p99 for one URL, on one line.
scale_wrk() {
    wrk -t2 -c32 -d"$((seconds / 3 > 0 ? seconds / 3 : 1))s" --latency "$1" |
        awk '/Requests\/sec/ {r = $2} /^ +50%/ {p50 = $2} /^ +99%/ {p99 = $2} /Non-2xx/ {bad = $NF}
             END {printf "%s %s %s %s\n", r, p50, p99, bad + 0}'
}

# The mean rate of one server's turns, their p50 and p99 latencies (in ms) and non-2xx answers.
scale_mean() {
    awk -v who="$1" 'function ms(t) { return t ~ /us$/ ? t / 1000 : t ~ /ms$/ ? t + 0 : t * 1000 }
        $1 == who { n++; r += $2; p50 += ms($3); p99 += ms($4); bad += $5 }
        END { printf "%.0f %.2fms %.2fms %d\n", r / n, p50 / n, p99 / n, bad }' "$work/turns"
}

# A PostgreSQL server of its own, on a Unix socket in a folder of its own (no TCP at all).
start_postgres() {
    local bin
    bin=$(ls -d /usr/lib/postgresql/*/bin | tail -1)
    pg_dir=$(mktemp -d /tmp/board-bench-pg-XXXXXX)
    chown postgres: "$pg_dir"
    runuser -u postgres -- "$bin/initdb" -D "$pg_dir/data" -U board -A trust -E UTF8 >/dev/null
    # setpriv runs the server in its own process, so that $! is the server's to stop.
    setpriv --reuid=postgres --regid=postgres --init-groups -- "$bin/postgres" -D "$pg_dir/data" -k "$pg_dir" -c listen_addresses= -p 5433 \
        -c shared_buffers=1GB -c max_wal_size=8GB -c max_connections=40 >"$work/pg.log" 2>&1 &
    pg_pid=$!
    local end=$((SECONDS + ceiling))
    until runuser -u postgres -- "$bin/pg_isready" -q -h "$pg_dir" -p 5433; do
        ((SECONDS < end)) || { echo "PostgreSQL did not start"; cat "$work/pg.log"; exit 1; }
        sleep 0.1
    done
    runuser -u postgres -- "$bin/createdb" -h "$pg_dir" -p 5433 -U board scale
    scale_where="postgresql://board@/scale?host=$pg_dir&port=5433"
}

# The board on the filled database; sets scale_url and prints the start-up time.
start_scale_board() {
    local option=(--data "$work/scale-sqlite")
    [[ $1 == postgresql ]] && option=(--database "$scale_where")
    : >"$work/scale-out"
    local start end
    start=$(date +%s.%N)
    "$build/board/rockblast-board" --listen 127.0.0.1:0 "${option[@]}" --accept-versions test \
        --submissions-per-minute 1000000 >"$work/scale-out" 2>"$work/scale-err" &
    board_pid=$!
    local limit=$((SECONDS + ceiling))
    until grep -q listening "$work/scale-out"; do
        ((SECONDS < limit)) || { echo "the board did not start"; cat "$work/scale-err"; exit 1; }
        sleep 0.01
    done
    end=$(date +%s.%N)
    scale_url=$(sed -n 's/.*listening on \(http:[^ ]*\)/\1/p' "$work/scale-out")
    scale_url=${scale_url%/}
    awk -v s="$start" -v e="$end" 'BEGIN { printf "start-up (launch to listening, polled every 10 ms): %.0f ms\n", (e - s) * 1000 }'
    echo "memory at start: $(scale_rss) kB"
}

# nginx serving the board's answers as static files, on loopback, with a config of its own.
start_nginx() {
    mkdir -p "$work/static" "$work/nginx/temp"
    # nginx's workers run as another user: they read the answers' folder and nothing else of ours.
    chmod 711 "$work"
    chmod 755 "$work/static"
    local port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/temp/body;
    proxy_temp_path $work/nginx/temp/proxy;
    fastcgi_temp_path $work/nginx/temp/fastcgi;
    uwsgi_temp_path $work/nginx/temp/uwsgi;
    scgi_temp_path $work/nginx/temp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/static;
        default_type application/json;
    }
}
EOF
    "$nginx" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
    nginx_pid=$!
    nginx_url="http://127.0.0.1:$port"
    local end=$((SECONDS + ceiling))
    echo '{}' >"$work/static/ready.json"
    until curl -sf -o /dev/null "$nginx_url/ready.json"; do
        ((SECONDS < end)) || { echo "nginx did not start"; cat "$work/nginx/error.log"; exit 1; }
        sleep 0.05
    done
}

echo
echo "==== at scale: $entries entries, on: $databases"
start_nginx

for database in $databases; do
    echo
    echo "=== $database"
    if [[ $database == postgresql ]]; then
        start_postgres
    else
        scale_where="$work/scale-sqlite"
    fi
    "$build/bench/board_fill" "$database" "$scale_where" "$entries"
    du -sh "${pg_dir:-$work/scale-sqlite}" | awk '{print "on disk: " $1}'
    "$build/bench/board_fill" probe "$database" "$scale_where"
    start_scale_board "$database"

    echo "-- reads: 2 threads, 32 connections, ${seconds} s each; the same bytes from nginx as a static file"
    for period in all week day; do
        curl -s -o "$work/static/$period.json" "$scale_url/api/v1/board?period=$period&limit=100"
        # The two take turns, three times each, so that other work on the machine weighs on both
        # alike; the figures are the means of the turns.
        : >"$work/turns"
        for _ in 1 2 3; do
            echo "board $(scale_wrk "$scale_url/api/v1/board?period=$period&limit=100")" >>"$work/turns"
            echo "nginx $(scale_wrk "$nginx_url/$period.json")" >>"$work/turns"
        done
        read -r b_rate b_p50 b_p99 b_bad <<<"$(scale_mean board)"
        read -r n_rate n_p50 n_p99 n_bad <<<"$(scale_mean nginx)"
        awk -v p="$period" -v br="$b_rate" -v b50="$b_p50" -v b99="$b_p99" -v nr="$n_rate" -v n50="$n_p50" \
            -v n99="$n_p99" -v bytes="$(wc -c <"$work/static/$period.json")" -v bad="$b_bad$n_bad" \
            'BEGIN { printf "period %-4s (%d bytes): board %s/s (p50 %s, p99 %s), nginx %s/s (p50 %s, p99 %s): %.2fx nginx%s\n",
                     p, bytes, br, b50, b99, nr, n50, n99, br / nr, bad == "00" ? "" : " (non-2xx: " bad ")" }'
    done
    echo "memory after the reads: $(scale_rss) kB"

    # The bare verifier just before the board takes the same games: one process per game, two at
    # a time.
    start=$(date +%s.%N)
    seq 0 $((verify_games - 1)) | xargs -P2 -I{} "$verifier" "$work/games/game_{}.rbr" >/dev/null
    end=$(date +%s.%N)
    bare=$(awk -v n="$verify_games" -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", n / (e - s) }')
    echo "-- bare verifier (rockblast_verify, 2 at a time): $verify_games ten-minute games, $bare a second"
    echo "-- verified submissions: the same $verify_games games, 8 at a time"
    before=$(scale_created)
    start=$(date +%s.%N)
    seq 0 $((verify_games - 1)) | xargs -P8 -I{} curl -s -o /dev/null --data-binary @"$work/games/game_{}.rbr" \
        "$scale_url/api/v1/games?name=Scale{}"
    end=$(date +%s.%N)
    after=$(scale_created)
    awk -v n=$((after - before)) -v s="$start" -v e="$end" -v bare="$bare" \
        'BEGIN { printf "created %d games, %.2f a second: %.2fx the bare verifier\n", n, n / (e - s), n / (e - s) / bare }'
    # A read right after: the new games are in their places.
    curl -s "$scale_url/api/v1/board?period=day&limit=3" | head -c 300
    echo
    echo "memory after the submissions: $(scale_rss) kB"
    kill "$board_pid"
    wait "$board_pid" 2>/dev/null || true
    board_pid=
    if [[ $database == postgresql ]]; then
        kill -QUIT "$pg_pid"
        wait "$pg_pid" 2>/dev/null || true
        pg_pid=
        rm -rf "$pg_dir"
        pg_dir=
    else
        rm -rf "$work/scale-sqlite"
    fi
done
