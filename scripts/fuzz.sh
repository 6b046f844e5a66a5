#!/usr/bin/env bash
# Builds the fuzz target with clang and runs it for SECONDS (default 1800)
# on one core. New inputs go to the build folder's corpus; a failing input is
# saved there as crash-*. The target checks for undefined behaviour; with
# VERADIROZ_FUZZ_ASAN=1 it also runs under AddressSanitizer (much slower).
# Usage: scripts/fuzz.sh [SECONDS] [extra libFuzzer options]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}
shift || true
scripts/setup.sh clang-14 libclang-rt-14-dev
asan=${VERADIROZ_FUZZ_ASAN:-0}
dir=build-fuzz
[ "$asan" = 1 ] && dir=build-fuzz-asan
sanitize=OFF
[ "$asan" = 1 ] && sanitize=ON
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVERADIROZ_WERROR=ON -DVERADIROZ_BUILD_GUI=OFF -DVERADIROZ_BUILD_TESTS=OFF \
  -DVERADIROZ_BUILD_BENCH=OFF -DVERADIROZ_FUZZ=ON -DVERADIROZ_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir" --target walk_fuzzer
mkdir -p "$dir/corpus"
exec "$dir/fuzz/walk_fuzzer" "$dir/corpus" fuzz/seeds \
  -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$dir/" "$@"
