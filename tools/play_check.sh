#!/usr/bin/env bash
# play_check.sh -- plays the game once as a new user would, on a private Xvfb: starts the given
# command (default: bash tools/play.sh), answers the start-up question No with Escape, sees the
# title screen, quits with Esc held until the game has gone and expects status 0. Installs its own tools first
# (tools/check_packages.txt), so on a fresh machine the command checked still does its own set-up.
#   bash tools/play_check.sh [COMMAND...]
set -euo pipefail
cd "$(dirname "$0")/.."
(($#)) || set -- bash tools/play.sh
bash tools/install_deps.sh tools/check_packages.txt

work=$(mktemp -d)
server=""
game=""
finish() {
    [[ -n "$game" ]] && kill "$game" 2>/dev/null
    [[ -n "$server" ]] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "play check: $*" >&2
    [[ -s "$work/game.log" ]] && tail -20 "$work/game.log" >&2
    exit 1
}

# Every ceiling below is multiplied by the tests' slow factor: a slow machine waits longer, and
# nothing is judged by how long it took.
slow=${ROCKBLAST_SLOW_FACTOR:-1}
scaled() { awk -v s="$1" -v f="$slow" 'BEGIN { v = s * f; print (v < s ? s : int(v)) }'; }

# Xvfb picks a free display itself and writes its number once it listens.
exec {displayFd}<> <(:)
Xvfb -displayfd "$displayFd" -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log" &
server=$!
read -r -t "$(scaled 20)" -u "$displayFd" number || fail "Xvfb did not start"
export DISPLAY=:$number

# The first top-level window with this exact title, waiting up to $2 seconds (scaled). SDL names
# its windows in UTF-8 only, which xwininfo reads and xdotool's search does not.
find_window() {
    local tries=$(($(scaled "$2") * 10)) id
    for ((i = 0; i < tries; ++i)); do
        id=$(xwininfo -root -children 2>/dev/null | grep -F " \"$1\": " | awk '{ print $1; exit }')
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# A key pressed and let go in the window, for a box: it reads every key event.
press() {
    xdotool windowfocus --sync "$1" keydown "$2" keyup "$2"
}
# Pixels of the window's rectangle x y w h that are not black, from a dump of the window.
lit_pixels() {
    xwd -silent -id "$1" >"$work/shot.xwd" || return 1
    local field
    field() { od -An -tu4 --endian=big -j "$1" -N 4 "$work/shot.xwd" | tr -d ' '; }
    local header width bitsPerPixel bytesPerLine colours
    header=$(field 0) bitsPerPixel=$(field 44) bytesPerLine=$(field 48) colours=$(field 76)
    ((bitsPerPixel == 32)) || return 1
    local start=$((header + colours * 12)) total=0 row
    for ((row = $3; row < $3 + $5; ++row)); do
        total=$((total + $(od -An -v -tu4 -j $((start + row * bytesPerLine + $2 * 4)) -N $(($4 * 4)) \
            "$work/shot.xwd" | tr -s ' ' '\n' | awk '$1 % 16777216 != 0 { n++ } END { print n + 0 }')))
    done
    echo "$total"
}

# The program, with its output kept for the report of a failure.
"$@" >"$work/game.log" 2>&1 &
game=$!

# A first build may take a while before the question appears.
box=$(find_window "Start FullScreen?" 1200) || fail "no start-up question"
echo "play check: the question is on the screen"
press "$box" Escape
window=$(find_window ROCKBLAST 20) || fail "no game window after answering No"

# "ROCKBLAST" in its letters at the top of the title screen lights about 500 pixels.
seen=0
for ((i = 0; i < $(scaled 10) * 5; ++i)); do
    seen=$(lit_pixels "$window" 230 70 176 25) || seen=0
    ((seen > 300)) && break
    sleep 0.2
done
((seen > 300)) || fail "no title screen (only $seen pixels lit where the title stands)"
echo "play check: the title screen shows ($seen pixels of the title lit)"

# The game reads its keys once a tick, so Esc is held until the game has gone: a press that came
# and went within one slow frame would never be seen.
xdotool windowfocus --sync "$window" keydown Escape
for ((i = 0; i < $(scaled 10) * 10; ++i)); do
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
done
xdotool keyup Escape
kill -0 "$game" 2>/dev/null && fail "the game still runs $(scaled 10) s after Esc"
status=0
wait "$game" || status=$?
game=""
((status == 0)) || fail "the game ended with status $status"
echo "play check: Esc ended the game with status 0"
