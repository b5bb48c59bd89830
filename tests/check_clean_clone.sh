#!/usr/bin/env bash
# The README's sequence on a fresh clone: "scripts/run.sh" builds what "cmake --install build"
# installs, and the installed tool, manual pages, documentation and completion work
# (tests/cli/check_install.sh). run.sh stops before starting the editor (--build-only). The clone
# holds what is committed, so uncommitted changes are not part of this check.
#
#   tests/check_clean_clone.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/admin-editor-clone-XXXXXX")
trap 'rm -rf "$work"' EXIT

git clone --quiet "$root" "$work/clone"
"$work/clone/scripts/run.sh" --build-only
"$work/clone/tests/cli/check_install.sh" "$work/clone/build"
echo "a clean clone builds with scripts/run.sh and installs with cmake --install build"
