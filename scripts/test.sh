#!/usr/bin/env bash
# Installs the packages, builds the suite twice and runs every test in both builds:
# build/ as shipped, and build-asan/ with the address, leak and undefined-behaviour
# sanitizers, where any report ends the program that made it and fails its test.
# Both test runs happen even when the first fails; the exit status says whether all
# tests passed.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '== %s (%ds)\n' "$1" "$SECONDS"; }

step "packages"
scripts/install-deps.sh
step "plain build"
scripts/build.sh
step "sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=ON >/dev/null
cmake --build build-asan

export QT_QPA_PLATFORM=offscreen
status=0
step "tests, plain build"
ctest --test-dir build --output-on-failure -j 2 || status=1
step "tests, sanitizer build"
ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j 2 || status=1
step "done, status $status"
exit "$status"
