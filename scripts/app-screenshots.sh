#!/usr/bin/env bash
# Draws the main application's pictures for the README into docs/images/ without a display (Qt's
# offscreen platform): the agent on the default simulated computer on a private session bus, with
# four months of made-up history for its Samsung SSD (scripts/app-history.py) so that the chart
# and the forecast have something to show. Usage: app-screenshots.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
work="$(mktemp -d)"
agent_pid="" bus_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/bus")"
bus_pid="$(sed -n 2p "$work/bus")"

history="$work/root/Users/Shared/Tessaro/Kelvane Agent/SMARTlog"
mkdir -p "$history"
python3 "$here/scripts/app-history.py" "$history"
"$build/apps/kelvane-agent/kelvane-agent" --desktop dbus --root "$work/root" 2>"$work/agent.log" &
agent_pid=$!
for _ in $(seq 100); do
  "$build/apps/kelvane/kelvane" drives >/dev/null 2>&1 && break
  sleep 0.1
done

shoot() {  # NAME DISK TAB
  QT_QPA_PLATFORM=offscreen "$build/apps/kelvane-app/kelvane-app" --history-folder "$history" \
    --settings "$work/app.conf" --agent-defaults "$work/none.json" \
    --grab "$here/docs/images/app-$1.png" --select "$2" --tab "$3" 2> >(grep -v propagateSizeHints >&2)
  echo "docs/images/app-$1.png"
}
shoot main disk2 Overview
shoot hdd disk3 Attributes
shoot nvme disk0 Overview
shoot history disk2 History
