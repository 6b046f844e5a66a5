#!/usr/bin/env bash
# The manual pages as man shows them: rendered without a warning, naming the
# version, and describing every option and command the programs' --help
# lists, so that a new option cannot be left out of its page.
# Usage: man_pages_test.sh CLI WINDOW BUILT_PAGES_DIR SOURCES_DIR VERSION
set -euo pipefail
cli=$1 window=$2 pages=$3 sources=$4 version=$5
failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# scdoc drops a dot that starts a line, and troff would take it for a request.
if grep -nE "^[[:space:]]*[.']" "$sources"/*.scd.in; then
  fail "a line of a page's source starts with . or '"
fi

render() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>"$1.warnings"
  if [ -s "$1.warnings" ]; then
    fail "$(basename "$1"): $(cat "$1.warnings")"
  fi
}

options_of() {
  grep -oE -- '(^|[[:space:],("])--?[a-zA-Z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u
}

check_page() {
  local page=$1 help=$2
  shift 2
  local text
  text=$(render "$page")
  grep -qF "Veradiroz $version" <<<"$text" || fail "$(basename "$page") names no version $version"
  for word in $(options_of <<<"$help") "$@"; do
    grep -qF -- "$word" <<<"$text" || fail "$(basename "$page") does not describe $word"
  done
}

check_page "$pages/veradiroz-cli.1" "$("$cli" --help)" count matches convert encoding check
check_page "$pages/veradiroz.1" "$(QT_QPA_PLATFORM=offscreen "$window" --help 2>/dev/null)"
exit $failed
