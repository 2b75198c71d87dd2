#!/usr/bin/env bash
# Fails on an #include between modules of src/ that src/layers.txt does not allow (one that
# points up or sideways). Programs under apps/ may include every module.
#   scripts/check-layering.sh [TREE]
set -euo pipefail
tree="$(cd "${1:-$(dirname "$0")/..}" && pwd)"

declare -A uses  # module → the modules it names as its base
modules=()
while IFS= read -r line; do
  line="${line%%#*}"
  [[ "$line" == *:* ]] || continue
  module="${line%%:*}"
  modules+=("$module")
  uses[$module]="${line#*:}"
done <"$tree/src/layers.txt"

# Everything a module may include: what it builds on, and what that builds on.
declare -A allowed
reach() {
  local module="$1" base
  for base in ${uses[$module]}; do
    if [[ " ${allowed[$2]} " != *" $base "* ]]; then
      allowed[$2]+=" $base"
      reach "$base" "$2"
    fi
  done
}
for module in "${modules[@]}"; do allowed[$module]=""; reach "$module" "$module"; done

# The module a path below src/ belongs to: the longest listed folder that holds it.
module_of() {
  local path="$1" best="" m
  for m in "${modules[@]}"; do
    if [[ "$path" == "$m/"* && ${#m} -gt ${#best} ]]; then best="$m"; fi
  done
  printf '%s' "$best"
}

status=0
while IFS= read -r -d '' file; do
  rel="${file#"$tree"/}"
  from="apps"
  if [[ "$rel" == src/* ]]; then
    from="$(module_of "${rel#src/}")"
    if [ -z "$from" ]; then
      echo "$rel: its folder is not a module listed in src/layers.txt" >&2
      status=1
      continue
    fi
  fi
  while IFS=: read -r lineno target; do
    to="$(module_of "$target")"
    # The program's own headers and system headers name no module.
    if [ -z "$to" ] || [ "$to" = "$from" ] || [ "$from" = apps ]; then continue; fi
    if [[ " ${allowed[$from]} " != *" $to "* ]]; then
      echo "$rel:$lineno: $from includes \"$target\" of $to, which src/layers.txt does not put below it" >&2
      status=1
    fi
  done < <(grep -no '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$file" |
    sed -E 's/^([0-9]+):.*"([^"]*)"/\1:\2/')
done < <(find "$tree/src" "$tree/apps" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if ((status == 0)); then echo "layering: every include points down"; fi
exit $status
