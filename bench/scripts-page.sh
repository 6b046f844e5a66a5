#!/usr/bin/env bash
# Times counting and converting a page full of scripts and styles, with the
# raw-text rule (the default) and without it (--include-scripts), against
# sed and wc -l on the same file. The page, bench/data/scripts100.html, is
# the corpus of bench/make-corpus.sh with a script after about every 3 KiB,
# a style after about every 12 KiB and a JSON-LD block after about every
# 48 KiB, cut at 100 MiB; about an eighth of its bytes are raw text.
#
#   bench/scripts-page.sh [RUNS]     RUNS timed runs per command (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}

scripts/setup.sh hyperfine perl
bench/make-corpus.sh
data=$root/bench/data
page=$data/scripts100.html
if [ ! -f "$page" ]; then
  LC_ALL=C perl - "$data/corpus.html" "$page" <<'PERL'
use strict;
use warnings;
my ($in, $out) = @ARGV;
open my $f, '<:raw', $in or die "$in: $!";
my $corpus = do { local $/; <$f> };
close $f;
my $script = join "\r\n",
    '<script type="text/javascript">',
    'var gruss = "Gr\xfc\xdfe aus K\xf6ln", strasse = "Hauptstra\xdfe";',
    'function f(c) { return c < 10 ? "\xc4rger" : "<div class=\'\xfc\'>" + c + "</div>"; }',
    'for (var i = 0; i < 3; i++) { document.title = f(i) + " \x96 \xdcbersicht (c) M\xfcller"; }',
    'if (a < b && b > c) { x = \'</scr\' + \'ipt>\'; }',
    '</script>', '';
my $style = join "\r\n",
    '<style>',
    'p.haus:before { content: "H\xe4user "; } h1:after { content: "Stra\xdfe"; }',
    'a[title="Gr\xfc\xdfe"] > b { color: red; }',
    '</style>', '';
my $json = join "\r\n",
    '<script type="application/ld+json">',
    '{"@type": "Person", "name": "J\xfcrgen M\xfcller", "address": {"street": "Hauptstra\xdfe 1"}}',
    '</script>', '';
my $result = '';
my $n = 0;
# Insert at line starts, so that no tag is cut.
for my $line (split /(?<=\r\n)/, $corpus) {
    $result .= $line;
    next if length($result) < 3072 * ($n + 1);
    ++$n;
    $result .= $script;
    $result .= $style if $n % 4 == 0;
    $result .= $json if $n % 16 == 0;
}
my $MiB = 1 << 20;
$result = $result x (int(100 * $MiB / length $result) + 1);
open my $o, '>:raw', $out or die "$out: $!";
print $o substr($result, 0, 100 * $MiB);
close $o or die "$out: $!";
PERL
fi

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERADIROZ_BUILD_GUI=OFF \
  -DVERADIROZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target veradiroz-cli >/dev/null
cli=$root/$build/cli/veradiroz-cli

work=$data/work-scripts
out=$root/bench/results/scripts-$(date -u +%Y%m%d-%H%M%S)
rm -rf "$work"
mkdir -p "$work" "$out"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$out/machine.txt"

hf() {
  local name=$1
  shift
  hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$out/$name.json" \
    --export-markdown "$out/$name.md" "$@"
}
fresh="cp '$page' '$work/copy.html' && sync"
hf convert-scripts100 \
  -n sed -p "sync" "LC_ALL=C sed -f '$root/bench/defaults.sed' '$page' >'$work/out.html'" \
  -n veradiroz -p "$fresh" "'$cli' convert --defaults '$work/copy.html'" \
  -n "veradiroz --include-scripts" -p "$fresh" "'$cli' convert --defaults --include-scripts '$work/copy.html'" \
  -n "veradiroz --line-ends crlf --include-scripts" -p "$fresh" \
  "'$cli' convert --defaults --line-ends crlf --include-scripts '$work/copy.html'"
hf count-scripts100 \
  -n "wc -l" "wc -l '$page'" \
  -n veradiroz "'$cli' count --defaults '$page'" \
  -n "veradiroz --include-scripts" "'$cli' count --defaults --include-scripts '$page'"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/machine.txt"
{
  echo "counts: $("$cli" count --defaults "$page" | cut -f1) skipping raw text," \
    "$("$cli" count --defaults --include-scripts "$page" | cut -f1) with --include-scripts"
} | tee "$out/counts.txt"
rm -rf "$work"
echo "results: $out"
