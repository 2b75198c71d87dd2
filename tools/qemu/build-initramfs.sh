#!/usr/bin/env bash
# Builds the guest's initramfs: static busybox, the kernel modules the test disks need (in
# load order), the given executables with every shared library they load, the host's programs
# of guest-programs, with --udev udev's daemon and its storage rules (fetch-udev.sh; the guest
# starts it only where a check needs it), the helper's bus policy and an ordinary user, the
# host's drive database, the guest's /init and the command list it runs.
# Usage: build-initramfs.sh [--udev UDEV_DIR] KERNEL_DIR COMMANDS_FILE OUT.cpio.gz EXECUTABLE...
set -euo pipefail

udev_dir=
if [[ ${1:-} == --udev ]]; then
    udev_dir=${2:?}
    shift 2
fi
kernel_dir=${1:?usage: build-initramfs.sh [--udev UDEV_DIR] KERNEL_DIR COMMANDS_FILE OUT.cpio.gz EXECUTABLE...}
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
copy_libraries() {
    if ldd "$1" >/dev/null 2>&1; then
        for lib in $(ldd "$1" | grep -o '/[^ ]*'); do
            copy_with_path "$lib"
        done
    fi
}
for exe in "$@"; do
    cp -L "$exe" "$root/bin/$(basename "$exe")"
    chmod +x "$root/bin/$(basename "$exe")"
    # The build keeps debug information; in the guest it only makes the initramfs too large to
    # unpack in the guest's memory.
    strip --strip-debug "$root/bin/$(basename "$exe")"
    copy_libraries "$exe"
done
while read -r program; do
    [[ $program == /* ]] || continue
    [[ -x $program ]] || { echo "build-initramfs.sh: $program is not installed" >&2; exit 1; }
    copy_with_path "$program"
    copy_libraries "$program"
done < <(grep -v '^[[:space:]]*\(#\|$\)' "${KELVANE_QEMU_PROGRAMS:-$here/guest-programs}")
# The dynamic loader path the binaries were linked against is also an absolute path.
[[ -e $root/lib64 || ! -e /lib64 ]] || mkdir -p "$root/lib64"

# The system's drive database, so that the guest names drive attributes as the host does when
# it decodes what the guest recorded.
for database in /usr/share/smartmontools/drivedb.h /var/lib/smartmontools/drivedb/drivedb.h; do
    if [[ -f $database ]]; then copy_with_path "$database"; fi
done

# udevadm is also the daemon (by the name systemd-udevd); the storage rules fill the database
# that an ordinary user's programs read where they may not open the disks.
if [[ -n $udev_dir ]]; then
    install -m 0755 "$udev_dir/bin/udevadm" "$root/bin/udevadm"
    copy_libraries "$udev_dir/bin/udevadm"
    mkdir -p "$root/lib/systemd" "$root/lib/udev/rules.d"
    ln -s /bin/udevadm "$root/lib/systemd/systemd-udevd"
    cp "$udev_dir/lib/udev/rules.d/60-persistent-storage.rules" "$root/lib/udev/rules.d/"
fi

# The helper's bus policy where a system bus reads it, and the accounts the checks run as:
# root for the helper, an ordinary user for the agent.
install -D -m 0644 "$here/../../data/dbus/com.tessaro.KelvaneHelper.conf" \
    "$root/usr/share/dbus-1/system.d/com.tessaro.KelvaneHelper.conf"
printf 'root:x:0:0:root:/root:/bin/sh\nkvuser:x:1000:1000:Kelvane test user:/home/kvuser:/bin/sh\n' \
    >"$root/etc/passwd"
printf 'root:x:0:\nkvuser:x:1000:\n' >"$root/etc/group"
printf 'passwd: files\ngroup: files\n' >"$root/etc/nsswitch.conf"
echo 6b656c76616e65677565737430303031 >"$root/etc/machine-id"

install -m 0755 "$here/guest-init.sh" "$root/init"
grep -v '^[[:space:]]*\(#\|$\)' "$commands" >"$root/commands" || true

(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$output"
