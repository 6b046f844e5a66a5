#!/usr/bin/env bash
# Builds the program and times the viewer opening a generated 100 MB file of
# ordinary lines and a 5 MB page on one line, offscreen, side by side with
# `veradiroz-cli matches` on the same files; also its peak memory and each
# step of "Vor".
# Arguments go to viewer_bench: --megabytes N, --one-line-megabytes N,
# --runs N, --steps N, --folder DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh
scripts/build.sh
build=${VERADIROZ_BUILD_DIR:-build}
QT_QPA_PLATFORM=offscreen "$build/bench/viewer/viewer_bench" --cli "$build/cli/veradiroz-cli" "$@"
