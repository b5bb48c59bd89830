#!/usr/bin/env bash
# Installs what is missing, builds the editor and starts it in the current directory, or in DIR.
# The editor reads and writes "admindb" in the directory it starts in.
#
#   scripts/run.sh [DIR]
#   scripts/run.sh --build-only
#
# It builds everything "cmake --install build" installs (the programs, their manual pages); with
# --build-only it stops there.
# Without a display (no DISPLAY or WAYLAND_DISPLAY), it starts the editor in a virtual X server,
# saves a screenshot of the window, prints where it is, and closes the editor with its own
# "Close" button.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

# The folder is checked before the build, which takes minutes the first time.
if [ $# -ge 1 ] && [ "$1" != --build-only ] && [ ! -d "$1" ]; then
  if [ -e "$1" ]; then
    echo "$0: \"$1\" is not a folder; give the folder that holds (or is to hold) admindb" >&2
  else
    echo "$0: the folder \"$1\" does not exist; create it (mkdir -p \"$1\") or give another" >&2
  fi
  exit 2
fi

"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DADMIN_BUILD_TESTS=OFF -DADMIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
editor="$build/editor/admin-editor"

if [ "${1:-}" = --build-only ]; then
  exit 0
fi

if [ $# -ge 1 ]; then
  cd -- "$1"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$editor"
fi

screenshot="$build/admin-editor-screenshot.png"
echo "No display: starting the editor in a virtual X server (Xvfb) in $(pwd)" >&2
NO_AT_BRIDGE=1 GDK_BACKEND=x11 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  "$root/scripts/headless-screenshot.sh" "$editor" "$screenshot"
echo "Screenshot of the editor window: $screenshot"
