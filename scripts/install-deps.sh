#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and only those missing.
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
