#!/usr/bin/env bash
# The searchable-PDF run's time and peak memory, through the command as a user runs it:
#   bench/ocr_batch.sh [BUILD_DIR]
# - peak memory (max RSS) of a merged PDF of 5 and of 40 pages: the PDF streams page by
#   page, so the figure must not grow with the page count;
# - a 20-page batch on one worker and on two (--threads), and their ratio;
# - one page read by the command against the `tesseract` command on the same result image
#   (same languages, --psm 3).
# Say the machine's load (printed first) with any figure quoted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tests}
cli=$build/cli/text-clarity-cli
pages=$build/bench/ocr_pages
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
uptime

make_pages() {  # folder, count
  mkdir -p "$1"
  "$pages" "$1" "$2"
}

# Seconds and max RSS (MB) of one command.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  read -r seconds kb <"$work/time"
  echo "$seconds $((kb / 1024))"
}

echo "| run | pages | threads | seconds | peak MB |"
echo "|---|---|---|---|---|"
for n in 5 40; do
  make_pages "$work/in$n" "$n"
  read -r s mb < <(measure "$cli" -m document --to pdf-merged --threads 2 -o "$work/out$n" "$work/in$n")
  echo "| merged PDF | $n | 2 | $s | $mb |"
done
make_pages "$work/in20" 20
read -r one _ < <(measure "$cli" -m document --to pdf-merged --threads 1 -o "$work/one" "$work/in20")
read -r two _ < <(measure "$cli" -m document --to pdf-merged --threads 2 -o "$work/two" "$work/in20")
echo "| merged PDF | 20 | 1 | $one | |"
echo "| merged PDF | 20 | 2 | $two | |"
echo "two workers / one: $(echo "scale=2; $two / $one" | bc)"

make_pages "$work/single" 1
"$cli" -m document -o "$work/result" "$work/single" >/dev/null
read -r ours _ < <(measure "$cli" -m document --to txt --threads 1 -o "$work/ours" "$work/single")
read -r theirs _ < <(measure tesseract "$work/result/page_001_enhanced.png" "$work/theirs" \
                     -l chi_sim+eng --psm 3)
echo "one page: text-clarity-cli (decode, route, read, write) $ours s; tesseract $theirs s"
