#!/usr/bin/env bash
# Installs what is missing, builds the program (only it: scripts/test.sh
# builds the tests and benchmarks), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
VERADIROZ_BUILD_TARGETS=veradiroz scripts/build.sh
exec "${VERADIROZ_BUILD_DIR:-build}/ui/veradiroz" "$@"
