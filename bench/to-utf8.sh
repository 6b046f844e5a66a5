#!/usr/bin/env bash
# Times veradiroz-cli to-utf8 on the Windows-1252 corpus that
# bench/make-corpus.sh builds, against iconv with a sed for the declared
# label written to disk, and against a durable copy (cp + sync) of the
# moved result. Raw results go to bench/results/<time>-to-utf8/.
#
#   bench/to-utf8.sh [RUNS]   RUNS timed runs per command (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}

scripts/setup.sh hyperfine
bench/make-corpus.sh

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERADIROZ_BUILD_GUI=OFF \
  -DVERADIROZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target veradiroz-cli >/dev/null
cli=$root/$build/cli/veradiroz-cli

data=$root/bench/data
work=$data/work-utf8
out=$root/bench/results/$(date -u +%Y%m%d-%H%M%S)-to-utf8
mkdir -p "$out"
rm -rf "$work"
mkdir -p "$work"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >"$out/machine.txt"

# The label the pages declare, whatever it says, becomes utf-8; iconv does
# not touch it, so without the sed browsers read the moved bytes wrongly.
label='s/charset=("?)[A-Za-z0-9_:.-]+/charset=\1utf-8/Ig'

hf() {
  local name=$1
  shift
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$out/$name.json" \
    --export-markdown "$out/$name.md" "$@"
}

move_set() {
  local name=$1 input=$2
  cp "$input" "$work/moved.html"
  "$cli" to-utf8 "$work/moved.html"
  hf "$name" \
    -n "iconv + sed" -p "rm -f '$work/out.html'; sync" \
      "iconv -f WINDOWS-1252 -t UTF-8 '$input' | LC_ALL=C sed -E '$label' >'$work/out.html' && sync '$work/out.html'" \
    -n "cp+sync of the result" -p "rm -f '$work/out.html'; sync" \
      "cp '$work/moved.html' '$work/out.html' && sync '$work/out.html'" \
    -n "veradiroz to-utf8" -p "cp '$input' '$work/copy.html' && sync" "'$cli' to-utf8 '$work/copy.html'" \
    -n "veradiroz to-utf8 --decode-entities" -p "cp '$input' '$work/copy.html' && sync" \
      "'$cli' to-utf8 --decode-entities '$work/copy.html'"
}

move_set to-utf8-lines100 "$data/lines100.html"
move_set to-utf8-line50 "$data/line50.html"
fresh_small="rm -rf '$work/small' && cp -r '$data/small' '$work/small' && sync"
hf to-utf8-small \
  -n "iconv + sed, each file" -p "$fresh_small" \
    "for f in '$work/small'/*.html; do iconv -f WINDOWS-1252 -t UTF-8 \"\$f\" | LC_ALL=C sed -E '$label' >\"\$f.new\" && mv \"\$f.new\" \"\$f\"; done && sync -f '$work/small'" \
  -n "veradiroz to-utf8" -p "$fresh_small" "'$cli' to-utf8 '$work/small'/*.html"
rm -rf "$work"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.txt"
cat "$out"/*.md
