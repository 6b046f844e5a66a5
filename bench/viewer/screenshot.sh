#!/usr/bin/env bash
# Draws docs/viewer.png, docs/viewer-preview.png, docs/viewer-utf8-preview.png
# and docs/viewer-find.png: the
# viewer on a small generated German page with the default entries, after
# four clicks on "Vor"; then with the preview on, and with the find bar.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh
scripts/build.sh
bench="${VERADIROZ_BUILD_DIR:-build}/bench/viewer/viewer_bench"
QT_QPA_PLATFORM=offscreen "$bench" --screenshot docs/viewer.png
QT_QPA_PLATFORM=offscreen "$bench" --screenshot docs/viewer-preview.png --mode preview
QT_QPA_PLATFORM=offscreen "$bench" --screenshot docs/viewer-utf8-preview.png --mode utf8-preview
QT_QPA_PLATFORM=offscreen "$bench" --screenshot docs/viewer-find.png --mode find
