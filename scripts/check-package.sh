#!/usr/bin/env bash
# Shows the Debian package on a fresh Debian 12: builds a throwaway root with
# debootstrap, installs the package there with apt as a person would, starts the
# program as an ordinary user with the command line of its menu entry on the demo under
# Xvfb (a screenshot), purges the package with the dependencies it brought and lists
# what is left. The root is deleted at the end.
#
# Usage, as root: scripts/check-package.sh [PACKAGE.deb]   (default: the newest in build/)
# Needs Debian's mirror (DEBIAN_MIRROR, DEBIAN_SECURITY_MIRROR) and about 2 GB under
# /tmp; downloads are kept in /tmp/orvanta-check-package-cache for the next run. The
# log and the screenshot go to check-package/ beside the package.
set -euo pipefail
cd "$(dirname "$0")/.."

deb=${1:-$(ls -t build/orvanta-sync_*.deb 2>/dev/null | head -n 1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "No package: build one with 'make package'." >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root: debootstrap and chroot need it." >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  echo "debootstrap is missing; scripts/setup-debian.sh installs it." >&2
  exit 1
fi
deb=$(realpath "$deb")
out="$(dirname "$deb")/check-package"
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
cache=/tmp/orvanta-check-package-cache
desktop_file=/usr/share/applications/example.orvanta.OrvantaSync.desktop
demo=/usr/share/orvanta-sync/demo
mkdir -p "$out" "$cache/debootstrap" "$cache/archives/partial"
log="$out/check-package.log"
: >"$log"
root=$(mktemp -d /tmp/orvanta-check-package.XXXXXX)
chmod 755 "$root" # the root's "/" for its users

mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -l "${mounts[i]}" 2>/dev/null || true
  done
  # never delete through a mount that is still there
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "Mounts remain under $root; it is left in place." >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT

step() { printf '== %s\n' "$*"; }
quiet() {
  if ! "$@" >>"$log" 2>&1; then
    echo "Failed: $*" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
# every file of the root but the kernel's, the user's home, caches and logs
list_files() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp -o -path ./home \
    -o -path ./var/cache -o -path ./var/lib/apt/lists -o -path ./var/log \) -prune -o -print) | sort
}

step "Debian 12 minimal root (debootstrap --variant=minbase bookworm)"
started=$SECONDS
# packages this machine downloaded already are taken as they are (apt checks them)
cp -aln /var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true
quiet debootstrap --variant=minbase --cache-dir="$cache/debootstrap" bookworm "$root" "$mirror"
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# no service starts inside the throwaway root
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
echo "   $(du -sxm "$root" | cut -f1) MB in $((SECONDS - started)) s"
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
mount --bind /dev "$root/dev" && mounts+=("$root/dev")
mount --bind "$cache/archives" "$root/var/cache/apt/archives" && mounts+=("$root/var/cache/apt/archives")

step "Updates, the tools of the check (xvfb, xauth) and a desktop user"
quiet in_root apt-get update
quiet in_root apt-get upgrade -y
# ca-certificates is on every installed Debian (apt recommends it) but not in minbase
quiet in_root apt-get install -y --no-install-recommends xvfb xauth ca-certificates
quiet in_root useradd -m -s /bin/sh taro
list_files >"$out/files-before.txt"
in_root dpkg-query -W -f '${Package}\n' | sort >"$out/packages-before.txt"

step "apt install ./$(basename "$deb")"
started=$SECONDS
cp "$deb" "$root/tmp/"
quiet in_root sh -c "cd /tmp && apt install -y ./$(basename "$deb")"
echo "   $(grep 'newly installed' "$log" | tail -n 1) ($((SECONDS - started)) s)"
echo "   installed: $(in_root dpkg-query -W -f '${Package} ${Version} ${Status}' orvanta-sync)"

step "Start from the menu entry's command line on the demo, as user taro, under Xvfb"
exec_line=$(sed -n 's/^Exec=//p' "$root$desktop_file")
command="${exec_line//%F/$demo/old.ttkproject $demo/new.ttkproject} --screenshot /home/taro/screenshot.png"
echo "   Exec=$exec_line -> $command"
uid=$(awk -F: '$1 == "taro" { print $3 ":" $4 }' "$root/etc/passwd")
started=$SECONDS
status=0
timeout 300 chroot --userspec="$uid" "$root" env -i PATH=/usr/bin:/bin HOME=/home/taro USER=taro LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1600x1100x24" sh -c "$command" >>"$log" 2>&1 || status=$?
if [ ! -s "$root/home/taro/screenshot.png" ]; then
  echo "No screenshot: the program did not start (status $status)." >&2
  tail -n 20 "$log" >&2
  exit 1
fi
cp "$root/home/taro/screenshot.png" "$out/screenshot.png"
echo "   ended with status $status after $((SECONDS - started)) s; screenshot: $out/screenshot.png"
settings=/home/taro/.config/orvanta-sync/orvanta_sync.ini
if [ -f "$root$settings" ]; then
  echo "   settings saved in $settings ($(wc -l <"$root$settings") lines)"
else
  echo "   no settings file in $settings" >&2
  exit 1
fi

step "apt purge orvanta-sync; apt autoremove --purge"
quiet in_root apt purge -y orvanta-sync
echo "   $(grep 'newly installed' "$log" | tail -n 1)"
quiet in_root apt autoremove --purge -y
echo "   $(grep 'newly installed' "$log" | tail -n 1)"
list_files >"$out/files-after.txt"
in_root dpkg-query -W -f '${Package}\n' | sort >"$out/packages-after.txt"
kept=$(comm -13 "$out/packages-before.txt" "$out/packages-after.txt" | tr '\n' ' ')
echo "   packages added and still there: ${kept:-none}"
named=$(grep -i orvanta "$out/files-after.txt" || true)
echo "   files named orvanta outside the user's home: ${named:-none}"
# new files no installed package owns (dpkg's own records aside), counted by folder
sed 's/^/./' "$root"/var/lib/dpkg/info/*.list | sort -u >"$out/owned.txt"
comm -13 "$out/files-before.txt" "$out/files-after.txt" | comm -23 - "$out/owned.txt" | grep -v '^\./var/lib/dpkg/info/' >"$out/left.txt" || true
if [ ! -s "$out/left.txt" ]; then
  echo "   other new files left: none"
else
  echo "   other new files left ($(wc -l <"$out/left.txt"), by folder; list in $out/left.txt):"
  sed 's/^\.//' "$out/left.txt" | while read -r path; do
    if [ -d "$root$path" ]; then echo "$path"; else dirname "$path"; fi
  done | sort | uniq -c | awk '{ printf "     %s (%d)\n", $2, $1 }'
fi
echo "   in the user's home, as Debian leaves it: $(cd "$root/home/taro" && find .config/orvanta-sync -type f | tr '\n' ' ')"
echo "Log: $log"
