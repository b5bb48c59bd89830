#!/usr/bin/env bash
# Inside an X server: starts the editor, waits for its window, saves a screenshot of it as a PNG,
# then presses the window's "Close" button and waits for the editor to end.
#
#   headless-screenshot.sh EDITOR OUTPUT.png
set -euo pipefail
editor=$1
output=$2

"$editor" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 200); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the editor ended before showing its window" >&2; exit 1; }
  sleep 0.05
done
[ -n "$window" ] || { echo "the editor's window did not appear" >&2; exit 1; }

sleep 0.5  # let the first paint finish
import -window "$window" "$output"

# The "Close" button sits at (417, 427) + half its 103 x 26 size, in the panel that fills the
# window, scaled like the window itself (539 pixels wide at 96 DPI).
eval "$(xdotool getwindowgeometry --shell "$window")"
scale_x=$(( WIDTH * 1000 / 539 ))
xdotool mousemove --window "$window" $(( (417 + 51) * scale_x / 1000 )) $(( (427 + 13) * scale_x / 1000 )) click 1
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the editor did not close; stopping it" >&2
  exit 1
fi
trap - EXIT
wait "$pid"
