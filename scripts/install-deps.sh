#!/usr/bin/env bash
# Installs the Debian packages a script needs, and only those missing.
#
#   scripts/install-deps.sh [run|test] [--print|--dry-run]
#
# run:  building the two programs and their manual pages, and starting the editor (scripts/run.sh),
#       also without a display.
# test: everything run needs, and what the tests, benchmarks and measurements need (the default),
#       with the Windows cross build, whose programs are tested under Wine too.
# WITH_WINDOWS=1 adds the packages of the Windows cross build to run; WITH_DEBS=1 those that build
# the Debian packages; WITH_FUZZ=1 those of the fuzzers.
# --print lists every package the mode needs, whatever is installed, and installs nothing;
# --dry-run lists only the missing ones and installs nothing.
# "apt-get update" runs only when something has to be installed.
set -euo pipefail

mode=test
action=install
for arg in "$@"; do
  case "$arg" in
    run | test) mode=$arg ;;
    --print) action=print ;;
    --dry-run) action=dry-run ;;
    *)
      echo "usage: $0 [run|test] [--print|--dry-run]" >&2
      exit 2
      ;;
  esac
done

packages=(
  # build
  g++ make cmake pkg-config
  # the editor's texts in other languages: the template made from the sources, the catalogs
  # compiled (xgettext, msgfmt, msgmerge)
  gettext
  # libraries
  libwxgtk3.2-dev libgtk-3-dev libcli11-dev nlohmann-json3-dev libacl1-dev
  # starting the editor without a display (scripts/headless-screenshot.sh): a virtual X server,
  # a font, finding and clicking the window, the screenshot
  xvfb xauth fonts-dejavu-core xdotool imagemagick
)
if [ "$mode" = test ]; then
  packages+=(
    # test and benchmark libraries
    libgtest-dev libgmock-dev libbenchmark-dev
    # the GUI tests map spare keys to characters outside ASCII, and press Alt chords (XTest)
    libx11-dev libxtst-dev
    # measuring start-up (xev)
    x11-utils
    # checking the installed desktop entry, manual page and completion
    desktop-file-utils man-db bash-completion
    # reading the window as a screen reader does: the accessibility bus, GTK's bridge to it, and
    # the Python client library, in a D-Bus session of the test's own
    dbus at-spi2-core libatk-adaptor python3-pyatspi
    # the locales' sources, from which the translated window's tests compile German, Russian and
    # French locales of their own (tests/editor/make_locales.sh)
    locales
    # rendering the icon from its SVG (scripts/render-icons.sh)
    librsvg2-bin
    # the Ansible collection's fleet test: ansible-playbook, and a server of its own over SSH
    ansible-core openssh-server openssh-client
    # giving files and folders POSIX ACLs in the attack tests (setfacl, getfacl)
    acl
  )
fi
# Building the Debian packages (scripts/build-debs.sh): debhelper, and lintian to check them.
if [ "$mode" = test ] || [ "${WITH_DEBS:-0}" = 1 ]; then
  packages+=(debhelper lintian)
fi
if [ "${WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi
# The Windows cross build (scripts/build-windows.sh), apart from the Linux build's packages above.
if [ "$mode" = test ] || [ "${WITH_WINDOWS:-0}" = 1 ]; then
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

if [ "$action" = print ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "$action" = dry-run ]; then
  # The list on standard output stays a list of packages, empty when none is missing.
  if [ ${#missing[@]} -eq 0 ]; then
    echo "nothing to install: every package $mode needs is installed" >&2
  else
    printf '%s\n' "${missing[@]}"
  fi
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
