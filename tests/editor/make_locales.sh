#!/usr/bin/env bash
# Compiles the locales the translated window tests run in into a folder of the tests' own, for
# LOCPATH: the machine's own set of locales is left as it is, and needs none of them.
#
#   make_locales.sh DIR LOCALE...     (LOCALE as de_DE.UTF-8)
set -euo pipefail
dir=${1:?usage: make_locales.sh DIR LOCALE...}
shift
mkdir -p "$dir"
for locale in "$@"; do
  [ -f "$dir/$locale/LC_CTYPE" ] && continue
  # localedef warns about what the sources leave to another locale; the locale is made all the same.
  localedef --no-archive -i "${locale%%.*}" -f "${locale#*.}" "$dir/$locale" >/dev/null 2>&1 ||
    [ -f "$dir/$locale/LC_CTYPE" ] || {
    echo "cannot make the locale $locale (are the locales' sources of the 'locales' package there?)" >&2
    exit 1
  }
done
