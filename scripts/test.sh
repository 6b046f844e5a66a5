#!/usr/bin/env bash
# Installs what is missing, checks the layout of the C++ files, builds, and
# runs every test; builds the Debian package (in build-package/), inspects it,
# installs it, runs it and removes it again; then builds everything again with
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/) and runs
# every test there too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
scripts/package.sh
tests/package/package_test.sh build-package/veradiroz_*.deb
VERADIROZ_BUILD_DIR=build-asan scripts/build.sh -DVERADIROZ_SANITIZE=ON -DVERADIROZ_BUILD_BENCH=OFF
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
