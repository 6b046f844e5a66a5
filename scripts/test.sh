#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the
# engine, the CLI and their tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan/) and runs those tests too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
VERADIROZ_BUILD_DIR=build-asan scripts/build.sh -DVERADIROZ_SANITIZE=ON -DVERADIROZ_BUILD_GUI=OFF -DVERADIROZ_BUILD_BENCH=OFF
# The long line's literal walk takes minutes alone; under the sanitizers,
# tens of minutes. HostileContent covers long lines there instead.
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -E '^ConvertText\.LongLinesAcrossReadBlocks$'
