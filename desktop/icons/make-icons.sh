#!/usr/bin/env bash
# Renders the application icon's PNG sizes from org.quire.Quire.svg (needs
# rsvg-convert, from scripts/install-deps fixtures). The results are
# committed; run again after changing the SVG.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/org.quire.Quire.svg" -o "$here/org.quire.Quire-$size.png"
done
