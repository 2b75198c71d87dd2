#!/usr/bin/env bash
# Records what the drive read path produces, so a change meant to keep behaviour can be checked
# byte for byte: `kelvane-probe ata|nvme` on every recorded drive folder, and the agent's drive
# table and history files after fifteen virtual minutes on every fixture machine.
#
#   tools/drive-outputs/record.sh BUILD_DIR OUT_DIR
#   diff -r OUT_BEFORE OUT_AFTER          # no output: nothing changed
#
# Virtual time starts at the real time of the run, so every wall-clock stamp
# ("YYYY-MM-DD HH:MM:SS.CC") becomes "<time>" in what is recorded; everything else is kept byte
# for byte. The event log is left out: threads write it, in an order that differs between runs.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
out="$2"
probe="$build/apps/kelvane-probe/kelvane-probe"
agent="$build/apps/kelvane-agent/kelvane-agent"
rm -rf "$out" && mkdir -p "$out"
out="$(cd "$out" && pwd)"

for kind in ata nvme; do
  for dir in "$here"/fixtures/drives/"$kind"/*/; do
    name="$(basename "$dir")"
    (cd "$here" && "$probe" "$kind" "fixtures/drives/$kind/$name") \
      >"$out/probe-$kind-$name.json" 2>"$out/probe-$kind-$name.err"
    echo "exit $?" >>"$out/probe-$kind-$name.err"
  done
done

# A fixed place, so that paths in messages are the same from run to run.
work="/tmp/kelvane-drive-outputs.$(id -u)"
rm -rf "$work" && mkdir -p "$work"
for machine in "$here"/fixtures/machines/*.json; do
  name="$(basename "$machine" .json)"
  root="$work/$name"
  (cd "$here" && "$agent" --machine "fixtures/machines/$name.json" --root "$root" --virtual-time \
     --run-for 901 --dump-table "$work/$name-table.json") >"$out/agent-$name.out" 2>&1
  echo "exit $?" >>"$out/agent-$name.out"
  cp "$work/$name-table.json" "$out/agent-$name-table.json" 2>/dev/null
  (cd "$root" && find . -path '*/SMARTlog/*' -type f | sort) | while read -r f; do
    mkdir -p "$out/agent-$name-history/$(dirname "$f")"
    cp "$root/$f" "$out/agent-$name-history/$f"
  done
done
rm -rf "$work"

find "$out" -type f -print0 |
  xargs -0 sed -i -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2}/<time>/g'
