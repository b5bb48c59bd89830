#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in an ordinary build (then
# the README's install from a clean clone and the Debian packages), once built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and once cross-built for Windows and run under
# Wine. The GUI tests start their own virtual X server, so no display is needed.
#
#   scripts/test.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh" test

echo "== build and test" >&2
cmake -S "$root" -B "$root/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-test" -j "$jobs"
ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"

# Each builds the programs afresh (without tests), so they run once here rather than in each build.
echo "== a clean clone: scripts/run.sh, then cmake --install build" >&2
"$root/tests/check_clean_clone.sh"
echo "== the Debian packages: built, lintian, installed, checked, purged" >&2
"$root/tests/check_debs.sh"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer" >&2
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DADMIN_SANITIZE=ON \
  -DADMIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-sanitize" -j "$jobs"
ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"

echo "== cross-build for Windows, test under Wine and pack" >&2
"$root/scripts/build-windows.sh" --test

echo "== admindb on Linux and on Windows: the same commands give the same bytes" >&2
"$root/scripts/with-wine.sh" "$root/build-windows/wine-prefix" \
  "$root/tests/cli/compare_with_linux.sh" "$root/build-test/cli/admindb" "$root/build-windows/cli/admindb.exe"
