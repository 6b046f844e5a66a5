#!/usr/bin/env bash
# Times the UTF-8 check (see utf8_bench.cpp) on a generated 100 MiB UTF-8
# page of German text and markup, and on its Windows-1252 twin.
#
#   bench/utf8/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh perl
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERADIROZ_BUILD_GUI=OFF \
  -DVERADIROZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target utf8_bench >/dev/null

data=bench/data/synthetic
mkdir -p "$data"
if [ ! -f "$data/synthetic100.html" ]; then
  # Whole lines up to 100 MiB, the rest filled with spaces.
  LC_ALL=C perl -e '
    use utf8;
    my @words = qw(Grüße Straße Übersicht für Änderungen können Größe Ölfarbe Maß
                   the Debian Paket Handbuch Einstellungen über Qualität Fußnote);
    srand(1252);
    my $size = 100 * 1024 * 1024;
    my $n = 0;
    binmode STDOUT;
    for (;;) {
      my $line = "<p class=\"text\">" . join(" ", map { $words[rand @words] } 1 .. 12) . "</p>\r\n";
      utf8::encode($line);
      last if $n + length($line) > $size;
      print $line;
      $n += length $line;
    }
    print " " x ($size - $n);' >"$data/synthetic100.html"
  iconv -f UTF-8 -t WINDOWS-1252 "$data/synthetic100.html" >"$data/synthetic100-1252.html"
fi
for f in synthetic100.html synthetic100-1252.html; do
  "$build/bench/utf8/utf8_bench" "$data/$f" "${1:-7}"
done
