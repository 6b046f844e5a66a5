#!/usr/bin/env bash
# Shows mislabelled pages in a real browser before and after conversion.
#
#   tools/mislabelled-pages.sh [N] [CLI]
#
# Takes N (default 100) German pages of the benchmark's Debian packages that
# declare utf-8 and hold text beyond ASCII, stores them in Windows-1252 under
# that label (as old sites often do), converts copies with no entries, the
# defaults, --all-named and --all-numeric, and counts the pages in which
# headless chromium shows a replacement character (U+FFFD). Work goes to
# bench/data/mislabelled/. CLI defaults to the Release build of bench/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
count=${1:-100}
cli=${2:-$root/build-bench/cli/veradiroz-cli}

scripts/setup.sh chromium
bench/make-corpus.sh
if [ ! -x "$cli" ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERADIROZ_BUILD_GUI=OFF \
    -DVERADIROZ_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench --target veradiroz-cli >/dev/null
fi

work=$root/bench/data/mislabelled
rm -rf "$work"
mkdir -p "$work/unpacked" "$work/pages"
for deb in bench/data/debs/*.deb; do
  dpkg-deb -x "$deb" "$work/unpacked"
done
n=0
while IFS= read -r -d '' f; do
  [ "$n" -lt "$count" ] || break
  head -c 1024 "$f" | grep -qiE 'charset=["'\'']?utf-8' || continue
  LC_ALL=C grep -q $'[\x80-\xff]' "$f" || continue
  iconv -f UTF-8 -t WINDOWS-1252//TRANSLIT "$f" >"$work/pages/p$n.html" 2>/dev/null || continue
  n=$((n + 1))
done < <(find "$work/unpacked" -type f -name '*.html' -print0 | LC_ALL=C sort -z)
echo "mislabelled pages: $n"

for set in none defaults all-named all-numeric; do
  mkdir -p "$work/$set"
  cp "$work"/pages/*.html "$work/$set/"
  [ "$set" = none ] || "$cli" convert "--$set" "$work/$set"/*.html
  shown=0
  for page in "$work/$set"/*.html; do
    if timeout 60 chromium --headless --no-sandbox --disable-gpu --dump-dom "file://$page" 2>/dev/null |
      grep -q $'\xef\xbf\xbd'; then
      shown=$((shown + 1))
    fi
  done
  echo "$set: U+FFFD shown in $shown of $n pages"
done
