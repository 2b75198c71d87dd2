#!/usr/bin/env bash
# One SATA and one NVMe drive read in the QEMU guest (the kernel's real AHCI and NVMe drivers),
# Kelvane's probe side by side with smartmontools' `smartctl -a`, as whole processes:
#
#   bench/compare-qemu.sh [BUILD_DIR] [RUNS]        # defaults: build, 21
#
# The guest (tools/qemu/run.sh, with smartctl shipped beside the build's programs) runs each
# command RUNS times in a row under busybox's `time`, after one untimed warm-up, for three
# alternating rounds; a round's time divided by RUNS is one read. The guest has one CPU and runs
# nothing else, so its wall time is the read's cost; its kernel counts CPU time in ticks, too
# coarse for reads this short, which is shown beside it. It prints each side's median per read
# and the median of the per-round ratios of wall time. The guest is emulated (TCG), so the
# times are many times the host's; the ratio is the figure. Takes about
# two minutes of CPU; one QEMU run at a time on a shared machine.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
runs="${2:-21}"
[ -x /usr/sbin/smartctl ] || { echo "compare-qemu.sh: smartctl is needed (apt-get install smartmontools)" >&2; exit 2; }
[ -x "$build/apps/kelvane-probe/kelvane-probe" ] || { echo "compare-qemu.sh: no kelvane-probe in $build" >&2; exit 2; }
work="$(mktemp -d)"
[ -n "${KELVANE_KEEP_BENCH:-}" ] || trap 'rm -rf "$work"' EXIT

{ cat "$here/tools/qemu/guest-programs"; echo kelvane-probe; echo /usr/sbin/smartctl; } >"$work/programs"
: >"$work/host-checks"
# NAME ROUND SIDE COMMAND: a warm-up, then RUNS timed runs.
timed() {
  local name=$1 command=$2
  echo "main ${name} time sh -c '$command >/dev/null 2>&1; i=0; while [ \$i -lt $runs ]; do $command >/dev/null 2>&1; i=\$((i+1)); done'"
}
{
# Both sides read their drives for real (a side that cannot fails the run here).
echo 'main check_kelvane kelvane-probe ata /dev/$SATA'
echo 'main check_smartctl /usr/sbin/smartctl -a /dev/$SATA'
for round in 1 2 3; do
  timed "sata_kelvane_$round" 'kelvane-probe ata /dev/$SATA'
  timed "sata_smartctl_$round" '/usr/sbin/smartctl -a /dev/$SATA'
  timed "nvme_kelvane_$round" 'kelvane-probe nvme $NVME_CTRL'
  timed "nvme_smartctl_$round" '/usr/sbin/smartctl -a $NVME_CTRL'
done
} >"$work/commands"

KELVANE_QEMU_PROGRAMS="$work/programs" bash "$here/tools/qemu/run.sh" --build-dir "$build" --out "$work/out" \
  --commands "$work/commands" --host-checks "$work/host-checks" >"$work/run.log" 2>&1 || {
  echo "compare-qemu.sh: the guest run failed:" >&2
  tail -20 "$work/run.log" >&2
  exit 1
}
python3 - "$work/out/main" "$runs" <<'PY' || { sed -n '/time sh/,+4p' "$work/out/main/results.log" >&2; exit 1; }
import re, statistics, sys
folder, runs = sys.argv[1], int(sys.argv[2])

def seconds(text, field):
    match = re.search(rf"^{field}\s+(?:(\d+)m\s*)?([\d.]+)s", text, re.M)
    if not match:
        sys.exit(f"compare-qemu.sh: no '{field}' time in the guest's log")
    return int(match.group(1) or 0) * 60 + float(match.group(2))

def per_read_ms(name):
    text = open(f"{folder}/{name}.log").read()
    return seconds(text, "real") * 1000 / runs, (seconds(text, "user") + seconds(text, "sys")) * 1000 / runs

print(f"one drive read in the QEMU guest, per read (median of 3 rounds of {runs}; wall time in the idle "
      "one-CPU guest, CPU time as its kernel counts it in ticks):")
for drive, what in (("sata", "SATA (kelvane-probe ata / smartctl -a)"), ("nvme", "NVMe (kelvane-probe nvme / smartctl -a)")):
    ours = [per_read_ms(f"{drive}_kelvane_{r}") for r in (1, 2, 3)]
    peer = [per_read_ms(f"{drive}_smartctl_{r}") for r in (1, 2, 3)]
    ratio = statistics.median(o[0] / p[0] for o, p in zip(ours, peer))
    print(f"  {what}: {statistics.median(o[0] for o in ours):.1f} ms vs {statistics.median(p[0] for p in peer):.1f} ms"
          f" wall, {statistics.median(o[1] for o in ours):.1f} ms vs {statistics.median(p[1] for p in peer):.1f} ms CPU;"
          f" ratio {ratio:.2f}x  (goal <= 1.0x)")
PY
