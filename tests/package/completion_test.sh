#!/usr/bin/env bash
# The bash completion as bash-completion runs it, on a table of command
# lines: commands, options per command, the values of --encoding and
# --line-ends, and files and folders; and against veradiroz-cli's own table
# of options: each command offers exactly the options that apply to it,
# each value option its values, and a value is never taken for "--".
# Usage: completion_test.sh COMPLETIONS_DIR OPTIONS_TOOL
set -uo pipefail
completions=$1 options_tool=$2
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion || exit 1
source "$completions/veradiroz-cli"
source "$completions/veradiroz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir site
touch seite.html -- --dash.html

# What completing LINE (the cursor at its end) offers, sorted, on one line.
offers() {
  local line=$1
  # bash splits at "=" too.
  read -r -a COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *" " || $line == *= ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.*-F ([^ ]+).*/\1/')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

failed=0
while IFS='|' read -r line want; do
  [ -n "$line" ] || continue
  got=$(offers "$line")
  if [ "$got" != "$want" ]; then
    echo "FAILED: '$line' offers '$got', not '$want'" >&2
    failed=1
  fi
done <<'CASES'
veradiroz-cli |--help --version -V -h check convert count encoding matches to-utf8
veradiroz-cli to-utf8 --re|--recursive --repair-double --repair-mixed
veradiroz-cli to-utf8 --de|--decode-entities
veradiroz-cli check --to|--to-utf8
veradiroz-cli check --to-utf8 --rep|--repair-double --repair-mixed
veradiroz-cli check --rep|
veradiroz-cli convert --rep|
veradiroz-cli t|to-utf8
veradiroz-cli co|convert count
veradiroz-cli count --enc|--encoding
veradiroz-cli count --encoding |auto iso-8859-15 utf-8 windows-1252
veradiroz-cli check --encoding=w|windows-1252
veradiroz-cli convert --line-ends |crlf keep
veradiroz-cli convert --ba|--backup
veradiroz-cli count --ba|
veradiroz-cli check --rec|--recursive
veradiroz-cli matches --rec|
veradiroz-cli count -r --fol|--follow-links
veradiroz-cli matches --fol|
veradiroz-cli count --entry |
veradiroz-cli check -r s|seite.html site
veradiroz-cli count -- --d|--dash.html
veradiroz-cli count --entry -- --d|--defaults
veradiroz --v|--version
veradiroz s|seite.html site
CASES

table=$("$options_tool" table) || exit 1
for command in count matches convert encoding check to-utf8; do
  want=$( (
    echo --
    while IFS=$'\t' read -r short long _ _ commands; do
      if [[ " $commands " == *" $command "* ]]; then
        echo "$long"
        [ "$short" = - ] || echo "$short"
      fi
    done <<<"$table"
  ) | LC_ALL=C sort | paste -sd ' ')
  got=$(offers "veradiroz-cli $command -")
  [ "$got" = "$want" ] || { echo "FAILED: $command offers '$got', the table '$want'" >&2; failed=1; }
done
while IFS=$'\t' read -r _ long value values commands; do
  [ "$value" = yes ] || continue
  command=${commands%% *}
  want=$( [ "$values" = - ] || tr ' ' '\n' <<<"$values" | LC_ALL=C sort | paste -sd ' ')
  got=$(offers "veradiroz-cli $command $long ")
  [ "$got" = "$want" ] || { echo "FAILED: $long offers '$got', the table '$want'" >&2; failed=1; }
  got=$(offers "veradiroz-cli $command $long -- --d")
  [ "$got" = --defaults ] || { echo "FAILED: the value of $long is taken for the end of options" >&2; failed=1; }
done <<<"$table"
exit $failed
