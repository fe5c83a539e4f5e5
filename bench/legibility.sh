#!/usr/bin/env bash
# Builds and runs the legibility benchmark: OCR error rates of every method against the
# untouched page. Installs Tesseract (Chinese and English) and the CJK fonts if missing.
#   bench/legibility.sh [--keep DIR] [--methods opencv,pil,document] [--pages 0,1,...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh legibility
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXT_CLARITY_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target bench_legibility
exec build-bench/bench/bench_legibility "$@"
