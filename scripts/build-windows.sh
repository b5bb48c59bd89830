#!/usr/bin/env bash
# Cross-builds the editor and admindb for 64-bit Windows and packs them, with the editor's
# catalogs (share/locale beside the programs, where the editor looks), the README and the docs,
# into dist/admin-editor-windows-x64.zip.
#
#   scripts/build-windows.sh           # build and pack
#   scripts/build-windows.sh --test    # also build the tests and run them under Wine
#
# The programs are linked statically: the zip's two .exe files need only what every Windows has.
# The first run installs the cross tools and builds wxWidgets for Windows into a cache outside the
# clone (see scripts/build-wx-msw.sh), which takes a quarter of an hour on two cores; later runs
# reuse it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-windows"
dist="$root/dist"
name=admin-editor-windows-x64
jobs=$(nproc)

run_tests=0
case "${1:-}" in
  "") ;;
  --test) run_tests=1 ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

if [ "$run_tests" = 1 ]; then
  "$root/scripts/install-deps.sh" test
else
  WITH_WINDOWS=1 "$root/scripts/install-deps.sh" run
fi
wx=$("$root/scripts/build-wx-msw.sh")
prefixes=("$wx")
if [ "$run_tests" = 1 ]; then
  prefixes+=("$("$root/scripts/build-gtest-msw.sh")")
fi

echo "== cross-build for Windows" >&2
tests=OFF
[ "$run_tests" = 1 ] && tests=ON
cmake -S "$root" -B "$build" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DwxWidgets_CONFIG_EXECUTABLE="$wx/bin/wx-config" \
  -DCMAKE_PREFIX_PATH="$(IFS=';'; echo "${prefixes[*]}")" \
  -DADMIN_BUILD_TESTS="$tests" -DADMIN_BUILD_BENCH=OFF -DADMIN_WINEPREFIX="$build/wine-prefix" >/dev/null
cmake --build "$build" -j "$jobs"

if [ "$run_tests" = 1 ]; then
  echo "== test under Wine" >&2
  # The window's tests need an X server; Wine's own services must start after it and end before it.
  # Wine's client now and then loses its server as a program starts ("wine client error: recvmsg:
  # Connection reset by peer") before any test code runs, so a failed test gets one more run here;
  # the Linux builds run the same tests with no second chance.
  NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$root/scripts/with-wine.sh" "$build/wine-prefix" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2
fi

echo "== pack $dist/$name.zip" >&2
# The same sources give the same archive: the last commit's time on every file and in the
# executables' headers, a fixed file order, no owners or other extra fields.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
stage="$build/package"
rm -rf "$stage"
mkdir -p "$stage/$name/docs" "$dist"
for program in editor/admin-editor.exe cli/admindb.exe; do
  SOURCE_DATE_EPOCH=$epoch x86_64-w64-mingw32-strip -o "$stage/$name/$(basename "$program")" "$build/$program"
done
# The editor's texts in other languages, where it looks for them beside itself.
cp -r "$build/share" "$stage/$name/share"
cp "$root/README.md" "$stage/$name/"
cp "$root"/docs/*.md "$stage/$name/docs/"
rm -f "$dist/$name.zip"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort >"$build/package.list" &&
  xargs -d '\n' touch -d "@$epoch" <"$build/package.list" &&
  TZ=UTC zip -q -X -D "$dist/$name.zip" -@ <"$build/package.list")
if ! cmake -E tar tf "$dist/$name.zip" | LC_ALL=C sort | cmp -s - "$build/package.list"; then
  echo "$dist/$name.zip does not hold what was packed" >&2
  exit 1
fi
echo "$dist/$name.zip:" >&2
(cd "$stage" && find "$name" -type f -printf '  %p  %s bytes\n' | LC_ALL=C sort) >&2
