#!/usr/bin/env bash
# Builds and runs the legibility benchmark: OCR error rates of every method against the
# untouched page. Installs Tesseract (Chinese and English) and the CJK fonts if missing.
#   bench/legibility.sh [--set generated|second|third|fourth|fifth|sixth|seventh|eighth|ninth|classic]
#                       [--half tune|held-out|all] [--pages N,...]
#                       [--methods document,opencv,pil] [--keep DIR] [--jobs N] [--ocr off]
#                       [--jitter on]
# Tesseract runs two at a time on one thread each; its readings are cached by image.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh legibility
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXT_CLARITY_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target bench_legibility
export OMP_THREAD_LIMIT=1
exec build-bench/bench/bench_legibility --cache build-bench/ocr-cache "$@"
