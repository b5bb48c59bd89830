#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a shell user reaches for: the manual pages
# (read with man -l), the documentation, and the bash completion as bash-completion loads it, asked
# for a command, an option, a permission, an admin whose name holds a space and non-ASCII, and a
# kept version. Every command and option that --help lists must have its place in the manual page
# (a section per command, with an example) and be offered by the completion.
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
# Justified lines stretch their spaces: words are looked for with single spaces between them.
man_text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/admindb.1" 2>/dev/null | tr -s ' ')
for word in list show add set remove check export import diff --file --quiet "Exit status"; do
  grep -q -- "$word" <<<"$man_text" || fail "admindb.1 does not mention $word"
done
# Both pages name the documentation where this prefix put it.
for page in admindb admin-editor; do
  grep -q -- "$prefix/share/doc/admin_editor/" "$prefix/share/man/man1/$page.1" ||
    fail "$page.1 does not point to $prefix/share/doc/admin_editor"
done
# The launcher's page is the editor's, named from the top of the manual tree as man reads it.
(cd "$prefix/share/man" && MANWIDTH=80 man -l man1/admin-editor-launcher.1 2>/dev/null) | grep -q admin-editor-launcher ||
  fail "admin-editor-launcher.1 does not show the editor's page"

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

# Two writes, so that the history holds @1 and @2.
(cd "$work" && admindb add bob >/dev/null && admindb remove bob >/dev/null) || fail "could not write twice"

# Names that read differently inside each kind of quote.
mkdir -p "$work/quoted"
(cd "$work" && admindb -f quoted/admindb add "O'Neil" >/dev/null &&
  admindb -f quoted/admindb add 'Say "hi" $HOME' >/dev/null) || fail "could not make the quoted admin file"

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
  ask admindb restore ""
  ask admindb -f sub/admindb list --at @
  ask admindb add -=Sniper=- --grant=kick,lockse
  ask admindb export --format ""
  ask admindb --file sub/admindb show "'"'"'Jo"
  ask admindb --file sub/admindb show "\"Jo"
  ask admindb -f quoted/admindb show "'"'"'O"
  ask admindb -f quoted/admindb show "\"Say"
  ask admindb -f quoted/admindb show Say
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
expect 8 '@1|@2|'
expect 9 '@1|'
expect 10 '--grant=kick,lockserver|'
expect 11 'json|csv|'
# Inside a quote that opens the word, readline keeps the quote and closes it: the name is offered as
# it reads inside that quote, with no backslash before a space.
expect 12 'José Ñ|'
expect 13 'José Ñ|'
expect 14 "O'\\''Neil|"
expect 15 'Say \"hi\" \$HOME|'
expect 16 'Say\ \"hi\"\ \$HOME|'

# Every command and every option that --help lists (the options before the command with the
# first, "admindb --help"): offered by the completion, and in the command's section of the manual
# page with an example.
options_in() { grep -oE '^  (-[a-zA-Z], ?)?--?[a-zA-Z][a-zA-Z-]*' | tr ',' '\n' | tr -d ' '; }
offered() {
  (cd "$work" && bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=(admindb "$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _admindb admindb "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' bash "$completion" "$@")
}
help=$(admindb --help)
commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | awk 'NR > 1 && NF { print $1 }')
[ "$(wc -l <<<"$commands")" -ge 13 ] || fail "admindb --help lists too few commands: $commands"
offered_commands=$(offered "")
global_options=$(options_in <<<"$help")
offered_global=$(offered -)
for option in $global_options; do
  grep -qx -- "$option" <<<"$offered_global" || fail "the completion does not offer $option"
done
man_roff=$(cat "$prefix/share/man/man1/admindb.1")
for command in $commands; do
  grep -qx -- "$command" <<<"$offered_commands" || fail "the completion does not offer the command $command"
  offered_options=$(offered "$command" -)
  # The command's section of the manual page: from its heading to the next heading.
  section=$(awk -v h=".SS \"admindb $command\"" '$0 == h { on = 1; next } on && /^\.S[SH] / { exit } on' <<<"$man_roff")
  [ -n "$section" ] || fail "admindb.1 has no section for $command"
  grep -q '^Example' <<<"$section" || fail "admindb.1 has no example for $command"
  for option in $(admindb "$command" --help | options_in) $global_options; do
    grep -qx -- "$option" <<<"$offered_options" || fail "the completion does not offer $option after $command"
  done
  for option in $(admindb "$command" --help | options_in); do
    grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" <<<"$section" ||
      fail "the section of $command in admindb.1 lacks $option"
  done
done
echo "installed: manual pages, documentation and completion in $prefix"
