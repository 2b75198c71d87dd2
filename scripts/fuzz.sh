#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) in the sanitizer tree (build-asan/,
# or KELVANE_ASAN_BUILD) and runs each for SECONDS (default 60), seeded from the fixtures and the
# system's drivedb.h.
# Usage: fuzz.sh [SECONDS] [TARGET…]
# What a run finds stays in BUILD/fuzz-corpus/TARGET/; a crash is saved as
# BUILD/fuzz-crashes/TARGET-crash-…, its path is printed, and the script ends with status 1 after
# every target ran. A one-line summary per target: executions, seconds, crashes.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
all=(fuzz_drivedb fuzz_ata_drive fuzz_nvme_drive fuzz_typed_json fuzz_fixture fuzz_widget_file
     fuzz_bus_message fuzz_database_download)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
build="${KELVANE_ASAN_BUILD:-$here/build-asan}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build-asan.sh" "$build" --target "${targets[@]}"

# Seeds: each recorded drive as one input of the shape its target cuts up, fixtures and JSON files
# as they are, and the drive databases.
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
for target in "${all[@]}"; do mkdir -p "$seeds/$target"; done
mkdir -p "$build/fuzz-crashes"
piece() { # FILE BYTES: the file padded or cut to BYTES
  if [ -f "$1" ]; then head -c "$2" "$1"; fi
  local have=0
  [ -f "$1" ] && have=$(stat -c %s "$1")
  [ "$have" -lt "$2" ] && head -c $(($2 - have)) /dev/zero
  return 0
}
for drive in "$here"/fixtures/drives/ata/*/; do
  name=$(basename "$drive")
  for f in identify.bin smart-data.bin smart-thresholds.bin log-00.bin log-01.bin log-06.bin; do
    piece "$drive/$f" 512
  done >"$seeds/fuzz_ata_drive/$name"
done
for drive in "$here"/fixtures/drives/nvme/*/; do
  name=$(basename "$drive")
  { piece "$drive/identify.bin" 4096; piece "$drive/health.bin" 512; piece "$drive/log-03.bin" 512
    [ -f "$drive/log-01.bin" ] && cat "$drive/log-01.bin"; true; } >"$seeds/fuzz_nvme_drive/$name"
done
cp "$here"/fixtures/drivedb/*.h "$seeds/fuzz_drivedb/"
[ -f /usr/share/smartmontools/drivedb.h ] && cp /usr/share/smartmontools/drivedb.h "$seeds/fuzz_drivedb/real-drivedb.h"
cp "$here"/fixtures/machines/*.json "$seeds/fuzz_fixture/"
n=0
for f in "$here"/fixtures/machines/*.json "$here"/fixtures/drives/*/*/*.json; do
  cp "$f" "$seeds/fuzz_typed_json/$((n++))-$(basename "$f")"
done

# The widget's data file is the drive table the agent writes: made by a short simulated run.
agent="$here/build/apps/kelvane-agent/kelvane-agent"
if [ -x "$agent" ]; then
  for machine in "$here"/fixtures/machines/*.json; do
    root=$(mktemp -d)
    "$agent" --root "$root" --virtual-time --run-for 1 --machine "$machine" >/dev/null 2>&1 || true
    find "$root" -name data.json -exec cp {} "$seeds/fuzz_widget_file/$(basename "$machine")" \;
    rm -rf "$root"
  done
fi
echo '{"disk0": {"Drive BSD": "disk0", "Drive LifeRemaining": 97}}' >"$seeds/fuzz_widget_file/minimal.json"
cp "$here"/fixtures/widget/*.json "$seeds/fuzz_widget_file/"

# Bus messages: a signature, a zero byte, then the contents (see fuzz/fuzz_bus_message.cpp).
printf 'a{sv}\0\002\001k\001s\003abc\001n\001i\005\000\000\000' >"$seeds/fuzz_bus_message/dictionary"
printf 'av\0\003\001y\007\005a{sv}\000\002av\001\001b\001' >"$seeds/fuzz_bus_message/nested"
printf 'sa{sv}\0\004name\001\001x\001d\001\002\003\004\005\006\007\010' >"$seeds/fuzz_bus_message/call"
printf 'a{iv}(i)ah\0' >"$seeds/fuzz_bus_message/refused"

# Download answers: status, Content-Type, Content-Disposition, body, then the history page's
# status, Content-Type and body, cut at zero bytes (see fuzz/fuzz_database_download.cpp).
history='<html><li>git-svn-id: <a href="https://svn.code.sf.net/p/smartmontools/code/trunk@5700">r</a> <relative-time datetime="2024-09-01T10:00:00Z"></li></html>'
for db in "$here"/fixtures/drivedb/*.h; do
  { printf '200\0text/plain; charset=utf-8\0attachment; filename="drivedb.h"\0'; cat "$db"
    printf '\0200\0text/html\0%s' "$history"; } >"$seeds/fuzz_database_download/$(basename "$db")"
done
printf '404\0text/html\0\0<html>not here</html>\0' >"$seeds/fuzz_database_download/not-found"

status=0
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  log="$build/$target.log"
  # -timeout: one input may take at most 10 s (a drive database with hostile patterns is slow,
  # never endless). Inputs may grow to the largest seed (the real drivedb.h for the database).
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$target-" "$corpus" "$seeds/$target" >"$log" 2>&1; then
    status=1
    tail -n 60 "$log"
    for found in "$build/fuzz-crashes/$target-"*; do
      [ -e "$found" ] && echo "fuzz: $target failed; reproducer: $found (run: $build/fuzz/$target $found)"
    done
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  time=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  crashes=$(ls "$build/fuzz-crashes" | grep -c "^$target-" || true)
  echo "fuzz: $target: $runs executions in ${seconds} s ($time per second), crash files: $crashes"
done
exit $status
