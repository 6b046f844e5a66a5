#!/usr/bin/env bash
# Installs what building, running and testing need, if it is missing.
# Debian 12; runs apt-get as root, or through sudo for other users.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  libgtest-dev libgmock-dev
  xvfb xauth fonts-dejavu-core
  python3 python3-html5lib chromium
  acl
  at-spi2-core python3-pyatspi dbus-daemon
  scdoc man-db bash-completion desktop-file-utils appstream file git pre-commit
)
# Extra packages a caller needs (benchmarks, fuzzing) come as arguments.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
