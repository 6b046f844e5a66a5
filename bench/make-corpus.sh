#!/usr/bin/env bash
# Builds the benchmark corpus under bench/data/ (once; later runs reuse it):
#   corpus.html   German HTML from Debian's documentation packages, in
#                 Windows-1252, CR LF line ends
#   lines100.html 100 MiB of it, normal lines
#   line50.html   50 MiB of it without any line break
#   line5.html    the first 5 MiB of line50.html
#   small/        2,000 files of 2 to 20 KiB cut from it
#   utf8/         the same four made of the same pages in their own UTF-8,
#                 cut on whole characters
# Needs apt-get, dpkg-deb, iconv and perl.
set -euo pipefail
cd "$(dirname "$0")"
data=data
stamp="$data/corpus.v2"
[ -f "$stamp" ] && exit 0

packages=(debian-reference-de developers-reference-de gimp-help-de lilypond-doc-html-de)
mkdir -p "$data/debs"
rm -rf "$data/unpacked" "$data/small" "$data/utf8"
(cd "$data/debs" && apt-get download "${packages[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
for p in "${packages[@]}"; do
  deb=$(ls "$data/debs/${p}"_*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "make-corpus: $p could not be downloaded" >&2; exit 1; }
  dpkg-deb -x "$deb" "$data/unpacked"
done

# The "big page" files of the LilyPond manuals repeat their single pages.
# Files that iconv cannot take (not UTF-8) are left out of both corpora.
: >"$data/corpus.tmp"
: >"$data/corpus-utf8.tmp"
skipped=0
while IFS= read -r -d '' f; do
  if iconv -f UTF-8 -t WINDOWS-1252//TRANSLIT "$f" >"$data/one.tmp" 2>/dev/null; then
    cat "$data/one.tmp" >>"$data/corpus.tmp"
    cat "$f" >>"$data/corpus-utf8.tmp"
  else
    skipped=$((skipped + 1))
  fi
done < <(find "$data/unpacked" -type f \( -name '*.html' -o -name '*.htm' \) ! -name '*big-page*' -print0 | LC_ALL=C sort -z)
rm -f "$data/one.tmp"
mkdir -p "$data/utf8"
LC_ALL=C perl -pe 's/\r?\n/\r\n/' "$data/corpus.tmp" >"$data/corpus.html"
LC_ALL=C perl -pe 's/\r?\n/\r\n/' "$data/corpus-utf8.tmp" >"$data/utf8/corpus.html"
rm -f "$data/corpus.tmp" "$data/corpus-utf8.tmp"
rm -rf "$data/unpacked"
echo "make-corpus: corpus.html $(stat -c %s "$data/corpus.html") bytes," \
  "utf8/corpus.html $(stat -c %s "$data/utf8/corpus.html") bytes, $skipped files skipped"

for dir in "$data" "$data/utf8"; do
LC_ALL=C perl - "$dir" <<'PERL'
use strict;
use warnings;
my $dir = shift;
sub slurp { local $/; open my $f, '<:raw', $_[0] or die "$_[0]: $!"; my $t = <$f>; close $f; $t }
sub spit { open my $f, '>:raw', $_[0] or die "$_[0]: $!"; print $f $_[1]; close $f or die "$_[0]: $!" }
# Where to cut at or before $at; in UTF-8 never inside a character.
my $utf8 = $dir =~ m{/utf8$};
sub whole {
    my ($text, $at) = @_;
    $at-- while $utf8 && $at > 0 && $at < length $text && (ord(substr($text, $at, 1)) & 0xC0) == 0x80;
    return $at;
}
my $corpus = slurp("$dir/corpus.html");
my $MiB = 1 << 20;

my $lines = $corpus x (int(100 * $MiB / length $corpus) + 1);
spit("$dir/lines100.html", substr($lines, 0, whole($lines, 100 * $MiB)));
undef $lines;

(my $flat = $corpus) =~ tr/\r\n//d;
$flat = $flat x (int(50 * $MiB / length $flat) + 1);
spit("$dir/line50.html", substr($flat, 0, whole($flat, 50 * $MiB)));
spit("$dir/line5.html", substr($flat, 0, whole($flat, 5 * $MiB)));
undef $flat;

# Sizes spread evenly over 2 to 20 KiB, cut one after another from the corpus.
mkdir "$dir/small" or die "$dir/small: $!";
my $at = 0;
for my $i (0 .. 1999) {
    my $size = 2048 + ($i * 7919) % (18 * 1024 + 1);
    $at = 0 if $at + $size > length $corpus;
    my $end = whole($corpus, $at + $size);
    spit(sprintf("%s/small/page%04d.html", $dir, $i), substr($corpus, $at, $end - $at));
    $at = $end;
}
PERL
done
touch "$stamp"
