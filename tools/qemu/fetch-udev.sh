#!/usr/bin/env bash
# Fetches Debian's udev package into CACHE_DIR and unpacks what the guest's device manager
# needs, without installing it on the host (where it would start a device manager of its own):
#   CACHE_DIR/udev/VERSION/bin/udevadm                            udevadm, also the daemon
#   CACHE_DIR/udev/VERSION/lib/udev/rules.d/60-persistent-storage.rules
# Prints the version directory; reuses what an earlier run unpacked for the same version.
# Usage: fetch-udev.sh CACHE_DIR
set -euo pipefail

cache=${1:?usage: fetch-udev.sh CACHE_DIR}
mkdir -p "$cache/udev"
cache=$(cd "$cache" && pwd)

candidate() { apt-cache policy udev 2>/dev/null | awk '$1 == "Candidate:" && $2 != "(none)" {print $2}'; }
version=$(candidate)
if [[ -z $version ]]; then
    apt-get update -qq >/dev/null 2>&1 || true  # apt lists may be missing on a fresh machine
    version=$(candidate)
fi
if [[ -z $version ]]; then
    # Offline: whatever an earlier run unpacked.
    for dir in "$cache"/udev/*/; do
        [[ -x $dir/bin/udevadm ]] && { echo "${dir%/}"; exit 0; }
    done
    echo "fetch-udev.sh: apt knows no udev package" >&2
    exit 1
fi
dir=$cache/udev/$version
if [[ -x $dir/bin/udevadm && -f $dir/lib/udev/rules.d/60-persistent-storage.rules ]]; then
    echo "$dir"
    exit 0
fi

work=$(mktemp -d "$cache/udev/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "udev=$version" >/dev/null 2>&1) || {
    echo "fetch-udev.sh: apt-get download udev=$version failed" >&2
    exit 1
}
dpkg-deb -x "$work"/udev_*.deb "$work/root"
mkdir -p "$work/keep/bin" "$work/keep/lib/udev/rules.d"
cp "$work/root/bin/udevadm" "$work/keep/bin/udevadm"
cp "$work/root/lib/udev/rules.d/60-persistent-storage.rules" "$work/keep/lib/udev/rules.d/"
rm -rf "$dir"
mv "$work/keep" "$dir"
echo "$dir"
