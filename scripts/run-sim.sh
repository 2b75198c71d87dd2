#!/usr/bin/env bash
# Installs what is needed, builds, and runs the agent for fifteen simulated minutes on a
# simulated laptop (an internal NVMe drive, two external drives and a disk image) whose external
# SSD is worn out and whose internal drive wears past the alert threshold during the run, then
# shows what it did: the notifications it raised, its status menu, the event log, the SMART
# history files and the drive table. KELVANE_DEMO_MACHINE picks another fixture.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" "$here/build" -DKELVANE_BUILD_BENCH=OFF >/dev/null

root="${KELVANE_DEMO_ROOT:-/tmp/kelvane-demo}"
rm -rf "$root"
machine="${KELVANE_DEMO_MACHINE:-$here/fixtures/machines/low-life.json}"
"$here/build/apps/kelvane-agent/kelvane-agent" --root "$root" --machine "$machine" --virtual-time \
  --run-for 901 --dump-table "$root/drive-table.json" --dump-menu "$root/menu.txt" \
  --dump-notifications "$root/notifications.txt"

echo "== Notifications raised (one per low drive at every five-minute pass; each replaces the last)"
cat "$root/notifications.txt"
echo; echo "== Status menu when the run ended"
cat "$root/menu.txt"
echo
echo "== Event log: $root/Users/Shared/Tessaro/Kelvane/Logs/kelvane.log"
cat "$root/Users/Shared/Tessaro/Kelvane/Logs/kelvane.log"
for f in "$root"/Users/Shared/Tessaro/*/SMARTlog/*.csv; do
  [ -e "$f" ] || continue
  echo; echo "== SMART history: $f"; cat "$f"
done
echo; echo "== Drive table: $root/drive-table.json"
cat "$root/drive-table.json"

# The desktop widget of the demo machine, drawn from the data file the agent wrote.
widget_png="$root/widget-large.png"
"$here/build/apps/kelvane-widget/kelvane-widget" render --family large \
  --data "$root/Users/Shared/Library/Group Containers/QX7T4D8821.com.tessaro.Kelvane/data.json" \
  --out "$widget_png" --scale 2
echo; echo "== Widget (large): $widget_png"
