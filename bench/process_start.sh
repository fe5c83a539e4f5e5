#!/usr/bin/env bash
# Time of a new process of the command: `--version`, and one 10x10 image end to end.
# Prints the best and the median of N runs in milliseconds (wall clock).
#   bench/process_start.sh [BUILD_DIR] [N]
set -euo pipefail
build=${1:-build-tests}
runs=${2:-20}
cli="$build/cli/text-clarity-cli"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A 10x10 PNG written by hand: signature, IHDR, one stored zlib block, IEND.
python3 - "$scratch/tiny.png" <<'PY'
import struct, sys, zlib
w = h = 10
raw = b"".join(b"\0" + bytes((x * 25 + y * 7) % 256 for x in range(w * 3)) for y in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY

measure() {
  local label=$1; shift
  local times=()
  "$@" >/dev/null 2>&1 || true  # warm the page cache
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  best=$(echo "$sorted" | head -1)
  median=$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
  awk -v l="$label" -v b="$best" -v m="$median" 'BEGIN { printf "| %-28s | %8.1f | %8.1f |\n", l, b / 1000, m / 1000 }'
}

printf '| %-28s | %8s | %8s |\n' "process" "best ms" "median ms"
measure "--version" "$cli" --version
measure "10x10 PNG, pil bw" "$cli" -o "$scratch/out" "$scratch/tiny.png"
echo "shared libraries: $(ldd "$cli" | wc -l)"
