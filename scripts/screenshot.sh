#!/usr/bin/env bash
# Takes the README's pictures of the real windows under Xvfb into docs/
# (or the folder given), so they show the program as it is built now.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
scripts/setup.sh
scripts/build.sh
cmake --build "${VERADIROZ_BUILD_DIR:-build}" --target veradiroz-screenshots
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "${VERADIROZ_BUILD_DIR:-build}/tools/veradiroz-screenshots" "$out"
