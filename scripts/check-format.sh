#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it with the repo's
# .clang-format, and names the lines. `clang-format -i FILE` mends it.
#   scripts/check-format.sh [TREE]
set -euo pipefail
tree="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$tree"
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'apps/*.cpp' 'apps/*.h' 'tests/*.cpp' 'tests/*.h' \
                                     'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files as formatted"
