#!/usr/bin/env bash
# Times veradiroz-cli as built from earlier revisions of this repository
# beside the one built from the working tree, in the same hyperfine runs and
# beside the same floors (`wc -l` for counting, `sed` for converting), on
# the 100 MiB file of bench/make-corpus.sh. Ratios between machines say
# little; this says whether a change made counting or converting slower on
# the machine at hand. Results go to bench/results/<time>-revisions/.
#
#   bench/revisions.sh [RUNS] REV...   RUNS timed runs per command (default 10)
#
# Each revision is exported with `git archive` and built once under
# bench/data/revisions/<commit>/; the file is read as Windows-1252 by every
# revision, so all of them do the same work on it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=10
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  runs=$1
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: bench/revisions.sh [RUNS] REV..." >&2
  exit 2
fi

scripts/setup.sh hyperfine
bench/make-corpus.sh

configure_and_build() { # source folder, build folder
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERADIROZ_BUILD_GUI=OFF \
    -DVERADIROZ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$2" -j 2 --target veradiroz-cli >/dev/null
}

names=()
clis=()
for rev in "$@"; do
  commit=$(git rev-parse --verify --quiet "$rev^{commit}") || {
    echo "bench/revisions.sh: no such revision: $rev" >&2
    exit 2
  }
  src=$root/bench/data/revisions/$commit
  if [ ! -x "$src/build/cli/veradiroz-cli" ]; then
    rm -rf "$src"
    mkdir -p "$src"
    git archive --format=tar "$commit" | tar -x -C "$src"
    echo "Building $rev ($commit)"
    configure_and_build "$src" "$src/build"
  fi
  names+=("$rev")
  clis+=("$src/build/cli/veradiroz-cli")
done
configure_and_build "$root" "$root/build-bench"
names+=("working tree")
clis+=("$root/build-bench/cli/veradiroz-cli")

data=$root/bench/data
file=$data/lines100.html
work=$data/work-revisions
out=$root/bench/results/$(date -u +%Y%m%d-%H%M%S)-revisions
mkdir -p "$out"
rm -rf "$work"
mkdir -p "$work"

{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu: $(nproc) x $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  for i in "${!names[@]}"; do
    echo "${names[$i]}: ${clis[$i]}"
  done
} | tee "$out/machine.txt"

hf() {
  local name=$1
  shift
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$out/$name.json" \
    --export-markdown "$out/$name.md" "$@"
}

count=(-n "wc -l" "wc -l '$file'")
convert=(-n sed -p "sync" "LC_ALL=C sed -f '$root/bench/defaults.sed' '$file' >'$work/out.html'")
for i in "${!names[@]}"; do
  count+=(-n "${names[$i]}" "'${clis[$i]}' count --defaults '$file'")
  convert+=(-n "${names[$i]}" -p "cp '$file' '$work/copy.html' && sync"
    "'${clis[$i]}' convert --defaults '$work/copy.html'")
done
hf count "${count[@]}"
hf convert "${convert[@]}"
rm -rf "$work"

{
  cat "$out/machine.txt"
  echo
  echo "## count --defaults"
  cat "$out/count.md"
  echo
  echo "## convert --defaults"
  cat "$out/convert.md"
} >"$out/summary.md"
echo "Summary: $out/summary.md"
