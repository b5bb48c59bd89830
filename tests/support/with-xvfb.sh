#!/usr/bin/env bash
# Runs a command on a virtual X server of its own and returns the command's exit code.
#
#   with-xvfb.sh [Xvfb options ...] -- COMMAND [ARGS ...]
#
# Xvfb picks a free display number itself (-displayfd), so that runs started side by side never
# race for one as "xvfb-run -a" does (both choose the same number; one server fails to start). As
# with xvfb-run, only a client holding the run's own cookie may connect.
set -euo pipefail

server_options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  server_options+=("$1")
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: $0 [Xvfb options ...] -- COMMAND [ARGS ...]" >&2
  exit 2
fi
shift

dir=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# The server accepts every cookie in its file whatever display it names; the client's file names
# the display once it is known.
cookie=$(mcookie)
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/display"
Xvfb -displayfd 3 -auth "$dir/server" "${server_options[@]}" 3>"$dir/display" 2>"$dir/log" &
server=$!
display=""
read -r display <"$dir/display" || true
if [ -z "$display" ]; then
  echo "$0: the X server did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
export DISPLAY=":$display" XAUTHORITY="$dir/client"
xauth -q add "$DISPLAY" . "$cookie"

status=0
"$@" || status=$?
exit "$status"
