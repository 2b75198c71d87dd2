#!/usr/bin/env bash
# Makes the guest's disk images in OUT_DIR:
#   sata.img  64 MiB, GPT: partition 1 FAT "KVDATA", partition 2 ext4 "kvlinux"
#   nvme.img  32 MiB, blank (no partition table)
#   usb.img   16 MiB, MBR: partition 1 FAT "KVUSB"
# Usage: make-disks.sh OUT_DIR
set -euo pipefail

out=${1:?usage: make-disks.sh OUT_DIR}
mkdir -p "$out"
MiB=$((1024 * 1024))

# Formats the partition that starts at sector `start` (512-byte sectors) and spans `sectors`.
format_fat() {  # image start sectors label
    mkfs.vfat -F 16 --offset "$2" -n "$4" "$1" "$(($3 / 2))" >/dev/null 2>&1  # size in KiB blocks
}
format_ext4() {  # image start sectors label
    mke2fs -q -F -t ext4 -L "$4" -E offset=$(($2 * 512)) "$1" "$(($3 / 2))k" >/dev/null
}
partition_bounds() {  # image number → "start sectors"
    sgdisk -i "$2" "$1" | awk '/^First sector:/ {first=$3} /^Last sector:/ {last=$3}
        END {print first, last - first + 1}'
}

rm -f "$out/sata.img" "$out/nvme.img" "$out/usb.img"

truncate -s $((64 * MiB)) "$out/sata.img"
sgdisk -n 1:2048:+24M -t 1:0700 -c 1:"Kelvane data" \
    -n 2:0:0 -t 2:8300 -c 2:"Kelvane linux" "$out/sata.img" >/dev/null
read -r start sectors < <(partition_bounds "$out/sata.img" 1)
format_fat "$out/sata.img" "$start" "$sectors" KVDATA
read -r start sectors < <(partition_bounds "$out/sata.img" 2)
format_ext4 "$out/sata.img" "$start" "$sectors" kvlinux

truncate -s $((32 * MiB)) "$out/nvme.img"

truncate -s $((16 * MiB)) "$out/usb.img"
sgdisk -n 1:2048:0 -t 1:0700 "$out/usb.img" >/dev/null
read -r start sectors < <(partition_bounds "$out/usb.img" 1)
sgdisk -m 1 "$out/usb.img" >/dev/null  # GPT → plain MBR with the same partition
# sgdisk writes MBR type 0x07 for a basic-data partition; a FAT stick has 0x0C (FAT32, LBA).
printf '\x0c' | dd of="$out/usb.img" bs=1 seek=$((446 + 4)) conv=notrunc status=none
format_fat "$out/usb.img" "$start" "$sectors" KVUSB
