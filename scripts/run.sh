#!/usr/bin/env bash
# Builds the tool and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXT_CLARITY_BUILD_TESTS=OFF -DTEXT_CLARITY_BUILD_BENCH=OFF >/dev/null
cmake --build build
exec build/app/text-clarity "$@"
