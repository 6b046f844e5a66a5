#!/usr/bin/env bash
# Builds the program and times the viewer opening a generated 10 MB file
# (and a 5 MB file of one line), coloured against uncoloured, offscreen.
# Arguments go to viewer_bench: --megabytes N, --runs N, --folder DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh
scripts/build.sh
QT_QPA_PLATFORM=offscreen "${VERADIROZ_BUILD_DIR:-build}/bench/viewer/viewer_bench" "$@"
