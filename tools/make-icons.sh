#!/usr/bin/env bash
# Draws the menu icon in the hicolor sizes from packaging/icons/veradiroz.svg
# into packaging/icons/veradiroz-SIZE.png. The pictures are kept in the
# repository, so building and packaging need no SVG renderer; run this after
# changing the SVG. 32 pixels is the program's own 16-colour icon
# (ui/resources/app.png), drawn by hand for that size.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh librsvg2-bin
for size in 16 22 24 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" packaging/icons/veradiroz.svg -o "packaging/icons/veradiroz-$size.png"
done
