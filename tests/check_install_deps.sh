#!/usr/bin/env bash
# What scripts/install-deps.sh would install on a machine that has nothing, checked without
# installing: running (scripts/run.sh) gets what building and starting the programs needs and none
# of the test or measuring packages; testing gets all of that and those too.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

run=$("$root/scripts/install-deps.sh" run --print)
test=$("$root/scripts/install-deps.sh" test --print)
has() { grep -qx -- "$2" <<<"$1"; }

for p in g++ cmake gettext libwxgtk3.2-dev libcli11-dev nlohmann-json3-dev xvfb xdotool imagemagick; do
  has "$run" "$p" || fail "run does not install $p"
done
for p in libgtest-dev libgmock-dev libbenchmark-dev x11-utils desktop-file-utils python3-pyatspi \
  libxtst-dev man-db bash-completion librsvg2-bin clang wine ansible-core openssh-server debhelper lintian; do
  has "$run" "$p" && fail "run installs $p, which only testing or measuring needs"
done
while read -r p; do
  has "$test" "$p" || fail "test lacks $p, which run installs"
done <<<"$run"
for p in libgtest-dev libbenchmark-dev x11-utils locales man-db bash-completion g++-mingw-w64-x86-64-posix wine \
  ansible-core openssh-server openssh-client debhelper lintian; do
  has "$test" "$p" || fail "test does not install $p"
done
has "$(WITH_FUZZ=1 "$root/scripts/install-deps.sh" run --print)" clang || fail "WITH_FUZZ adds no clang"
has "$(WITH_WINDOWS=1 "$root/scripts/install-deps.sh" run --print)" g++-mingw-w64-x86-64-posix ||
  fail "WITH_WINDOWS adds no MinGW"
has "$(WITH_DEBS=1 "$root/scripts/install-deps.sh" run --print)" debhelper || fail "WITH_DEBS adds no debhelper"
"$root/scripts/install-deps.sh" frobnicate 2>/dev/null && fail "an unknown mode is accepted"

# --dry-run, with dpkg-query answering that every package is installed, then that none is.
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$fake/dpkg-query"
chmod +x "$fake/dpkg-query"
out=$(PATH=$fake:$PATH "$root/scripts/install-deps.sh" run --dry-run 2>"$fake/err")
[ -z "$out" ] || fail "--dry-run lists packages when every one is installed: $out"
grep -q "nothing to install" "$fake/err" || fail "--dry-run does not say there is nothing to install: $(cat "$fake/err")"
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
out=$(PATH=$fake:$PATH "$root/scripts/install-deps.sh" run --dry-run 2>"$fake/err")
[ "$out" = "$run" ] || fail "--dry-run with nothing installed does not list every package run needs"
grep -q "nothing to install" "$fake/err" && fail "--dry-run says nothing to install while packages are missing"

# run.sh refuses a folder that is not there before it builds anything.
out=$("$root/scripts/run.sh" "$fake/nonexistent" 2>&1) && fail "run.sh accepts a folder that does not exist"
grep -q "the folder \"$fake/nonexistent\" does not exist" <<<"$out" || fail "run.sh says: $out"
grep -q "Installing\|Building\|cmake" <<<"$out" && fail "run.sh built before checking the folder: $out"

# run.sh builds without the tests and benchmarks, so that their libraries are not needed.
grep -q -- "-DADMIN_BUILD_TESTS=OFF" "$root/scripts/run.sh" || fail "run.sh builds the tests"
grep -q -- "-DADMIN_BUILD_BENCH=OFF" "$root/scripts/run.sh" || fail "run.sh builds the benchmarks"
grep -q 'install-deps.sh" run' "$root/scripts/run.sh" || fail "run.sh installs more than run needs"
echo "run installs $(wc -l <<<"$run") packages, test $(wc -l <<<"$test")"
