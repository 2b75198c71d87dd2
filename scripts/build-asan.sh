#!/usr/bin/env bash
# Builds the AddressSanitizer + UndefinedBehaviorSanitizer tree with clang: the whole project,
# instrumented, with the libFuzzer targets under fuzz/ in the same tree, so that one build
# serves both the sanitizer pass of the suite and the fuzzing. -O1 with line tables only: the
# tree compiles and links much faster than with full optimisation and debug information, and
# every report still names file and line.
# Warnings are errors here as in the GCC build: clang's -Wconversion family reaches further
# (integer promotions in shifts, for one), so this tree holds the shipped code to both compilers.
# Usage: build-asan.sh BUILD_DIR [--target TARGET…]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift
CC=clang CXX=clang++ bash "$here/scripts/build.sh" "$build" -DKELVANE_SANITIZER=address -DKELVANE_FUZZ=ON \
  -DKELVANE_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" "$@"
