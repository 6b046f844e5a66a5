#!/usr/bin/env bash
# Both programs name the version the build was made with, in the same words;
# the window answers without a display, as in a terminal over ssh, and so
# does its help, and a help line with an option nobody knows says so.
# Usage: versions_test.sh CLI WINDOW VERSION
set -euo pipefail
cli=$1 window=$2 version=$3
status=0
for args in --version -V; do
  got=$("$cli" $args)
  [ "$got" = "veradiroz-cli $version" ] || { echo "FAILED: veradiroz-cli $args: $got" >&2; status=1; }
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$window" $args)
  [ "$got" = "veradiroz $version" ] || { echo "FAILED: veradiroz $args: $got" >&2; status=1; }
done
for args in --help -h; do
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$window" $args 2>/dev/null) ||
    { echo "FAILED: veradiroz $args without a display: status $?" >&2; status=1; }
  [[ $got == Aufruf:*--version* ]] || { echo "FAILED: veradiroz $args: $got" >&2; status=1; }
done
set +e
got=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$window" --help --bogus 2>&1)
code=$?
set -e
[ $code -eq 1 ] && [[ $got == *"'bogus'"* ]] ||
  { echo "FAILED: veradiroz --help --bogus without a display: status $code: $got" >&2; status=1; }
exit $status
