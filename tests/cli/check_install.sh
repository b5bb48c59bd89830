#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a shell user reaches for: the manual pages
# (read with man -l), the documentation, and the bash completion as bash-completion loads it, asked
# for a command, an option, a permission and an admin whose name holds a space and non-ASCII.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: check_install.sh BUILD_DIR}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/admindb-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
[ -x "$prefix/bin/admindb" ] || fail "no $prefix/bin/admindb"

# Manual pages: they render, and admindb's is its --help (every command, the exit status).
for page in admindb admin-editor; do
  file=$prefix/share/man/man1/$page.1
  [ -s "$file" ] || fail "no manual page $file"
  text=$(MANWIDTH=80 man -l "$file" 2>&1) || fail "man -l $file: $text"
  grep -q "$page" <<<"$text" || fail "$page.1 does not name $page"
done
man_text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/admindb.1" 2>/dev/null)
for word in list show add set remove check export import diff --file --quiet "Exit status"; do
  grep -q -- "$word" <<<"$man_text" || fail "admindb.1 does not mention $word"
done

for doc in README.md cli.md file-format.md; do
  [ -s "$prefix/share/doc/admin_editor/$doc" ] || fail "no $doc under share/doc/admin_editor"
done

completion=$prefix/share/bash-completion/completions/admindb
[ -s "$completion" ] || fail "no completion at $completion"

# A folder with an admin file whose second admin has a space and non-ASCII letters in the name.
work=$prefix/work
mkdir -p "$work/sub"
export PATH=$prefix/bin:$PATH
(cd "$work" && admindb add alice >/dev/null && admindb -f sub/admindb add solo >/dev/null &&
  admindb -f sub/admindb add 'José Ñ' >/dev/null) || fail "could not make the admin file"

results=$(cd "$work" && bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  complete -p admindb
  ask() {
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _admindb admindb "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s|" "${COMPREPLY[@]}"; echo
  }
  ask admindb imp
  ask admindb list --js
  ask admindb set alice --grant kick,lockse
  ask admindb --file sub/admindb show Jo
  ask admindb -f sub/admindb remove ""
  ask admindb show ""
' bash "$completion") || fail "the completion failed: $results"

expect() {
  local line=$1 want=$2
  [ "$(sed -n "${line}p" <<<"$results")" = "$want" ] ||
    fail "completion line $line is '$(sed -n "${line}p" <<<"$results")', expected '$want'; all:
$results"
}
expect 1 "complete -F _admindb admindb"
expect 2 "import|"
expect 3 "--json|"
expect 4 "kick,lockserver|"
expect 5 'José\ Ñ|'
expect 6 '\#1|solo|\#2|José\ Ñ|'
expect 7 '\#1|alice|'
echo "installed: manual pages, documentation and completion in $prefix"
