#!/usr/bin/env bash
# Runs a command (say, ctest on the Windows build) with a Wine prefix ready and its server running,
# then stops that server.
#
#   scripts/with-wine.sh PREFIX COMMAND [ARG...]
#
# PREFIX is created on first use (several seconds and about 0.7 GB). Each build tree should have its
# own: the server is stopped at the end, which would break another run sharing the prefix.
#
# Why not let the first test start Wine: Wine's services (services.exe, winedevice.exe, ...) start
# with the first program and outlive it, holding its standard output open, so ctest would wait for
# them forever. Started here, with their output going nowhere, they are already up when the tests
# run; and with the server kept running between programs, each test starts in a fraction of a second
# instead of several.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 PREFIX COMMAND [ARG...]" >&2
  exit 2
fi
prefix=$1
shift
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
trap stop EXIT
wineserver -p </dev/null >/dev/null 2>&1 || true # already running: keep it
wine wineboot </dev/null >/dev/null 2>&1
"$@"
