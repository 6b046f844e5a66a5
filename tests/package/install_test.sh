#!/usr/bin/env bash
# `cmake --install` puts in place what the desktop and the shell look for:
# the manual pages, the icon in every size, the AppStream data and the bash
# completion, each valid as its own tools check it.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for path in bin/veradiroz bin/veradiroz-cli \
  share/man/man1/veradiroz.1.gz share/man/man1/veradiroz-cli.1.gz \
  share/bash-completion/completions/veradiroz share/bash-completion/completions/veradiroz-cli \
  share/metainfo/de.dedivozo.veradiroz.metainfo.xml share/applications/veradiroz.desktop \
  share/icons/hicolor/scalable/apps/veradiroz.svg share/doc/veradiroz/copyright share/doc/veradiroz/changelog.gz \
  share/doc/veradiroz/README.md share/doc/veradiroz/docs/main-window.png; do
  [ -s "$prefix/$path" ] || { echo "FAILED: $path is not installed" >&2; status=1; }
done
for size in 16 22 24 32 48 64 128 256; do
  file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/veradiroz.png" | grep -q "^PNG image data, $size x $size," ||
    { echo "FAILED: no ${size}x${size} icon of that size" >&2; status=1; }
done
desktop-file-validate "$prefix/share/applications/veradiroz.desktop" || status=1
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/de.dedivozo.veradiroz.metainfo.xml" || status=1
exit $status
