#!/usr/bin/env bash
# Builds wxWidgets 3.2 for Windows (MSW, 64-bit, static, Release) with the MinGW-w64 cross compiler,
# from Debian's own wxwidgets3.2 source package, and prints the folder it is installed in.
#
#   scripts/build-wx-msw.sh            # build once, or reuse the cached build
#   WX_MSW_CACHE=DIR scripts/build-wx-msw.sh
#
# The build takes a quarter of an hour on two cores, so it lives in a cache outside the clone
# (default ${XDG_CACHE_HOME:-$HOME/.cache}/admin-editor) under a name made of the source version
# and a hash of the options and the compiler: a second run, or another clone, reuses it, and a
# change to either builds afresh beside it. Only the base and core libraries are built; the editor
# needs nothing else, and every feature left out is code that need not build or be trusted.
#
# Needs the packages that "WITH_WINDOWS=1 scripts/install-deps.sh" installs, and root (or sudo) the
# first time, to add the deb-src entry that "apt-get source" needs.
set -euo pipefail

host=x86_64-w64-mingw32
cache="${WX_MSW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/admin-editor}"
jobs="${WX_MSW_JOBS:-$(nproc)}"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# The feature set. zlib comes from libz-mingw-w64-dev (static); the image, XML and regex libraries
# are not built at all, since no code of ours loads images, parses XML or matches patterns.
configure_options=(
  --host="$host" --build="$(gcc -dumpmachine)"
  --with-msw --disable-shared --enable-unicode --enable-optimise --disable-debug_info
  --with-zlib=sys --without-libpng --without-libjpeg --without-libtiff --without-expat
  --without-regex --without-liblzma --without-nanosvg --without-libcurl --without-opengl
  --disable-sockets --disable-protocols --disable-url --disable-webrequest --disable-fs_inet
  --disable-html --disable-htmlhelp --disable-help --disable-mshtmlhelp --disable-aui --disable-stc
  --disable-xrc --disable-svg --disable-mediactrl --disable-webview --disable-richtext
  --disable-propgrid --disable-ribbon --disable-arttango --disable-debugreport --disable-secretstore
  --disable-precomp-headers
)

# Adds a deb-src entry for the archive the machine already uses for Debian's main packages, with
# the same signing key, unless "apt-get source" can already find the package.
ensure_source_entry() {
  if apt-cache showsrc wxwidgets3.2 2>/dev/null | grep -q '^Package: wxwidgets3.2'; then
    return
  fi
  local codename uri="" keyring=""
  # shellcheck source=/dev/null
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822: the stanza whose Suites has the release itself (not -updates or -security).
    read -r uri keyring < <(awk -v suite="$codename" '
      BEGIN { RS = ""; FS = "\n" }
      {
        u = ""; k = ""; s = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { u = $i; sub(/^URIs:[ \t]*/, "", u); sub(/[ \t].*/, "", u) }
          if ($i ~ /^Signed-By:/) { k = $i; sub(/^Signed-By:[ \t]*/, "", k) }
          if ($i ~ /^Suites:/) { n = split($i, w, /[ \t]+/); for (j = 2; j <= n; j++) if (w[j] == suite) s = 1 }
        }
        if (s && u != "") { print u, k; exit }
      }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk -v suite="$codename" '$1 == "deb" && $0 !~ /\[/ && $3 == suite { print $2; exit }' \
      /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  echo "Adding a deb-src entry for $uri $codename main" >&2
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: $codename"
    echo "Components: main"
    [ -n "$keyring" ] && echo "Signed-By: $keyring"
  } | $sudo tee /etc/apt/sources.list.d/admin-editor-src.sources >/dev/null
  $sudo apt-get update -qq
}

for tool in "$host-g++-posix" "$host-gcc-posix"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run WITH_WINDOWS=1 scripts/install-deps.sh" >&2
    exit 1
  fi
done

ensure_source_entry
version=$(apt-cache showsrc wxwidgets3.2 | awk '/^Version:/ { print $2 }' | sort -V | tail -n1)
key=$(printf '%s\n' "$version" "${configure_options[@]}" "$("$host-g++-posix" --version | head -n1)" \
  | sha256sum | cut -c1-12)
prefix="$cache/wx-msw-$version-$key"

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/wx-msw.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$(date +%s)

echo "Fetching the source of wxwidgets3.2 $version" >&2
(cd "$work" && apt-get source -qq --download-only "wxwidgets3.2=$version" >/dev/null 2>&1)
dpkg-source --no-check -x "$work"/wxwidgets3.2_*.dsc "$work/src" >/dev/null

echo "Building wxWidgets $version for MSW into $prefix (about 15 minutes on two cores)" >&2
mkdir -p "$work/build"
# Installed into a staging folder beside the cache first, then moved into place whole: a build
# that fails or is interrupted leaves nothing that a later run would take for finished.
stage="$cache/.stage-$key"
rm -rf "$stage"
trap 'rm -rf "$work" "$stage"' EXIT
(
  cd "$work/build"
  # The posix-thread compilers, so that std::thread and friends work in our code and wx's alike.
  "$work/src/configure" --prefix="$prefix" "${configure_options[@]}" \
    CC="$host-gcc-posix" CXX="$host-g++-posix" >"$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; exit 1; }
  make -j "$jobs" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; exit 1; }
  make install DESTDIR="$stage" >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log" >&2; exit 1; }
)
printf 'version=%s\noptions=%s\nbuild_seconds=%s\n' "$version" "${configure_options[*]}" \
  "$(($(date +%s) - started))" >"$stage$prefix/.complete"
rm -rf "$prefix"
mv "$stage$prefix" "$prefix"
echo "Built in $(($(date +%s) - started)) s, $(du -sh "$prefix" | cut -f1) installed" >&2
echo "$prefix"
