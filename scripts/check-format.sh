#!/usr/bin/env bash
# Fails, listing them, when C++ files of the repository differ from what clang-format makes
# of them with the repository's .clang-format. Usage: scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format) || {
  echo "clang-format is not installed (scripts/install-deps.sh test installs it)" >&2
  exit 2
}

differing=()
while IFS= read -r -d '' file; do
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then
    differing+=("$file")
  fi
done < <(git ls-files -z -- '*.cpp' '*.h')

if [ ${#differing[@]} -ne 0 ]; then
  echo "Not formatted as .clang-format says (fix with: clang-format -i FILE...):" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
echo "Formatting checked: every C++ file matches .clang-format."
