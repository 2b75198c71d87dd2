#!/usr/bin/env bash
# Boots Debian's stock kernel under QEMU (TCG) with an AHCI SATA disk, an NVMe controller and a
# USB mass-storage disk, runs the guest commands in it, brings their output and the files they
# wrote back to the host, and runs the host checks over them.
#
#   guest-commands  one line per guest command:  BOOT NAME COMMAND...
#   host-checks     one line per host command:   NAME COMMAND...
#   guest-programs  programs the guest commands start themselves (build tree or host)
# The first word of a COMMAND is an executable of the build tree (found by name) or a busybox
# applet (guest) / a command on the PATH (host). Host checks see the guest's results in
# $QEMU_OUT: $QEMU_OUT/BOOT/NAME.log for every guest command and $QEMU_OUT/BOOT/out/ for the
# files the guest wrote under $OUT; $KELVANE_BUILD_DIR is the build tree.
#
# Boots: "main" (every disk healthy) and "critical" (the NVMe controller reports critical
# warning bit 2, reliability degraded). They run side by side.
#
# Every run writes into a folder of its own (default: a new one under DIR/qemu-runs/, named in
# the last line of the output), so runs started side by side from one build tree keep their
# results apart. --out DIR names the folder instead; it is emptied first.
#
# KELVANE_QEMU_PROGRAMS names another list than guest-programs (a benchmark ships a peer's
# program that way).
#
# Exit status: 0 all passed, 1 a failure, 77 skipped (no QEMU, no kernel to be had).
# Usage: run.sh --build-dir DIR [--out DIR] [--cache DIR] [--commands FILE] [--host-checks FILE]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=
out=
cache=${KELVANE_QEMU_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvane-qemu}
commands=$here/guest-commands
host_checks=$here/host-checks
boot_timeout=${KELVANE_QEMU_BOOT_TIMEOUT:-180}
while [[ $# -gt 0 ]]; do
    case $1 in
    --build-dir) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --commands) commands=$2; shift 2 ;;
    --host-checks) host_checks=$2; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[[ -n $build ]] || { echo "usage: run.sh --build-dir DIR [--out DIR] [--cache DIR]" >&2; exit 2; }
