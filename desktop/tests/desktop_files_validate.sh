#!/usr/bin/env bash
# Each desktop file through the validator made for it.
# Usage: desktop_files_validate.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
desktop=$1/desktop
desktop-file-validate "$desktop/org.quire.Quire.desktop"
appstreamcli validate --no-net "$desktop/org.quire.Quire.metainfo.xml"
xmllint --noout "$desktop/org.quire.Quire.mime.xml" "$desktop/icons/org.quire.Quire.svg"

# The PNG sizes are the SVG's renderings at the size their names say.
for png in "$desktop"/icons/org.quire.Quire-*.png; do
  size=${png##*-}
  size=${size%.png}
  read -r width height < <(file "$png" | sed -E 's/.* ([0-9]+) x ([0-9]+).*/\1 \2/')
  [[ "$width" == "$size" && "$height" == "$size" ]] || {
    echo "$png is ${width}x$height, not ${size}x$size" >&2
    exit 1
  }
done
echo "desktop files valid"
