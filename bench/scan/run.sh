#!/usr/bin/env bash
# Times the raw-text scan alone (see scan_bench.cpp) on the corpus pages
# that counting is timed on, Windows-1252 and UTF-8.
#
#   bench/scan/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
bench/make-corpus.sh
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERADIROZ_BUILD_GUI=OFF \
  -DVERADIROZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target scan_bench >/dev/null
for f in bench/data/lines100.html bench/data/utf8/lines100.html; do
  "$build/bench/scan/scan_bench" "$f" "${1:-7}"
done
