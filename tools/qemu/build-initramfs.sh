#!/usr/bin/env bash
# Builds the guest's initramfs: static busybox, the kernel modules the test disks need (in
# load order), the given executables with every shared library they load, the host's drive
# database, the guest's /init and the command list it runs.
# Usage: build-initramfs.sh KERNEL_DIR COMMANDS_FILE OUT.cpio.gz EXECUTABLE...
set -euo pipefail

kernel_dir=${1:?usage: build-initramfs.sh KERNEL_DIR COMMANDS_FILE OUT.cpio.gz EXECUTABLE...}
commands=${2:?}
output=${3:?}
shift 3
here=$(cd "$(dirname "$0")" && pwd)
version=$(basename "$(readlink -f "$kernel_dir")")
modroot=$kernel_dir/root

mapfile -t modules < <(grep -v '^[[:space:]]*\(#\|$\)' "$here/modules")

root=$(mktemp -d)
chmod 0755 "$root"  # the guest runs some checks as an ordinary user
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,tmp,run,mnt,out,lib/modules,etc}

cp /bin/busybox "$root/bin/busybox"
for applet in $("$root/bin/busybox" --list); do
    [[ -e $root/bin/$applet ]] || ln -s busybox "$root/bin/$applet"
done

# Modules in dependency order, each once; /modules.order lists them for /init.
: >"$root/modules.order"
for module in "${modules[@]}"; do
    modprobe -d "$modroot" -S "$version" --show-depends "$module" | while read -r verb path _; do
        [[ $verb == insmod ]] || continue
        name=$(basename "$path")
        target=$root/lib/modules/${name%.xz}
        target=${target%.zst}
        [[ -e $target ]] && continue
        case $path in
        *.xz) xz -dc "$path" >"$target" ;;
        *.zst) zstd -qdc "$path" >"$target" ;;
        *) cp "$path" "$target" ;;
        esac
        echo "${target#"$root"}" >>"$root/modules.order"
    done
done

# Executables and their shared libraries at the paths the dynamic loader looks in.
copy_with_path() {
    local file=$1
    mkdir -p "$root$(dirname "$file")"
    [[ -e $root$file ]] || cp -L "$file" "$root$file"
}
for exe in "$@"; do
    cp -L "$exe" "$root/bin/$(basename "$exe")"
    chmod +x "$root/bin/$(basename "$exe")"
    # The build keeps debug information; in the guest it only makes the initramfs too large to
    # unpack in the guest's memory.
    strip --strip-debug "$root/bin/$(basename "$exe")"
    if ldd "$exe" >/dev/null 2>&1; then
        for lib in $(ldd "$exe" | grep -o '/[^ ]*'); do
            copy_with_path "$lib"
        done
    fi
done
# The dynamic loader path the binaries were linked against is also an absolute path.
[[ -e $root/lib64 || ! -e /lib64 ]] || mkdir -p "$root/lib64"

# The system's drive database, so that the guest names drive attributes as the host does when
# it decodes what the guest recorded.
for database in /usr/share/smartmontools/drivedb.h /var/lib/smartmontools/drivedb/drivedb.h; do
    if [[ -f $database ]]; then copy_with_path "$database"; fi
done

install -m 0755 "$here/guest-init.sh" "$root/init"
grep -v '^[[:space:]]*\(#\|$\)' "$commands" >"$root/commands" || true

(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$output"
