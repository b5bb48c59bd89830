#!/usr/bin/env bash
# Builds the Debian packages from this tree with debhelper (debian/), checks them with lintian and
# leaves them in dist/:
#   admindb       the command-line tool, its manual page and bash completion, and the guide; no
#                 graphical libraries, for servers without a desktop
#   admin-editor  the editor, its desktop launcher, menu entry, icon and manual pages
#
#   scripts/build-debs.sh
#
# The tree is built as it is, uncommitted changes included, in a copy outside it, so that the
# build leaves nothing in the tree but dist/. Install with "sudo dpkg -i dist/*.deb".
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=$root/dist

WITH_DEBS=1 "$root/scripts/install-deps.sh" run

# One version: the project's, which the changelog's newest entry must name.
version=$(sed -n 's/^project(admin_editor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
if [ "$changelog_version" != "$version" ]; then
  echo "debian/changelog is at $changelog_version but the project at $version: add an entry" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/admin-editor-debs-XXXXXX")
trap 'rm -rf "$work"' EXIT
source=$work/admin-editor-$version
mkdir "$source"
# The files git knows or would add (not the build folders it ignores), as they are on disk.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$source"

echo "== building the Debian packages in $source" >&2
(cd "$source" && DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck noddebs" dpkg-buildpackage -b -us -uc)

mkdir -p "$dist"
rm -f "$dist"/admindb_*.deb "$dist"/admin-editor_*.deb "$dist"/admin-editor_*.changes "$dist"/admin-editor_*.buildinfo
changes=$(ls "$work"/admin-editor_"$version"_*.changes)
cp "$work"/*.deb "$changes" "$work"/admin-editor_"$version"_*.buildinfo "$dist"/

echo "== lintian" >&2
lintian --fail-on error,warning "$dist/$(basename "$changes")"
ls -1 "$dist"/*.deb
