#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop needs to start the editor:
# the program in bin/, and in share/applications/ a desktop entry that validates and starts it.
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
entry=$prefix/share/applications/admin-editor.desktop
[ -f "$program" ] && [ -x "$program" ] || fail "no executable $program"
[ -f "$entry" ] || fail "no desktop entry $entry"

# Every library the program needs is found from the installed place.
missing=$(ldd "$program" | grep 'not found' || true)
[ -z "$missing" ] || fail "unresolved libraries: $missing"

# Warnings count too: the entry is small enough to be clean.
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(key Type)" = Application ] || fail "Type is '$(key Type)'"
[ "$(key Name)" = "Admin Editor" ] || fail "Name is '$(key Name)', not the window's title"
[ "$(key Terminal)" = false ] || fail "Terminal is '$(key Terminal)'"
# The command is the installed program, found on PATH, with no arguments: the editor reads none.
[ "$(key Exec)" = admin-editor ] || fail "Exec is '$(key Exec)'"
[ -x "$prefix/bin/$(key Exec)" ] || fail "Exec names no installed program"

echo "installed: $program, $entry"
