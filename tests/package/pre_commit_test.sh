#!/usr/bin/env bash
# The hooks of .pre-commit-hooks.yaml as pre-commit itself runs them on a
# repository of pages: check fails on a page still to convert and passes on
# other files, convert rewrites the pages (which fails the commit until they
# are added), and check passes after it.
# Usage: pre_commit_test.sh SOURCE_DIR DIR_OF_VERADIROZ_CLI
set -uo pipefail
source_dir=$1
export PATH="$2:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PRE_COMMIT_HOME="$work/cache" HOME="$work"
git config --global user.name test && git config --global user.email test@localhost
# The hooks' repository as pre-commit fetches it: a git repository with the
# hooks file at its top (the source tree may be no git repository at all).
mkdir "$work/hooks" && cp "$source_dir/.pre-commit-hooks.yaml" "$work/hooks/" || exit 1
(cd "$work/hooks" && git init -q . && git add . && git commit -qm hooks) || exit 1
mkdir "$work/site" && cd "$work/site" && git init -q . || exit 1
printf '<p>Gr\xc3\xbc\xc3\x9fe</p>\n' >index.html
printf '<p>plain</p>\n' >plain.HTM
printf 'Gr\xc3\xbc\xc3\x9fe\n' >notes.txt
git add . && git commit -qm pages

failed=0
expect() {
  local want=$1 what=$2
  shift 2
  local status=0
  pre-commit try-repo "$work/hooks" "$@" >"$work/out" 2>&1 || status=$?
  if [ "$status" != "$want" ]; then
    echo "FAILED: $what: status $status, not $want" >&2
    cat "$work/out" >&2
    failed=1
  fi
}
expect 1 "check finds the page" veradiroz-check --all-files
# Each place as linters name them.
for place in 'index.html:1:6: "ü" wird zu "&uuml;"' 'index.html:1:7: "ß" wird zu "&szlig;"'; do
  grep -qxF "$place" "$work/out" || { echo "FAILED: check names no $place" >&2; cat "$work/out" >&2; failed=1; }
done
expect 0 "check of a page with nothing to convert" veradiroz-check --files plain.HTM notes.txt
expect 1 "convert changes the page" veradiroz-convert --all-files
[ "$(cat index.html)" = '<meta charset="utf-8"><p>Gr&uuml;&szlig;e</p>' ] || { echo "FAILED: index.html: $(cat index.html)" >&2; failed=1; }
[ "$(cat notes.txt)" = "$(printf 'Gr\xc3\xbc\xc3\x9fe')" ] || { echo "FAILED: notes.txt was changed" >&2; failed=1; }
git add index.html
expect 0 "check after convert" veradiroz-check --all-files
expect 0 "convert with nothing left" veradiroz-convert --all-files
# The move to UTF-8: a page in Windows-1252 is named, moved, then passes.
printf '<meta charset="windows-1252"><p>Gr\xfc\xdfe</p>\n' >latin.html
git add latin.html
expect 1 "check --to-utf8 finds the page" veradiroz-check-utf8 --files latin.html
expect 1 "to-utf8 changes the page" veradiroz-to-utf8 --files latin.html
[ "$(cat latin.html)" = "$(printf '<meta charset="utf-8"><p>Gr\xc3\xbc\xc3\x9fe</p>')" ] ||
  { echo "FAILED: latin.html: $(cat latin.html)" >&2; failed=1; }
git add latin.html
expect 0 "check --to-utf8 after to-utf8" veradiroz-check-utf8 --files latin.html
exit $failed
