#!/usr/bin/env bash
# test_bare_install.sh -- installs the Debian package into a fresh minimal Debian 12 that holds
# nothing else, plays it there against an X server of this machine (seen through its socket), and
# purges it: whatever the game needs, the package must bring. Run as root.
#   bash tools/test_bare_install.sh PACKAGE
set -euo pipefail
cd "$(dirname "$0")/.."
package=$(realpath "$1")
bash tools/install_deps.sh tools/bare_packages.txt tools/check_packages.txt

# The bare system is made once with debootstrap (no X, no GL, no fonts) and kept; every run
# installs into a new copy of it.
base=/var/cache/rockblast-tests/bookworm-minbase
if [[ ! -x $base/usr/bin/apt-get ]]; then
    mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    [[ -n $mirror ]] || mirror=$(awk '/^deb / { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
    [[ -n $mirror ]] || mirror=http://deb.debian.org/debian
    echo "bare install: making a minimal Debian 12 from $mirror"
    rm -rf "$base.new"
    mkdir -p "$(dirname "$base")"
    debootstrap --variant=minbase bookworm "$base.new" "$mirror" >"$(dirname "$base")/debootstrap.log" 2>&1 ||
        { tail -20 "$(dirname "$base")/debootstrap.log" >&2; exit 1; }
    mv "$base.new" "$base"
fi

root=$(mktemp -d /tmp/rockblast-bare.XXXXXX)
finish() {
    umount -R "$root/tmp/.X11-unix" "$root/dev" "$root/proc" 2>/dev/null || true
    rm -rf --one-file-system "$root"
}
trap finish EXIT
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
fi
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
# The X server runs out here; the game in there reaches it through its socket.
mkdir -p /tmp/.X11-unix "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
cp "$package" "$root/tmp/"
inside() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive "$@"
}

inside apt-get update -qq
inside apt-get install -y -qq "/tmp/$(basename "$package")" >/dev/null
echo "bare install: apt-get installed $(basename "$package") with what it depends on"
# The game as a player there starts it, on the display the check opens out here.
bash tools/play_check.sh chroot "$root" /bin/sh -c \
    'exec /usr/bin/env -i HOME=/root PATH=/usr/games:/usr/bin:/bin DISPLAY="$DISPLAY" rockblast'
# The board commands open libcurl only when used: it must be there, so the command reaches the
# network and finds nothing listening on this loopback port.
world=$(inside /usr/games/rockblast --world --board http://127.0.0.1:9 2>&1 || true)
if [[ "$world" != *"cannot be reached"* ]]; then
    echo "bare install: --world did not reach the network: $world" >&2
    exit 1
fi
echo "bare install: the board commands load their HTTP library"

files=$(dpkg-deb --fsys-tarfile "$package" | tar -t | sed 's|^\./|/|' | grep -v '/$')
inside apt-get purge -y -qq rockblast >/dev/null
left=$(for file in $files; do if [[ -e "$root$file" ]]; then echo "$file"; fi; done)
if [[ -n "$left" ]]; then
    echo "bare install: removal left behind: $left" >&2
    exit 1
fi
echo "bare install: installed on a bare Debian 12, played, and removed without a trace"
