#!/usr/bin/env bash
# Times a conversion of one long page with and without undo, and its undo
# (see undo_bench.cpp), in a folder on the disk the build lies on.
#
#   bench/undo/run.sh [MIB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERADIROZ_BUILD_GUI=OFF \
  -DVERADIROZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target undo_bench >/dev/null
folder=$(mktemp -d "$build/undo.XXXXXX")
trap 'rm -rf "$folder"' EXIT
"$build/bench/undo/undo_bench" "$folder" "${1:-200}" "${2:-5}"
