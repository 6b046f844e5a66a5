#!/usr/bin/env bash
# Configures and builds into build/ (or $VERADIROZ_BUILD_DIR): everything, or
# only the targets named in $VERADIROZ_BUILD_TARGETS.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VERADIROZ_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERADIROZ_WERROR=ON "$@" >/dev/null
read -r -a targets <<<"${VERADIROZ_BUILD_TARGETS:-}"
cmake --build "$dir" ${targets[@]+--target "${targets[@]}"}
