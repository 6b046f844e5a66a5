#!/bin/sh
# Renders one manual page: the line %OPTIONEN% of its scdoc source, where
# present, becomes the list OPTIONS_TOOL prints; groff would break German
# words by English rules, so hyphenation is turned off.
# Usage: make_page.sh SCDOC PAGE_SOURCE PAGE [OPTIONS_TOOL]
set -eu
scdoc=$1 source=$2 page=$3 tool=${4:-}
if [ -n "$tool" ]; then
  "$tool" man >"$page.options"
  sed -e "/^%OPTIONEN%\$/{r $page.options" -e 'd}' "$source" >"$page.scd.full"
else
  cp "$source" "$page.scd.full"
fi
"$scdoc" <"$page.scd.full" | sed '/^\.TH /a .nh' >"$page"
gzip -9nc "$page" >"$page.gz"
