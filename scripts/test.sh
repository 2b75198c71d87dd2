#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite, then the concurrency tests
# again under ThreadSanitizer. Set KELVANE_SKIP_TSAN=1 to skip the second pass.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
[ -x "$here/tools/qemu/setup.sh" ] && bash "$here/tools/qemu/setup.sh" || true

bash "$here/scripts/build.sh" "$here/build" -DKELVANE_BUILD_BENCH=OFF
(cd "$here/build" && ctest --output-on-failure -j2 --timeout 300)

if [ "${KELVANE_SKIP_TSAN:-0}" != 1 ]; then
  # Only the suites that hold the concurrency tests are built a second time.
  bash "$here/scripts/build.sh" "$here/build-tsan" -DKELVANE_SANITIZER=thread -DKELVANE_BUILD_BENCH=OFF \
    --target foundation_tests agent_tests drivedb_tests eventlog_tests driveaccess_tests dbus_tests desktop_dbus_tests
  (cd "$here/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest --output-on-failure -j2 --timeout 300 -LE qemu -R 'Concurren|Race|Thread|Dispatch|VirtualClock|EventLog|BusConnection|ValueOnBus|IconPulse|DesktopOnBus')
fi
