#!/usr/bin/env bash
# Builds the Debian package veradiroz_VERSION_ARCH.deb: a release build of the
# two programs alone (no tests, no benchmarks) in build-package/ (or
# $VERADIROZ_PACKAGE_DIR), with Debian's compiler flags and hardening (the
# optimisation of the normal build, -O2, whose warnings it has already
# shown), packed by CPack.
# Prints the package's path as its last line. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh dpkg-dev file
dir=${VERADIROZ_PACKAGE_DIR:-build-package}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Given on every run, not through the environment, which only a fresh build
# folder reads.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DVERADIROZ_BUILD_TESTS=OFF -DVERADIROZ_BUILD_BENCH=OFF "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir"
rm -f "$dir"/veradiroz_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
package=$(ls "$dir"/veradiroz_*.deb)
echo "$(cd "$(dirname "$package")" && pwd)/$(basename "$package")"
