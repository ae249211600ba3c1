#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, as shipped,
# and a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVELMAR_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
# The differential tests check fewer random values here: this run is
# about memory and undefined behaviour, not about more digits.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  KOVELMAR_DIFFERENTIAL_SAMPLES=500000 ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
