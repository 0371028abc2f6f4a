#!/usr/bin/env bash
# Each desktop file through the validator made for it.
# Usage: desktop_files_validate.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
desktop=$1/desktop
desktop-file-validate "$desktop/org.quire.Quire.desktop"
appstreamcli validate --no-net "$desktop/org.quire.Quire.metainfo.xml"
# The screenshot it names is the one desktop/make-screenshot.sh made.
shot=$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "$desktop/org.quire.Quire.metainfo.xml")
file "$desktop/screenshots/$shot" | grep -q 'PNG image data'
xmllint --noout "$desktop/org.quire.Quire.mime.xml" "$desktop/icons/org.quire.Quire.svg"

# A .thumbnailer file has no validator of its own: its one group and keys
# are checked here (the install test runs its command).
diff - "$desktop/org.quire.Quire.thumbnailer" <<'ENTRY'
[Thumbnailer Entry]
TryExec=quire-tool
Exec=quire-tool thumbnail %i %o %s
MimeType=application/x-ebook-executable;
ENTRY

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
