#!/usr/bin/env bash
# Installs what the QEMU guest test (tools/qemu/run.sh) needs on a Debian 12 host: the emulator,
# a static busybox for the guest's userland, cpio for the initramfs, kmod for depmod/modprobe
# on the kernel package, gdisk, dosfstools and e2fsprogs to partition and format the test disks.
# Does nothing when everything is there already. Needs root to install (CI runs as root).
set -euo pipefail

packages=(qemu-system-x86 busybox-static cpio kmod gdisk dosfstools e2fsprogs xz-utils)
tools=(qemu-system-x86_64 cpio depmod modprobe sgdisk mkfs.vfat mke2fs xz)

missing=0
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || missing=1
done
# The guest needs the static busybox; ldd fails on a static executable.
if [[ ! -x /bin/busybox ]] || ldd /bin/busybox >/dev/null 2>&1; then
    missing=1
fi
if [[ $missing -eq 0 ]]; then
    echo "setup.sh: all QEMU test tools present"
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "setup.sh: need root to install: ${packages[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
echo "setup.sh: installed ${packages[*]}"
