#!/usr/bin/env bash
# Builds everything and runs every test, warnings being errors. With CI set (or --sanitize),
# the whole suite runs again under AddressSanitizer + UndefinedBehaviorSanitizer (leaks
# included), and once more under ThreadSanitizer; with CI set, the formatting is checked
# first, everything is also built and tested with clang++, and the Debian package is built,
# installed and run, and the libFuzzer targets run for a minute each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc 2>/dev/null || echo 2)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTEXT_CLARITY_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

sanitize=0
if [ "${1:-}" = "--sanitize" ] || [ -n "${CI:-}" ]; then
  sanitize=1
fi

if [ -n "${CI:-}" ]; then
  scripts/check-format.sh
  scripts/check-layout.sh
fi
run_suite build-tests -DCMAKE_BUILD_TYPE=Release
if [ -n "${CI:-}" ]; then
  scripts/check-package.sh build-tests   # the .deb, installed on this machine with apt-get
  run_suite build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
fi
if [ "$sanitize" = 1 ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DTEXT_CLARITY_SANITIZER=address \
              -DTEXT_CLARITY_BUILD_BENCH=OFF
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
    run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEXT_CLARITY_SANITIZER=thread \
              -DTEXT_CLARITY_BUILD_BENCH=OFF
fi
# With CI set, every libFuzzer target (tests/fuzz/) runs for about a minute over a copy of
# its seeds, in a clang build of its own; a crash, a leak or a timeout fails the run.
if [ -n "${CI:-}" ]; then
  cmake -S . -B build-fuzz -G Ninja -DTEXT_CLARITY_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DTEXT_CLARITY_FUZZ=ON -DTEXT_CLARITY_BUILD_GUI=OFF \
        -DTEXT_CLARITY_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_decode
  for target in fuzz_decode; do
    work=$(mktemp -d)
    cp tests/fuzz/corpus/* "$work"/
    ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/tests/fuzz/$target" -max_total_time=60 -timeout=25 -rss_limit_mb=2048 \
        -artifact_prefix="build-fuzz/$target-" "$work"
    rm -rf "$work"
  done
fi
echo "All tests passed."
