#!/usr/bin/env bash
# Draws docs/viewer.png: the viewer on a small generated German page with
# the default entries, after four clicks on "Vor".
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh
scripts/build.sh
QT_QPA_PLATFORM=offscreen "${VERADIROZ_BUILD_DIR:-build}/bench/viewer/viewer_bench" --screenshot docs/viewer.png
