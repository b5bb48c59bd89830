#!/usr/bin/env bash
# Builds GoogleTest and GoogleMock for Windows with the MinGW-w64 cross compiler, from the sources
# in Debian's googletest package, and prints the folder they are installed in (a CMake prefix).
#
#   scripts/build-gtest-msw.sh
#
# Debian ships GoogleTest built for Linux only. The build takes half a minute, so it is kept in
# the same cache as wxWidgets (see scripts/build-wx-msw.sh) under a name made of the package
# version and a hash of the toolchain, and reused.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache="${WX_MSW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/admin-editor}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
source=/usr/src/googletest

if [ ! -f "$source/CMakeLists.txt" ]; then
  echo "$source is missing: run WITH_WINDOWS=1 scripts/install-deps.sh" >&2
  exit 1
fi
version=$(dpkg-query -W -f='${Version}' googletest)
key=$( (cat "$toolchain"; x86_64-w64-mingw32-g++-posix --version | head -n1) | sha256sum | cut -c1-12)
prefix="$cache/googletest-msw-$version-$key"

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/googletest-msw.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$(date +%s)
echo "Building GoogleTest $version for Windows into $prefix" >&2
rm -rf "$prefix.partial"
log="$work/build.log"
if ! { cmake -S "$source" -B "$work" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix.partial" >"$log" 2>&1 &&
  cmake --build "$work" -j "$(nproc)" >>"$log" 2>&1 && cmake --install "$work" >>"$log" 2>&1; }; then
  tail -n 40 "$log" >&2
  exit 1
fi
# The installed config files name the folder they were installed into.
grep -rl "$prefix.partial" "$prefix.partial" | xargs -r sed -i "s|$prefix.partial|$prefix|g"
printf 'version=%s\nbuild_seconds=%s\n' "$version" "$(($(date +%s) - started))" >"$prefix.partial/.complete"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
# Builds for an older toolchain file are never used again.
find "$cache" -maxdepth 1 -name 'googletest-msw-*' ! -path "$prefix" -exec rm -rf {} +
echo "Built in $(($(date +%s) - started)) s" >&2
echo "$prefix"
