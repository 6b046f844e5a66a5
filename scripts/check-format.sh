#!/usr/bin/env bash
# Checks that every C++ file of the project is laid out as .clang-format says;
# prints what differs and fails if anything does. Changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang-format
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
