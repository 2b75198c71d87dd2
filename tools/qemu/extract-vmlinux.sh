#!/usr/bin/env bash
# Writes the uncompressed ELF kernel held in a bzImage to standard output. The bzImage carries
# its payload as one compressed stream after the setup code; find the stream by its magic and
# keep the first candidate that decompresses to an ELF file.
# Usage: extract-vmlinux.sh VMLINUZ > vmlinux
set -euo pipefail

image=${1:?usage: extract-vmlinux.sh VMLINUZ}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

try_stream() {  # magic (grep -P pattern) and decompressor command
    local magic=$1
    shift
    local offset
    for offset in $(LC_ALL=C grep -obUaP "$magic" "$image" | cut -d: -f1); do
        tail -c +"$((offset + 1))" "$image" | "$@" >"$tmp" 2>/dev/null || true
        if [[ $(head -c4 "$tmp" | od -An -c | tr -d ' ') == '177ELF' ]]; then
            cat "$tmp"
            return 0
        fi
    done
    return 1
}

try_stream '\xFD7zXZ\x00' xz -dc ||
    try_stream '\x28\xB5\x2F\xFD' zstd -dc ||
    try_stream '\x1F\x8B\x08' gzip -dc || {
    echo "extract-vmlinux.sh: no ELF kernel found in $image" >&2
    exit 1
}
