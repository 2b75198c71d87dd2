#!/usr/bin/env bash
# Configures and builds one build tree. Usage: build.sh BUILD_DIR [extra cmake arguments…]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift
# Let ccache share objects between clones of the tree (CI builds a fresh clone elsewhere).
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
# Arguments before "--target" go to cmake's configure step, the rest to its build step.
configure=() targets=()
while (($#)); do
  if [ "$1" = "--target" ]; then shift; targets=(--target "$@"); break; fi
  configure+=("$1"); shift
done
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_WERROR=ON "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