build=$(cd "$build" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
for tool in qemu-system-x86_64 timeout cpio gzip depmod modprobe sgdisk mkfs.vfat mke2fs base64; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool not installed (run tools/qemu/setup.sh)"
done
if [[ ! -x /bin/busybox ]] || ldd /bin/busybox >/dev/null 2>&1; then
    skip "a static /bin/busybox is needed (run tools/qemu/setup.sh)"
fi
kernel_dir=$("$here/fetch-kernel.sh" "$cache") || skip "Debian's kernel package cannot be had"
udev_dir=$("$here/fetch-udev.sh" "$cache") || skip "Debian's udev package cannot be had"

if [[ -n $out ]]; then
    rm -rf "$out"
    mkdir -p "$out"
else
    mkdir -p "$build/qemu-runs"
    out=$(mktemp -d "$build/qemu-runs/$(date -u +%Y%m%dT%H%M%S).XXXXXX")
fi
mkdir -p "$out/disks"
started=$SECONDS

# Every executable named first on a command line, found in the build tree.
resolve_executable() {
    find "$build" -type f -name "$1" -perm -u+x -not -path '*/CMakeFiles/*' -not -path "$build/qemu-runs/*" | head -n1
}
uncomment() { grep -v '^[[:space:]]*\(#\|$\)' "$1" || true; }
executables=()
while read -r _ _ first _; do
    path=$(resolve_executable "$first")
    [[ -n $path ]] && executables+=("$path")
done < <(uncomment "$commands")
# The build tree's programs the guest commands start themselves (build-initramfs.sh ships the
# host's programs of that list).
while read -r program; do
    [[ $program == /* ]] && continue
    path=$(resolve_executable "$program")
    [[ -n $path ]] || { echo "run.sh: $program (guest-programs) is not in the build tree" >&2; exit 1; }
    executables+=("$path")
done < <(uncomment "${KELVANE_QEMU_PROGRAMS:-$here/guest-programs}")
if [[ ${#executables[@]} -gt 0 ]]; then
    mapfile -t executables < <(printf '%s\n' "${executables[@]}" | sort -u)
fi

"$here/make-disks.sh" "$out/disks"
"$here/build-initramfs.sh" --udev "$udev_dir" "$kernel_dir" "$commands" "$out/initramfs.cpio.gz" "${executables[@]}"
echo "prepared in $((SECONDS - started)) s: kernel $(basename "$kernel_dir"), ${#executables[@]} executables"

boot() {  # name, then extra -device properties for the NVMe controller
    local name=$1 nvme_extra=$2 dir=$out/$1
    mkdir -p "$dir"
    for disk in sata nvme usb; do
        cp --sparse=always "$out/disks/$disk.img" "$dir/$disk.img"
    done
    timeout --kill-after=5 "$boot_timeout" qemu-system-x86_64 \
        -M q35 -m 512 -smp 1 -nodefaults -no-user-config -display none -no-reboot \
        -kernel "$kernel_dir/vmlinux" -initrd "$out/initramfs.cpio.gz" \
        -append "console=ttyS0 quiet panic=-1 kelvane.boot=$name" \
        -serial "file:$dir/console.log" -serial "file:$dir/results.log" \
        -drive "if=none,id=s0,file=$dir/sata.img,format=raw" \
        -device "ide-hd,drive=s0,bus=ide.0,model=KELVANE SATA HDD,serial=KVSATA0001,ver=KV01,rotation_rate=7200" \
        -drive "if=none,id=n0,file=$dir/nvme.img,format=raw" \
        -device "nvme,drive=n0,serial=KVNVME0001$nvme_extra" \
        -drive "if=none,id=u0,file=$dir/usb.img,format=raw" \
        -device qemu-xhci,id=xhci -device "usb-storage,bus=xhci.0,drive=u0,serial=KVUSB0001" \
        >"$dir/qemu.log" 2>&1 || true
    rm -f "$dir"/*.img
}

# Splits a boot's results into NAME.log per command and unpacks the archive into out/.
collect() {  # name → prints failures
    local dir=$out/$1 results=$out/$1/results.log
    if ! grep -q '^@@@ DONE' "$results" 2>/dev/null; then
        echo "boot $1 did not finish (see $dir/console.log, $dir/results.log)"
        return
    fi
    awk -v dir="$dir" '
        /^@@@ BEGIN / { file = dir "/" $3 ".log"; printf "" > file; next }
        /^@@@ END / { close(file); file = ""; next }
        file != "" { print >> file }' "$results"
    mkdir -p "$dir/out"
    sed -n '/^@@@ ARCHIVE BEGIN/,/^@@@ ARCHIVE END/p' "$results" | sed '1d;$d' |
        base64 -d | tar -C "$dir/out" -xf - || echo "boot $1: the guest's archive is damaged"
    grep '^@@@ END ' "$results" | grep -v ' rc=0$' | sed "s/^@@@ END /boot $1: guest command failed: /" || true
}

boots=$(uncomment "$commands" | awk '{print $1}' | sort -u)
pids=()
for name in $boots; do
    case $name in
    main) boot main "" & ;;
    critical) boot critical ",smart_critical_warning=4" & ;;
    *) echo "run.sh: unknown boot '$name' in $commands" >&2; exit 2 ;;
    esac
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
echo "booted in $((SECONDS - started)) s"

failures=()
for name in $boots; do
    while IFS= read -r line; do
        [[ -n $line ]] && failures+=("$line")
    done < <(collect "$name")
    echo "---- guest results of boot $name ($out/$name/results.log)"
    sed '/^@@@ ARCHIVE BEGIN/,/^@@@ ARCHIVE END/d' "$out/$name/results.log" 2>/dev/null || true
done

export QEMU_OUT=$out KELVANE_BUILD_DIR=$build
while read -r -a words; do
    name=${words[0]}
    path=$(resolve_executable "${words[1]}")
    echo "---- host check $name"
    if ! "${path:-${words[1]}}" "${words[@]:2}"; then
        failures+=("host check failed: $name")
    fi
done < <(uncomment "$host_checks")

rm -rf "$out/disks" "$out/initramfs.cpio.gz"  # the run's inputs; its results stay
echo "---- $((SECONDS - started)) s, results in $out"
if [[ ${#failures[@]} -gt 0 ]]; then
    printf 'FAIL: %s\n' "${failures[@]}"
    exit 1
fi
echo "PASS: every guest command and host check passed"
