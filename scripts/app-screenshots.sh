#!/usr/bin/env bash
# Draws the main application's pictures for the README into docs/images/ without a display (Qt's
# offscreen platform): the agent on the default simulated computer on a private session bus, with
# four months of made-up history for its Samsung SSD (scripts/app-history.py) so that the chart
# and the forecast have something to show. The self-test page reads the drives' logs through the
# helper on a second private bus configured as the system bus, where a stand-in for polkit allows
# reading them and running self-tests: the HDD is shown with a short test running.
# Usage: app-screenshots.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
work="$(mktemp -d)"
agent_pid="" bus_pid="" helper_pid="" authority_pid="" system_bus_pid=""
cleanup() {
  for pid in "$agent_pid" "$helper_pid" "$authority_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$system_bus_pid" ] && kill "$system_bus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/bus")"
bus_pid="$(sed -n 2p "$work/bus")"

cat >"$work/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/> <allow send_type="method_call"/>
    <allow send_destination="*"/> <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/system.conf" --fork --print-address=1 --print-pid=1 >"$work/system-bus"
export DBUS_SYSTEM_BUS_ADDRESS="$(sed -n 1p "$work/system-bus")"
system_bus_pid="$(sed -n 2p "$work/system-bus")"
"$build/tests/helper/kelvane-test-authority" "$DBUS_SYSTEM_BUS_ADDRESS" com.tessaro.kelvane.read-smart \
  com.tessaro.kelvane.self-test &
authority_pid=$!
"$build/apps/kelvane-helper/kelvane-helper" --desktop dbus --root "$work/helper" 2>"$work/helper.log" &
helper_pid=$!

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
dbus-send --system --print-reply=literal --dest=com.tessaro.KelvaneHelper /com/tessaro/KelvaneHelper \
  com.tessaro.KelvaneHelper1.StartSelfTest string:disk3 byte:1 >/dev/null
sleep 20  # a fifth of the HDD's two-minute short test
shoot selftests disk3 Self-tests
shoot nvme-logs disk0 Self-tests
