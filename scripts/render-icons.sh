#!/usr/bin/env bash
# Renders the editor's icon (editor/icons/admin-editor.svg) to the PNG sizes a desktop looks for,
# and to a Windows .ico holding the sizes Windows uses. The results are checked in, so that the
# build needs no SVG renderer; run this after changing the SVG.
#
#   scripts/render-icons.sh
set -euo pipefail

icons=$(cd "$(dirname "${BASH_SOURCE[0]}")/../editor/icons" && pwd)
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$icons/admin-editor.svg" -o "$icons/admin-editor-$size.png"
done
convert "$icons"/admin-editor-{16,24,32,48,256}.png "$icons/admin-editor.ico"
