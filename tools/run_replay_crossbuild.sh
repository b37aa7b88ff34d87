#!/usr/bin/env bash
# run_replay_crossbuild.sh -- the same games on every build: long scripted games recorded as
# replays by the Linux build, then verified with a state digest after every tick by the Linux
# build, by the 32-bit Windows build under Wine and by the web build under Node; the three lists
# of digests must be identical. Called by tools/run_tests.sh after the Windows and web phases,
# which build the verifiers. Arguments: the Linux build (default build/release), the Windows
# build (default build/windows/i686, or build/windows/x86_64 with Wine's 64-bit loader where this
# machine runs no 32-bit code, as in tools/run_windows_tests.sh) and the web build (default
# build/web); a build given as "-" is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/release}
windows=${2:-}
web=${3:-build/web}
out=build/replay-crossbuild
rm -rf "$out"
mkdir -p "$out/games"

"$linux/tests/replay/make_replays" "$out/games"

verifiers=(linux)
[[ "$windows" != - ]] && verifiers+=(windows)
[[ "$web" != - ]] && verifiers+=(web)
export WINEPREFIX=$PWD/$out/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ "$windows" != - ]]; then
    if /usr/lib/wine/wine --version >/dev/null 2>&1; then
        wine_loader=/usr/bin/wine
        windows=${windows:-build/windows/i686}
    else
        echo "This machine runs no 32-bit code: the 64-bit Windows build verifies instead."
        wine_loader=/usr/lib/wine/wine64
        windows=${windows:-build/windows/x86_64}
    fi
fi

trace() { # build-kind game
    case $1 in
    linux) "$linux/tools/verify/rockblast_verify" "$2" --trace ;;
    windows) "$wine_loader" "$windows/tools/verify/rockblast_verify.exe" "Z:$PWD/$2" --trace | tr -d '\r' ;;
    web) node "$web/tools/verify/rockblast_verify.js" "$2" --trace ;;
    esac
}

status=0
declare -A compared
for game in "$out"/games/*.rbr; do
    name=$(basename "$game" .rbr)
    for kind in "${verifiers[@]}"; do
        if ! trace "$kind" "$game" >"$out/$name.$kind.trace"; then
            echo "FAIL $name: the $kind build does not verify it: $(tail -n 1 "$out/$name.$kind.trace")"
            status=1
        fi
    done
    for kind in "${verifiers[@]}"; do
        [[ $kind == linux ]] && continue
        if cmp -s "$out/$name.linux.trace" "$out/$name.$kind.trace"; then
            ticks=$(($(wc -l <"$out/$name.$kind.trace") - 1))
            compared[$kind]=$((${compared[$kind]:-0} + ticks))
        else
            first=$(diff "$out/$name.linux.trace" "$out/$name.$kind.trace" | sed -n 2p)
            first=${first#< }
            echo "FAIL $name: the $kind build's state first differs after tick ${first%% *}"
            status=1
        fi
    done
done
for kind in "${verifiers[@]}"; do
    [[ $kind == linux ]] && continue
    echo "$kind build: ${compared[$kind]:-0} ticks compared digest for digest with the Linux build"
done

# The Windows program itself verifies from a console as the Linux one does.
if [[ "$windows" != - && -x "$windows/app/win32/rockblast.exe" ]]; then
    game=$(ls "$out"/games/*.rbr | head -n 1)
    expected=$("$linux/app/rockblast" --verify "$game")
    if got=$("$wine_loader" "$windows/app/win32/rockblast.exe" --verify "Z:$PWD/$game" | tr -d '\r') &&
        [[ "$got" == "$expected" ]]; then
        echo "rockblast.exe --verify: $got"
    else
        echo "FAIL rockblast.exe --verify said \"$got\", the Linux program \"$expected\""
        status=1
    fi
fi
exit $status
