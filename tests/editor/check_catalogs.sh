#!/usr/bin/env bash
# Checks every catalog of po/ against the template the build made: each passes msgfmt --check
# (header, plural forms, the same %s and %d as its source, one mnemonic where the source has one),
# translates every text of the template with none left fuzzy, has the plural forms its language
# has, and gives the buttons of each window mnemonics of their own.
#
#   check_catalogs.sh TEMPLATE PO_DIR
set -euo pipefail
template=${1:?usage: check_catalogs.sh TEMPLATE PO_DIR}
dir=${2:?usage: check_catalogs.sh TEMPLATE PO_DIR}
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# How many forms a count takes in each language.
declare -A plurals=([de]=2 [es]=2 [fr]=2 [pt_BR]=2 [pl]=3 [ru]=3)
# The buttons of one window: their mnemonics must differ. "&History..." is the main window's too.
windows=(
  "main window|&Add|&Delete|&Write to file|&Close|&History..."
  "replace question|&Replace|&Do Not Replace"
  "history dialog|&Only changes of the selected admin|&Restore"
  "write-first question|&Write First|&Cancel"
)

# The translation of a one-line source text, an obsolete entry's too (kept for a window whose
# texts are not in the sources yet).
translation() {
  sed -n "/^\(#~ \)\?msgid \"$(sed 's/[.[\*^$/]/\\&/g' <<<"$2")\"\$/{n;s/^\(#~ \)\?msgstr \"\(.*\)\"\$/\2/p;q}" "$1"
}

languages=$(grep -v '^#' "$dir/LINGUAS")
[ -n "$languages" ] || fail "no language in $dir/LINGUAS"
for language in $languages; do
  po=$dir/$language.po
  [ -f "$po" ] || { fail "$language: no $po"; continue; }
  if ! stats=$(LC_ALL=C msgfmt --check --check-accelerators='&' --statistics -o /dev/null "$po" 2>&1); then
    fail "$language: msgfmt --check: $stats"
  fi
  case "$stats" in *fuzzy* | *untranslated*) fail "$language: $stats" ;; esac
  # Every text of the template is there, translated.
  msgcmp "$po" "$template" >/dev/null 2>&1 || fail "$language: $(msgcmp "$po" "$template" 2>&1 | head -n 5)"
  expected=${plurals[$language]:-}
  if [ -z "$expected" ]; then
    fail "$language: how many plural forms it has is not known here"
  elif ! grep -q "^\"Plural-Forms: nplurals=$expected;" "$po"; then
    fail "$language: not $expected plural forms: $(grep '^"Plural-Forms' "$po")"
  fi
  for window in "${windows[@]}"; do
    IFS='|' read -r -a texts <<<"$window"
    keys=()
    for source in "${texts[@]:1}"; do
      text=$(translation "$po" "$source")
      [ -n "$text" ] || { fail "$language: no translation of \"$source\""; continue; }
      key=$(LC_ALL=C.UTF-8 sed -n 's/^[^&]*&\(.\).*/\L\1/p' <<<"$text")
      [ -n "$key" ] || { fail "$language: \"$text\" has no mnemonic"; continue; }
      keys+=("$key")
    done
    duplicates=$(printf '%s\n' "${keys[@]}" | sort | uniq -d)
    [ -z "$duplicates" ] || fail "$language: the ${texts[0]}'s mnemonics repeat: $duplicates"
  done
done
[ "$failed" = 0 ] && echo "catalogs:" $languages "checked against $template"
exit "$failed"
