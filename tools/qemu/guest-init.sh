#!/bin/sh
# /init of the test guest. Loads the disk drivers, waits for the three test disks, tells them
# apart by their sysfs paths, runs this boot's commands from /commands and sends everything
# back on the second serial port (/dev/ttyS1):
#   @@@ BEGIN name / command output / @@@ END name rc=N      for every command
#   @@@ ARCHIVE BEGIN / base64 of a tar of /out / @@@ ARCHIVE END
#   @@@ DONE
# Kernel messages stay on the first serial port.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
exec 3>/dev/ttyS1
stty -F /dev/ttyS1 raw -echo 2>/dev/null

boot=main
for word in $(cat /proc/cmdline); do
    case $word in kelvane.boot=*) boot=${word#kelvane.boot=} ;; esac
done
echo "@@@ BOOT $boot" >&3

for module in $(cat /modules.order); do
    case $module in
    */usb-storage.ko) insmod "$module" delay_use=0 ;;
    *) insmod "$module" ;;
    esac
done

# Disks appear asynchronously and in no fixed order: wait for all three, then classify.
SATA='' USB='' NVME=''
tries=0
while [ $tries -lt 200 ]; do
    for path in /sys/block/*; do
        name=${path##*/}
        resolved=$(readlink -f "$path")
        case $resolved in
        */ata[0-9]*/*) SATA=$name ;;
        */usb[0-9]*/*) USB=$name ;;
        */nvme/*) NVME=$name ;;
        esac
    done
    [ -n "$SATA" ] && [ -n "$USB" ] && [ -n "$NVME" ] && [ -e "/dev/$SATA" ] && [ -e "/dev/$USB" ] && break
    tries=$((tries + 1))
    sleep 0.05
done
NVME_CTRL=/dev/${NVME%n[0-9]*}
export SATA USB NVME NVME_CTRL OUT=/out HOME=/tmp GTEST_COLOR=no KELVANE_BOOT="$boot"
echo "@@@ DISKS SATA=$SATA USB=$USB NVME=$NVME NVME_CTRL=$NVME_CTRL" >&3

# The data partition of the SATA disk, mounted so that its mount point can be found.
mkdir -p /mnt/kvdata
mount -t vfat -o ro "/dev/${SATA}1" /mnt/kvdata 2>&3 || echo "@@@ NOTE mount failed" >&3

while read -r when name command; do
    [ "$when" = "$boot" ] || continue
    echo "@@@ BEGIN $name" >&3
    sh -c "$command" >&3 2>&3 </dev/null
    echo "@@@ END $name rc=$?" >&3
done </commands

echo "@@@ ARCHIVE BEGIN" >&3
tar -C /out -cf - . | base64 >&3
echo "@@@ ARCHIVE END" >&3
echo "@@@ DONE" >&3
sync
poweroff -f
