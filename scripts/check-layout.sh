#!/usr/bin/env bash
# The README's layout section lists every source folder of the project; this compares that
# tree with the folders on disk (those holding C++ sources or headers, and their parents).
set -euo pipefail
cd "$(dirname "$0")/.."

documented=$(sed -n '/<!-- layout:begin -->/,/<!-- layout:end -->/p' README.md |
  grep -E '^ *[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*/( |$)' |
  awk '{ match($0, /^ */); depth = RLENGTH / 2; name = $1; sub(/\/$/, "", name);
         path[depth] = name; full = path[0]; for (i = 1; i <= depth; i++) full = full "/" path[i];
         print full }' | sort -u)

tops="engine run cli ui app tests bench"
actual=$(find $tops -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%h\n' |
  grep -v '^tests/' | sort -u)
actual_tests=$(find tests -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%h\n' | sort -u)

missing=0
for dir in $actual; do
  if ! grep -qx "$dir" <<<"$documented"; then
    echo "Not in the README's layout: $dir" >&2
    missing=1
  fi
done
# tests/ mirrors the layers: each test folder names a documented folder (or support/).
for dir in $actual_tests; do
  mirrored=${dir#tests/}
  if [ "$dir" != tests ] && ! grep -qx "$dir" <<<"$documented" &&
     ! grep -qx "$mirrored" <<<"$documented"; then
    echo "Test folder mirrors nothing in the layout: $dir" >&2
    missing=1
  fi
done
for dir in $documented; do
  case $dir in packaging*) continue ;; esac
  if [ ! -d "$dir" ]; then
    echo "In the README's layout but not on disk: $dir" >&2
    missing=1
  fi
done
[ "$missing" = 0 ] && echo "Layout checked: the README's tree matches the source folders."
exit "$missing"
