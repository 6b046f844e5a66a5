#!/usr/bin/env bash
# Installs what is missing, checks the layout of the C++ files, builds, and
# runs every test; builds the Debian package (in build-package/), inspects it,
# installs it, runs it and removes it again; then builds everything again with
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/) and runs
# every test there too; last builds the tests of threaded work with
# ThreadSanitizer (in build-tsan/) and runs them.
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
# Only what runs work on threads: the chunked count, the scan ahead, the
# session and the viewer.
VERADIROZ_BUILD_DIR=build-tsan VERADIROZ_BUILD_TARGETS="engine_tests tst_session tst_showunit" \
  scripts/build.sh -DVERADIROZ_SANITIZE=thread -DVERADIROZ_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" \
  -R '^(ChunkedCount|ScanAheadSource)\.|^FilesTest\.DecisionsThatTheEndOfTheFileChangesAreRedone$|^tst_(session|showunit)$'
