#!/usr/bin/env bash
# Builds the Debian packages (scripts/build-debs.sh, lintian included), installs them with dpkg,
# checks what a server operator reaches for, and removes them again: nothing may be left behind.
# admindb alone must install without the editor and without any graphical library.
# Needs root (or sudo), and a machine where neither package is installed yet.
#
#   tests/check_debs.sh [--built]    (--built: take the packages dist/ holds, without building them)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in admindb admin-editor; do
  installed "$p" && fail "$p is installed already; this check would remove it"
done

[ "${1:-}" = --built ] || "$root/scripts/build-debs.sh"
admindb_deb=$(ls "$root"/dist/admindb_*.deb)
editor_deb=$(ls "$root"/dist/admin-editor_*.deb)

# The tool's package holds no graphical dependency.
depends=$(dpkg-deb -f "$admindb_deb" Depends)
grep -Eqi 'wx|gtk|x11' <<<"$depends" && fail "admindb depends on a graphical library: $depends"

cleanup() { $sudo dpkg --purge admin-editor admindb >/dev/null 2>&1 || true; }
trap cleanup EXIT

$sudo dpkg -i "$admindb_deb" || fail "admindb does not install on its own"
files=$(dpkg -L admindb)
$sudo dpkg -i "$editor_deb" || fail "admin-editor does not install"
files+=$'\n'$(dpkg -L admin-editor)

for f in /usr/bin/admindb /usr/share/bash-completion/completions/admindb /usr/share/man/man1/admindb.1.gz \
  /usr/share/doc/admindb/cli.md /usr/share/doc/admindb/copyright \
  /usr/bin/admin-editor /usr/bin/admin-editor-launcher /usr/share/applications/admin-editor.desktop \
  /usr/share/icons/hicolor/48x48/apps/admin-editor.png /usr/share/icons/hicolor/scalable/apps/admin-editor.svg \
  /usr/share/man/man1/admin-editor.1.gz /usr/share/locale/de/LC_MESSAGES/admin-editor.mo \
  /usr/share/locale/pt_BR/LC_MESSAGES/admin-editor.mo; do
  [ -e "$f" ] || fail "no $f"
done
/usr/bin/admindb --help | grep -q "Usage: admindb" || fail "admindb --help does not work"
# admindb's output is read by scripts: English whatever the user's language.
LANGUAGE=de LANG=de_DE.UTF-8 /usr/bin/admindb --help | grep -q "Usage: admindb" || fail "admindb --help is not English"
grep -q '^Name\[de\]=' /usr/share/applications/admin-editor.desktop || fail "the menu entry has no German name"
for page in admindb admin-editor admin-editor-launcher; do
  man -w "$page" >/dev/null || fail "man -w $page finds no page"
done
man_text=$(MANWIDTH=80 man admindb 2>/dev/null)
grep -q "admindb restore" <<<"$man_text" || fail "man admindb lacks the restore command"
# The editor's page names the guide where it is installed.
zcat /usr/share/man/man1/admin-editor.1.gz | grep -q '/usr/share/doc/admindb/' ||
  fail "admin-editor.1 does not point to /usr/share/doc/admindb"

$sudo dpkg --purge admin-editor admindb >/dev/null || fail "the packages do not purge"
trap - EXIT
left=$(while IFS= read -r f; do if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <<<"$files")
[ -z "$left" ] || fail "left behind after purge: $left"
for p in admindb admin-editor; do
  installed "$p" && fail "$p is still installed"
done
echo "Debian packages: built, lintian clean, installed, checked and purged"
