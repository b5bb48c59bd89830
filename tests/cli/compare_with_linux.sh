#!/usr/bin/env bash
# Runs the same admindb commands with a Linux build and a Windows build (under Wine) on copies of
# one sample file, and compares what they leave: the exit status, every byte of standard output and
# of standard error, and every byte of the admin file after each change.
#
#   tests/cli/compare_with_linux.sh LINUX_ADMINDB WINDOWS_ADMINDB_EXE [WINEPREFIX]
#
# Run it through scripts/with-wine.sh so that Wine's server is up (each command then takes a
# fraction of a second):
#   scripts/with-wine.sh build-windows/wine-prefix \
#     tests/cli/compare_with_linux.sh build-test/cli/admindb build-windows/cli/admindb.exe
#
# What may differ is masked before comparing, and only that: the times and names of kept versions
# (the runs happen at different moments) and the owner a version is shown with (a Unix user name;
# none on Windows). Exit status 0 when everything else is byte-identical, 1 otherwise.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 LINUX_ADMINDB WINDOWS_ADMINDB_EXE [WINEPREFIX]" >&2
  exit 2
fi
linux=$(realpath "$1")
windows=$(realpath "$2")
if [ $# -ge 3 ]; then
  export WINEPREFIX=$3
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Both programs read the same setting, never the caller's.
unset ADMINDB_HISTORY

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows" "$work/out"

# The sample: characters above 0x7F (UTF-8 on the command line, Windows-1252 in the file), quotes,
# commas, a backslash, blanks, passwords and permissions.
sample() {
  "$linux" --keep-versions 0 add "José" --id "STEAM_0:1:234" --grant kick,ban --password-stdin <<<'s3cret' >/dev/null
  "$linux" --keep-versions 0 add "Renée \"R\", €" --id "€42" --grant all >/dev/null
  "$linux" --keep-versions 0 add ' lead\trail ' --id "" --grant mute >/dev/null
  "$linux" --keep-versions 0 add "bob" --id "B-2" --password-stdin <<<'pw,with"quote' >/dev/null
}
(cd "$work/linux" && sample) || {
  echo "cannot make the sample file" >&2
  exit 1
}
cp "$work/linux/admindb" "$work/windows/admindb"

# Input files for import and diff, the same in both folders.
printf 'name,id,permissions\r\nJos\xc3\xa9,STEAM_0:1:234,kick\r\nab\x1ac,,ban mute\r\n' >"$work/import.csv"
(cd "$work/linux" && "$linux" export --format json --include-passwords) >"$work/export.json"
cp "$work/linux/admindb" "$work/other.admindb"
(cd "$work/linux" && "$linux" --keep-versions 0 --file ../other.admindb remove bob >/dev/null)
for side in linux windows; do
  cp "$work/import.csv" "$work/export.json" "$work/other.admindb" "$work/$side/"
done

# What a kept version may show differently: its time, its file's name, its owner.
mask() {
  sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/TIME/g' \
    -e 's/[0-9]{8}-[0-9]{6}-[0-9]{8}/VERSION/g' \
    -e 's/, owner [^;]*;/;/g' -e 's/"owner": "[^"]*"/"owner": "OWNER"/g'
}

compared=0
differing=0
step=0
# run MASK STDIN ARGS...: one command on both sides, then the outputs and the files compared.
run() {
  local masked=$1 input=$2
  shift 2
  step=$((step + 1))
  local name
  name=$(printf '%02d' "$step")
  for side in linux windows; do
    local program=$linux
    [ "$side" = windows ] && program="wine $windows"
    (cd "$work/$side" && $program "$@" <"$input" >"$work/out/$name.$side.out" 2>"$work/out/$name.$side.err"
      echo $? >"$work/out/$name.$side.status")
    if [ "$masked" = masked ]; then
      for stream in out err; do
        mask <"$work/out/$name.$side.$stream" >"$work/out/$name.$side.$stream.masked"
        mv "$work/out/$name.$side.$stream.masked" "$work/out/$name.$side.$stream"
      done
    fi
  done
  local what
  for what in status out err; do
    compared=$((compared + 1))
    if ! cmp -s "$work/out/$name.linux.$what" "$work/out/$name.windows.$what"; then
      differing=$((differing + 1))
      echo "DIFFERENT $what of: admindb $*"
      diff <(od -c "$work/out/$name.linux.$what") <(od -c "$work/out/$name.windows.$what") | head -20
    fi
  done
  compared=$((compared + 1))
  if ! cmp -s "$work/linux/admindb" "$work/windows/admindb"; then
    differing=$((differing + 1))
    echo "DIFFERENT admin file after: admindb $*"
    cmp "$work/linux/admindb" "$work/windows/admindb" | head -3
  fi
}

none=/dev/null
run plain $none list
run plain $none list --json
run plain $none show "José" --show-password
run plain $none show '#2' --json
run plain $none export --format json
run plain $none export --format csv --include-passwords
run plain $none export --format json --include-passwords
run plain $none check
run plain $none check --json
run plain $none diff other.admindb
run plain "$work/other.admindb" diff -
run plain $none show nobody
run plain $none frobnicate
run plain $none --version
run plain $none --help
run plain $none add "Zoë" --id "Z-1" --grant kick,mute
run plain "$work/import.csv" set "Zoë" --password-stdin --revoke all --grant ban
run plain $none set '#2' --name "Renée" --id "€43"
run plain $none remove bob
run plain $none import import.csv --replace --dry-run
run plain "$work/import.csv" import - --format csv --replace
run plain $none import export.json --replace
run masked $none history
run masked $none history --json
run plain $none diff @1
run plain $none list --at @2
run masked $none undo
run plain $none export --format csv
run plain $none add "wide中" # refused: Windows-1252 cannot store it

echo "$compared comparisons over $step commands: $((compared - differing)) byte-identical, $differing different"
[ "$differing" -eq 0 ]
