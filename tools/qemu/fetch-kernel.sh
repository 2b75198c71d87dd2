#!/usr/bin/env bash
# Fetches Debian's current stock kernel package into CACHE_DIR and prepares it for booting:
#   CACHE_DIR/kernel/VERSION/vmlinux            the uncompressed kernel (PVH entry: boots fastest)
#   CACHE_DIR/kernel/VERSION/root/lib/modules/  the modules listed in tools/qemu/modules with
#                                               their dependencies, and modules.dep
#   CACHE_DIR/kernel/current                    symlink to the version last prepared
# Prints the version directory. Reuses what an earlier run prepared for the same module list.
# Usage: fetch-kernel.sh CACHE_DIR
set -euo pipefail

cache=${1:?usage: fetch-kernel.sh CACHE_DIR}
here=$(cd "$(dirname "$0")" && pwd)
module_list=$(grep -v '^[[:space:]]*\(#\|$\)' "$here/modules")
mkdir -p "$cache/kernel"
cache=$(cd "$cache" && pwd)

# The meta package names the versioned image package, e.g. linux-image-6.1.0-58-amd64.
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1 || true)
if [[ -z $package ]]; then
    # apt lists may be missing on a fresh machine.
    apt-get update -qq >/dev/null 2>&1 || true
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1 || true)
fi
if [[ -z $package ]]; then
    # Offline: fall back to whatever an earlier run prepared.
    if [[ -e $cache/kernel/current/vmlinux ]]; then
        readlink -f "$cache/kernel/current"
        exit 0
    fi
    echo "fetch-kernel.sh: cannot resolve linux-image-amd64 through apt" >&2
    exit 1
fi
version=${package#linux-image-}
dir=$cache/kernel/$version
if [[ -e $dir/vmlinux && -e $dir/root/lib/modules/$version/modules.dep &&
    "$(cat "$dir/modules.list" 2>/dev/null)" == "$module_list" ]]; then
    ln -sfn "$version" "$cache/kernel/current"
    echo "$dir"
    exit 0
fi

work=$(mktemp -d "$cache/kernel/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "$package" >/dev/null 2>&1) || {
    echo "fetch-kernel.sh: apt-get download $package failed" >&2
    exit 1
}
mkdir -p "$work/root"
dpkg-deb -x "$work"/"$package"_*.deb "$work/root"
# The package ships no modules.dep; modprobe needs one to list dependencies.
depmod -b "$work/root" "$version"
"$here/extract-vmlinux.sh" "$work/root/boot/vmlinuz-$version" >"$work/vmlinux"
# Only the uncompressed kernel and the modules the guest loads are needed later (the whole
# tree is some 400 MB); modules.dep still describes every module.
keep=$(for module in $module_list; do
    modprobe -d "$work/root" -S "$version" --show-depends "$module" | awk '$1 == "insmod" {print $2}'
done | sort -u)
find "$work/root/lib/modules/$version" -name '*.ko*' | sort | comm -23 - <(echo "$keep") | xargs -r rm -f
echo "$module_list" >"$work/modules.list"
rm -rf "$work/root/boot" "$work/root/usr"
rm -f "$work"/*.deb
rm -rf "$dir"
mv "$work" "$dir"
trap - EXIT
ln -sfn "$version" "$cache/kernel/current"
echo "$dir"
