#!/usr/bin/env bash
# Measures how long the editor takes from being started to its window being mapped on the screen,
# with no "admindb" and with a 1000-record one, in a virtual X server. Prints the median and the
# range of RUNS starts of each (default 21).
#
#   scripts/measure-startup.sh [RUNS] [PROGRAM...]
#
# PROGRAM defaults to the Release editor that scripts/run.sh builds; any other program that opens
# one window can be measured the same way (e.g. build/bench/bare-frame, a frame with no controls).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-21}
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$root/build/editor/admin-editor")
for i in "${!programs[@]}"; do
  programs[$i]=$(realpath "${programs[$i]}")  # each start runs in another directory
done

if [ -z "${MEASURE_STARTUP_INNER:-}" ]; then
  "$root/scripts/install-deps.sh"
  MEASURE_STARTUP_INNER=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11 exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    "$0" "$runs" "${programs[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty" "$work/full"
# 1000 records named admin0 ... admin999, each with an id and one permission.
{
  printf '\xe8\x03\x00\x00'
  for i in $(seq 0 999); do
    printf '%-21s' "admin$i" | tr ' ' '\0'
    printf '%-25s' "STEAM_0:1:$i" | tr ' ' '\0'
    printf '%-21s' "" | tr ' ' '\0'
    printf '\x01'; printf '%-30s' "" | tr ' ' '\0'
  done
} >"$work/full/admindb"
[ "$(stat -c %s "$work/full/admindb")" = 98004 ] || { echo "fixture has the wrong size" >&2; exit 1; }

# One start: the time from just before exec to the MapNotify of its window, in microseconds.
measure_once() {
  local program=$1 dir=$2 line start end="" pid xev
  rm -f "$work/events" && mkfifo "$work/events"
  stdbuf -oL xev -root -event substructure >"$work/events" &
  xev=$!
  exec 3<"$work/events"
  sleep 0.2  # xev is listening
  start=$EPOCHREALTIME
  (cd "$dir" && exec "$program") &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    IFS= read -r -t 1 line <&3 || continue
    if [[ $line == MapNotify* ]]; then
      end=$EPOCHREALTIME
      break
    fi
  done
  exec 3<&-
  kill "$pid" "$xev" 2>/dev/null || true
  wait "$pid" "$xev" 2>/dev/null || true
  [ -n "$end" ] || { echo "$program ended without showing a window" >&2; exit 1; }
  echo $(( ${end/./} - ${start/./} ))
}

report() {
  local label=$1; shift
  printf '%s\n' "$@" | sort -n | awk -v label="$label" '
    { v[NR] = $1 }
    END { printf "%-40s median %6.1f ms  (min %6.1f, max %6.1f, %d runs)\n", label,
          v[int(NR / 2) + 1] / 1000, v[1] / 1000, v[NR] / 1000, NR }'
}

for program in "${programs[@]}"; do
  measure_once "$program" "$work/empty" >/dev/null  # warm the caches
  empty=() full=()
  for _ in $(seq 1 "$runs"); do
    empty+=("$(measure_once "$program" "$work/empty")")
    full+=("$(measure_once "$program" "$work/full")")
  done
  report "$(basename "$program"), no admindb" "${empty[@]}"
  report "$(basename "$program"), 1000 records" "${full[@]}"
done
