#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds, and runs the whole test suite; then
# clang-tidy over the sources as built (a finding or a formatting slip fails the run at its end); then the
# concurrency tests again under ThreadSanitizer; then the whole suite again under AddressSanitizer
# + UBSan (clang), and every fuzz target for a short, bounded time on that same build.
# KELVANE_SKIP_TSAN=1 and KELVANE_SKIP_ASAN=1 skip those passes; KELVANE_FUZZ_SECONDS sets the time
# per fuzz target (20 by default, 0 skips the fuzzing). Each pass prints how long it took.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
[ -x "$here/tools/qemu/setup.sh" ] && bash "$here/tools/qemu/setup.sh" || true

# A formatting slip fails the run at its end, after the tests have had their say.
format_status=0
bash "$here/scripts/check-format.sh" "$here" || format_status=1

started=$SECONDS
bash "$here/scripts/build.sh" "$here/build" -DKELVANE_BUILD_BENCH=OFF
(cd "$here/build" && ctest --output-on-failure -j2 --timeout 300)
echo "test.sh: build and suite took $((SECONDS - started)) s"

# clang-tidy over src/ and apps/ as that build compiled them; a finding fails the run at its end.
started=$SECONDS
tidy_status=0
bash "$here/scripts/check-tidy.sh" "$here/build" "$here" || tidy_status=1
echo "test.sh: clang-tidy took $((SECONDS - started)) s"

if [ "${KELVANE_SKIP_TSAN:-0}" != 1 ]; then
  started=$SECONDS
  # Only the suites that hold the tests labelled "concurrency" (cmake/Warnings.cmake says which
  # they are) are built a second time.
  bash "$here/scripts/build.sh" "$here/build-tsan" -DKELVANE_SANITIZER=thread -DKELVANE_BUILD_BENCH=OFF \
    --target foundation_tests agent_tests drivedb_tests eventlog_tests driveaccess_tests dbus_tests desktop_dbus_tests
  (cd "$here/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest --output-on-failure -j2 --timeout 300 -L concurrency -LE qemu)
  echo "test.sh: ThreadSanitizer pass took $((SECONDS - started)) s"
fi

if [ "${KELVANE_SKIP_ASAN:-0}" != 1 ]; then
  # The whole suite but the QEMU guest, which boots a virtual machine for a minute of CPU.
  started=$SECONDS
  bash "$here/scripts/build-asan.sh" "$here/build-asan"
  # The agent that SIGTERM ends in the middle of its lookups exits with its threads still holding
  # memory, which the leak check would call a leak; it runs without the leak check, not without
  # the sanitizers.
  sigterm_test='AgentRunTest.SigtermEndsTheAgentWhileTheDriveQueueIsBusy'
  (cd "$here/build-asan" && ASAN_OPTIONS="detect_leaks=1" \
     UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
     ctest --output-on-failure -j2 --timeout 600 -LE qemu -E "$sigterm_test")
  (cd "$here/build-asan" && ASAN_OPTIONS="detect_leaks=0" \
     UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
     ctest --output-on-failure --timeout 600 -R "$sigterm_test" --no-tests=error)
  echo "test.sh: AddressSanitizer + UBSan pass took $((SECONDS - started)) s"
  if [ "${KELVANE_FUZZ_SECONDS:-20}" != 0 ]; then
    started=$SECONDS
    KELVANE_ASAN_BUILD="$here/build-asan" bash "$here/scripts/fuzz.sh" "${KELVANE_FUZZ_SECONDS:-20}"
    echo "test.sh: fuzzing took $((SECONDS - started)) s"
  fi
fi
if [ "$format_status" != 0 ]; then
  echo "test.sh: every test passed, but some files are not clang-formatted (see the start of this log);" \
       "scripts/check-format.sh names them" >&2
fi
if [ "$tidy_status" != 0 ]; then
  echo "test.sh: every test passed, but clang-tidy has findings (see its step above)" >&2
fi
[ "$format_status" = 0 ] && [ "$tidy_status" = 0 ]
