#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop needs to start the editor:
# the program and its launcher in bin/, in share/applications/ a desktop entry that validates and
# starts the launcher, named in every language of po/, the icon it names in share/icons/hicolor/
# at every usual size, and the catalogs in share/locale/, where the program looks beside its bin/.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: check_install.sh BUILD_DIR}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/admin-editor-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

program=$prefix/bin/admin-editor
launcher=$prefix/bin/admin-editor-launcher
entry=$prefix/share/applications/admin-editor.desktop
for p in "$program" "$launcher"; do
  [ -f "$p" ] && [ -x "$p" ] || fail "no executable $p"
  # Every library it needs is found from the installed place.
  missing=$(ldd "$p" | grep 'not found' || true)
  [ -z "$missing" ] || fail "unresolved libraries of $p: $missing"
done
[ -f "$entry" ] || fail "no desktop entry $entry"

# Warnings count too: the entry is small enough to be clean.
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(key Type)" = Application ] || fail "Type is '$(key Type)'"
[ "$(key Name)" = "Admin Editor" ] || fail "Name is '$(key Name)', not the window's title"
[ "$(key Terminal)" = false ] || fail "Terminal is '$(key Terminal)'"
# The menu starts the launcher, which asks for the server's folder: started directly, the editor
# would edit an admindb in whatever folder the menu starts programs in.
[ "$(key Exec)" = admin-editor-launcher ] || fail "Exec is '$(key Exec)'"
[ -x "$prefix/bin/$(key Exec)" ] || fail "Exec names no installed program"

# The icon is named by its theme name, and the theme holds it as SVG and at the usual sizes, each
# PNG really of its size.
[ "$(key Icon)" = admin-editor ] || fail "Icon is '$(key Icon)'"
icons=$prefix/share/icons/hicolor
[ -s "$icons/scalable/apps/admin-editor.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/admin-editor.png
  [ -f "$png" ] || fail "no $png"
  # The PNG header's width and height: bytes 16 to 23, big-endian.
  dims=$(od -A n -t u1 -j 16 -N 8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "$dims" = "$size $size" ] || fail "$png is $dims, not $size x $size"
done

# Every language of po/: its catalog, and the entry's name and comment in it.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
for language in $(grep -v '^#' "$source_dir/po/LINGUAS"); do
  catalog=$prefix/share/locale/$language/LC_MESSAGES/admin-editor.mo
  [ -s "$catalog" ] || fail "no catalog $catalog"
  for k in Name Comment; do
    [ -n "$(key "$k\[$language\]")" ] || fail "the desktop entry has no $k[$language]"
  done
done

echo "installed: $program, $launcher, $entry, icons in $icons, catalogs in $prefix/share/locale"
