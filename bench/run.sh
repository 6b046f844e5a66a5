#!/usr/bin/env bash
# Times veradiroz-cli against sed, perl and recode, and against the floors
# of a durable copy (cp + sync) and `wc -l`, on the corpus that
# bench/make-corpus.sh builds. Raw results go to bench/results/<time>/,
# a summary with the ratios to bench/results/<time>/summary.md.
#
#   bench/run.sh [RUNS] [SET...]   RUNS timed runs per command (default 5);
#                                  SETs among big, sets, count, small, utf8 (default all),
#                                  and peers (only when named);
#                                  utf8 converts and counts the UTF-8 twin of the corpus;
#                                  peers runs bench/peers.py with RUNS rounds: every target
#                                  figure beside its peer, on all cores, one and two
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}
shift || true
sets=" ${*:-big sets count small utf8} "
want() { [[ $sets == *" $1 "* ]]; }

scripts/setup.sh hyperfine recode time perl
bench/make-corpus.sh

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERADIROZ_BUILD_GUI=OFF \
  -DVERADIROZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target veradiroz-cli replace_floor >/dev/null
cli=$root/$build/cli/veradiroz-cli

data=$root/bench/data
work=$data/work
out=$root/bench/results/$(date -u +%Y%m%d-%H%M%S)
mkdir -p "$out"
rm -rf "$work"
mkdir -p "$work"

# The eight default entries as perl substitutions (bench/defaults.sed has them for sed).
perl_subst='s/\xe4/&auml;/g;s/\xc4/&Auml;/g;s/\xf6/&ouml;/g;s/\xd6/&Ouml;/g;s/\xdf/&szlig;/g;s/\xfc/&uuml;/g;s/\xdc/&Uuml;/g;s/\(c\)/&copy;/g'
# The same for UTF-8 pages, byte-wise.
perl_subst_utf8='s/\xc3\xa4/&auml;/g;s/\xc3\x84/&Auml;/g;s/\xc3\xb6/&ouml;/g;s/\xc3\x96/&Ouml;/g;s/\xc3\x9f/&szlig;/g;s/\xc3\xbc/&uuml;/g;s/\xc3\x9c/&Uuml;/g;s/\(c\)/&copy;/g'

{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "nproc: $(nproc)"
  echo "cpu: $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
  echo "memory: $(free -m | awk '/^Mem:/ {print $2 " MiB"}')"
  dev=$(df --output=source "$data" | tail -1)
  echo "disk: $dev, $(df --output=fstype "$data" | tail -1 | tr -d ' '), rotational=$(cat "/sys/block/$(basename "$dev")/queue/rotational" 2>/dev/null || echo '?')"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "hyperfine: $(hyperfine --version)"
  echo "runs per command: $runs"
} >"$out/machine.txt"
cat "$out/machine.txt"

hf() {
  local name=$1
  shift
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$out/$name.json" \
    --export-markdown "$out/$name.md" "$@"
}

# Each conversion writes to another file; ours converts a fresh copy in
# place. Every command starts with its output flushed from the last run.
# The optional third argument picks the UTF-8 forms of sed, perl and recode.
convert_set() {
  local name=$1 input=$2 sed_file=$root/bench/defaults.sed subst=$perl_subst charset=l1
  if [ "${3:-}" = utf8 ]; then
    sed_file=$root/bench/defaults-utf8.sed subst=$perl_subst_utf8 charset=u8
  fi
  hf "$name" \
    -n sed -p "sync" "LC_ALL=C sed -f '$sed_file' '$input' >'$work/out.html'" \
    -n perl -p "sync" "LC_ALL=C perl -pe '$subst' '$input' >'$work/out.html'" \
    -n recode -p "sync" "recode -d $charset..h <'$input' >'$work/out.html'" \
    -n cp+sync -p "rm -f '$work/out.html'; sync" "cp '$input' '$work/out.html' && sync '$work/out.html'" \
    -n veradiroz -p "cp '$input' '$work/copy.html' && sync" "'$cli' convert --defaults '$work/copy.html'"
}

