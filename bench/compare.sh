#!/usr/bin/env bash
# Kelvane side by side with the peer users compare it with (smartmontools' smartctl and smartd,
# Debian's `smartmontools` package), as whole processes, in one run:
#
#   bench/compare.sh [BUILD_DIR] [PAIRS]        # defaults: build, 21
#
# Each row runs Kelvane's command and the peer's in turn, PAIRS times each after one warm-up,
# and prints the median CPU time (user + system, the kernel's own accounting of the finished
# process) and peak resident memory of each, and the median of the pairwise CPU ratios. CPU time,
# not wall time, so that a machine busy with other work still gives fair figures. Both sides read
# the same drivedb.h. The idle row starts the agent on the simulated computer and smartd with no
# drives to watch, waits 20 s, then reads each one's resident memory and threads and counts its
# wake-ups (context switches of all its threads) over the next 10 s. Takes about a minute.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
pairs="${2:-21}"
for tool in smartctl smartd python3; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is needed (apt-get install smartmontools python3)" >&2; exit 2; }
done
[ -x "$build/apps/kelvane-probe/kelvane-probe" ] || { echo "compare.sh: no kelvane-probe in $build (bash scripts/build.sh $build)" >&2; exit 2; }
exec python3 "$here/bench/whole_process.py" "$build" "$pairs"
