#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and only those missing.
# WITH_WINDOWS=1 adds those of the Windows cross build; WITH_FUZZ=1 those of the fuzzers.
# "apt-get update" runs only when something has to be installed.
set -euo pipefail

packages=(
  # build
  g++ make cmake pkg-config
  # libraries
  libwxgtk3.2-dev libgtk-3-dev libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  # the GUI tests map spare keys to characters outside ASCII, and press Alt chords (XTest)
  libx11-dev libxtst-dev
  # running and testing the window without a desktop
  xvfb xauth xdotool imagemagick fonts-dejavu-core
  # measuring start-up (xev)
  x11-utils
  # checking the installed desktop entry
  desktop-file-utils
  # reading the window as a screen reader does: the accessibility bus, GTK's bridge to it, and
  # the Python client library, in a D-Bus session of the test's own
  dbus at-spi2-core libatk-adaptor python3-pyatspi
  # rendering the icon from its SVG (scripts/render-icons.sh)
  librsvg2-bin
)
if [ "${WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi
# The Windows cross build (scripts/build-windows.sh), apart from the Linux build's packages above.
if [ "${WITH_WINDOWS:-0}" = 1 ]; then
  packages+=(
    # the MinGW-w64 compilers with the posix thread model, and zlib for wxWidgets
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
    # running the programs and their tests
    wine wine64
    # fetching and unpacking Debian's wxWidgets source package (scripts/build-wx-msw.sh)
    dpkg-dev xz-utils
    # GoogleTest's sources, built for Windows (scripts/build-gtest-msw.sh)
    googletest
    # packing the programs (scripts/build-windows.sh)
    zip
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
