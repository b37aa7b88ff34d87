#!/usr/bin/env bash
# nginx_proxy_test.sh -- the board behind Debian's nginx doing TLS, with the site file the package
# ships: a game submitted through it is kept, and the rate is counted per client of the proxy
#   nginx_proxy_test.sh BOARD_PROGRAM SOURCE_DIR
set -euo pipefail
board_program=$1
source_dir=$2
game=$source_dir/tests/replay/fuzz_cases/seed_short_game.rbr
site_file=$source_dir/packaging/board/nginx-site.conf

for tool in nginx openssl curl; do
    if ! command -v "$tool" >/dev/null && [[ ! -x /usr/sbin/$tool ]]; then
        echo "SKIP: $tool is not installed (tools/board_packages.txt lists it)"
        exit 77
    fi
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Every wait is for a condition, with one ceiling scaled by the slow factor.
ceiling=$((30 * ${ROCKBLAST_SLOW_FACTOR:-1}))
wait_for() {
    local what=$1
    shift
    local end=$((SECONDS + ceiling))
    until "$@"; do
        if ((SECONDS > end)); then
            echo "FAIL: timed out waiting for $what"
            [[ -f $work/error.log ]] && cat "$work/error.log"
            exit 1
        fi
        sleep 0.05
    done
}

failures=0
expect() {
    local what=$1 want=$2 got=$3
    if [[ $got == "$want" ]]; then
        echo "ok: $what ($got)"
    else
        echo "FAIL: $what: $got, not $want"
        failures=$((failures + 1))
    fi
}

# The board, on a port it picks, behind the proxy; a low rate so that the limit is quick to reach.
"$board_program" --listen 127.0.0.1:0 --data "$work/data" --behind-proxy --accept-versions test \
    --submissions-per-minute 3 --workers 1 >"$work/board.out" &
pids+=($!)
board_listening() { grep -q 'listening on' "$work/board.out"; }
wait_for "the board to listen" board_listening
board_port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/board.out")

# A self-signed certificate for the name the site file serves, made for this run.
name=board.example.org
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=$name" -addext "subjectAltName=DNS:$name" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

# The shipped site file, moved onto loopback: a free port for TLS, the certificate above and the
# board's port; the plain-HTTP server that only redirects is left out.
tls_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
awk '/^server \{/ { ++servers } servers < 2' "$site_file" |
    sed -e "s|listen 443 ssl http2;|listen 127.0.0.1:$tls_port ssl http2;|" \
        -e '/listen \[::\]:443/d' \
        -e "s|ssl_certificate .*;|ssl_certificate $work/cert.pem;|" \
        -e "s|ssl_certificate_key .*;|ssl_certificate_key $work/key.pem;|" \
        -e "s|proxy_pass http://127.0.0.1:8080;|proxy_pass http://127.0.0.1:$board_port;|" >"$work/site.conf"
grep -q "listen 127.0.0.1:$tls_port ssl" "$work/site.conf" && grep -q "127.0.0.1:$board_port" "$work/site.conf" ||
    { echo "FAIL: the site file no longer has the lines this test moves onto loopback"; exit 1; }
mkdir -p "$work/temp"
cat >"$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
    access_log off;
    # Bodies stay in memory (the board takes at most 1 MiB), so the workers write no temporary
    # files into this root-owned folder.
    client_body_buffer_size 1m;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    include $work/site.conf;
}
EOF
"$nginx" -t -q -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
"$nginx" -p "$work" -e "$work/error.log" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)

# curl from a given loopback address to the proxy, trusting only this run's certificate. Prints
# the status; the body is left in $work/body.
through_proxy() {
    local from=$1
    shift
    curl -s --cacert "$work/cert.pem" --resolve "$name:$tls_port:127.0.0.1" --interface "$from" \
        -o "$work/body" -w '%{http_code}' "$@" || true
}
proxy_healthy() { [[ $(through_proxy 127.0.0.1 "https://$name:$tls_port/healthz") == 200 ]]; }
wait_for "the board's /healthz through nginx" proxy_healthy

submit() {
    local from=$1 player=$2 body=$3 forged=$4
    through_proxy "$from" -H 'Content-Type: application/octet-stream' -H "X-Forwarded-For: $forged" \
        --data-binary "@$body" "https://$name:$tls_port/api/v1/games?name=$player"
}
: >"$work/empty"

# A real game through TLS is kept and listed; the empty games after it are refused by the reader
# (422), each counted against its sender's rate.
expect "a game submitted through nginx" 201 "$(submit 127.0.0.2 Proxied "$game" 10.0.0.1)"
expect "the board's answer to GET /api/v1/board" 200 "$(through_proxy 127.0.0.1 "https://$name:$tls_port/api/v1/board")"
expect "the board lists it" 1 "$(python3 -c 'import json, sys; print(sum(e["name"] == "Proxied" for e in json.load(sys.stdin)["entries"]))' <"$work/body")"

# The client at 127.0.0.2 reaches its rate (3 a minute) whatever X-Forwarded-For it sends: nginx
# replaces the header with the address it saw, and the board counts that one.
expect "a second submission from 127.0.0.2" 422 "$(submit 127.0.0.2 Spam "$work/empty" 10.0.0.2)"
expect "a third from 127.0.0.2" 422 "$(submit 127.0.0.2 Spam "$work/empty" 10.0.0.3)"
expect "a fourth from 127.0.0.2, over its rate" 429 "$(submit 127.0.0.2 Spam "$work/empty" 10.0.0.4)"
# Another client of the same proxy still gets through: the proxy's own address is not the one
# counted.
expect "a submission from 127.0.0.3" 422 "$(submit 127.0.0.3 Spam "$work/empty" 127.0.0.2)"

if ((failures)); then
    exit 1
fi
echo "the board behind nginx: all checks passed"
