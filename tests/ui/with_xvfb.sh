#!/usr/bin/env bash
# Runs a command under an X server of its own. The server chooses a free
# display itself (-displayfd), so runs started at the same moment, in this
# tree or another one on the machine, never share or steal a display as
# xvfb-run -a may. -noreset: by default the server resets whenever its last
# client leaves, and a window that connects during a reset is refused; a
# short-lived client of the session may come and go before the window.
# Usage: with_xvfb.sh SCREEN COMMAND...   (SCREEN like 1024x768x24)
set -euo pipefail
screen=$1
shift
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" 2>"$work/log" &
server=$!
# The server writes its display number once it accepts clients.
for _ in $(seq 600); do
  if [ -s "$work/display" ] && grep -q '^[0-9]*$' "$work/display"; then
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with_xvfb: the X server did not start: $(cat "$work/log")" >&2
    exit 1
  fi
  sleep 0.1
done
display=$(head -n 1 "$work/display")
[ -n "$display" ] || { echo "with_xvfb: no display after 60 s" >&2; exit 1; }
DISPLAY=":$display" "$@"