if want big; then
  convert_set convert-lines100 "$data/lines100.html"
  convert_set convert-line50 "$data/line50.html"
  hf convert-line5 \
    -n veradiroz-5MiB -p "cp '$data/line5.html' '$work/copy.html' && sync" "'$cli' convert --defaults '$work/copy.html'" \
    -n veradiroz-50MiB -p "cp '$data/line50.html' '$work/copy.html' && sync" "'$cli' convert --defaults '$work/copy.html'"
fi
if want utf8; then
  convert_set convert-lines100-utf8 "$data/utf8/lines100.html" utf8
  convert_set convert-line50-utf8 "$data/utf8/line50.html" utf8
fi

# The 123 entries of the full named set against the eight defaults.
if want sets; then
  hf convert-sets \
    -n defaults -p "cp '$data/lines100.html' '$work/copy.html' && sync" "'$cli' convert --defaults '$work/copy.html'" \
    -n all-named -p "cp '$data/lines100.html' '$work/copy.html' && sync" "'$cli' convert --all-named '$work/copy.html'"
fi

if want count; then
  hf count-lines100 \
    -n "wc -l" "wc -l '$data/lines100.html'" \
    -n veradiroz "'$cli' count --defaults '$data/lines100.html'"
fi
if want utf8; then
  hf count-lines100-utf8 \
    -n "wc -l" "wc -l '$data/utf8/lines100.html'" \
    -n veradiroz "'$cli' count --defaults '$data/utf8/lines100.html'"
fi

# `sed -i` flushes nothing; followed by one flush of the file system
# (`sync -f`) its result is as durable as ours.
if want small; then
  fresh_small="rm -rf '$work/small' && cp -r '$data/small' '$work/small' && sync"
  hf convert-small \
    -n "sed -i" -p "$fresh_small" "LC_ALL=C sed -i -f '$root/bench/defaults.sed' '$work/small'/*.html" \
    -n "sed -i + sync -f" -p "$fresh_small" \
      "LC_ALL=C sed -i -f '$root/bench/defaults.sed' '$work/small'/*.html && sync -f '$work/small'" \
    -n veradiroz -p "$fresh_small" "'$cli' convert --defaults '$work/small'/*.html"
fi

# Peak memory (maximum resident set size), one run each.
memory() {
  local label=$1
  shift
  /usr/bin/time -f '%M' -o "$work/maxrss" "$@" >/dev/null
  echo "$label $(tail -1 "$work/maxrss")"
}
want big && {
  for f in line50 lines100; do
    memory "sed/$f" sh -c "LC_ALL=C sed -f '$root/bench/defaults.sed' '$data/$f.html' >'$work/out.html'"
    memory "perl/$f" sh -c "LC_ALL=C perl -pe '$perl_subst' '$data/$f.html' >'$work/out.html'"
    memory "recode/$f" sh -c "recode -d l1..h <'$data/$f.html' >'$work/out.html'"
    cp "$data/$f.html" "$work/copy.html"
    memory "veradiroz-convert/$f" "$cli" convert --defaults "$work/copy.html"
    memory "veradiroz-count/$f" "$cli" count --defaults "$data/$f.html"
    if want utf8; then
      cp "$data/utf8/$f.html" "$work/copy.html"
      memory "veradiroz-convert-utf8/$f" "$cli" convert --defaults "$work/copy.html"
      memory "veradiroz-count-utf8/$f" "$cli" count --defaults "$data/utf8/$f.html"
    fi
  done
} >"$out/memory.txt"
rm -rf "$work"

if want peers; then
  python3 "$root/bench/peers.py" --rounds "$runs" | tee "$out/peers.md"
fi

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.txt"
LC_ALL=C perl "$root/bench/summary.pl" "$out" | tee "$out/summary.md"
echo "results: $out"
