#!/usr/bin/env bash
# Runs clang-tidy with the repo's .clang-tidy over every source file of src/ and apps/, as the
# build compiles it (BUILD_DIR/compile_commands.json). Fails on any finding.
#   scripts/check-tidy.sh BUILD_DIR [TREE]
set -euo pipefail
build="$(cd "$1" && pwd)"
tree="$(cd "${2:-$(dirname "$0")/..}" && pwd)"
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: no $build/compile_commands.json; build first" >&2; exit 2; }
# run-clang-tidy takes a regular expression over the files of the compilation database; the
# tree's own src/ and apps/ only, not the generated files in the build tree.
run-clang-tidy -quiet -j"$(nproc)" -p "$build" "^$tree/(src|apps)/"
