#!/usr/bin/env bash
# Builds the program and the corpus, and times the main window on the 2,000
# small pages of bench/data/small/ beside `veradiroz-cli count` and
# `convert` on the same files: once with the accessibility bridge off and
# once with it on and a listener on the bus, as a screen reader has. Both
# under an X server of their own (Xvfb, the xcb platform, which builds the
# accessible objects the offscreen platform leaves out) and a session bus
# of their own.
# Arguments go to window_bench: --runs N, --folder DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh
scripts/build.sh
bench/make-corpus.sh
build=$(realpath "${VERADIROZ_BUILD_DIR:-build}")
folder=$(realpath bench/data/small)
bench=$(realpath bench/window)

inside=$(mktemp)
trap 'rm -f "$inside"' EXIT
cat >"$inside" <<'INSIDE'
set -euo pipefail
build=$1 folder=$2 bench=$3
shift 3
export QT_QPA_PLATFORM=xcb
log=$(mktemp)
echo "== accessibility off"
env -u QT_ACCESSIBILITY -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON \
  "$build/bench/window/window_bench" --cli "$build/cli/veradiroz-cli" --folder "$folder" \
  --accessibility off "$@"
echo "== accessibility on, a listener on the bus"
/usr/bin/python3 "$bench/listener.py" 2>"$log" &
listener=$!
until grep -q ready "$log" 2>/dev/null; do sleep 0.1; done
QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$build/bench/window/window_bench" --cli "$build/cli/veradiroz-cli" --folder "$folder" \
  --accessibility on "$@"
kill -TERM "$listener"
wait "$listener" || true
grep events "$log" || true
rm -f "$log"
INSIDE
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$inside" "$build" "$folder" "$bench" "$@"
