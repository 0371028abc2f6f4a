#!/usr/bin/env bash
# Which program a desktop opens a file with by default, once the desktop
# entry is installed under a private XDG data folder: Quire for book
# executables, and never for other Windows programs, whether or not
# another program claims them. Asked as xdg-mime asks it in a GNOME-like
# and in a generic session, and as GLib (GNOME's file manager) asks it.
# Usage: desktop_default_application.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The user's folders hold Quire's files; the system's hold the shared MIME
# database (for the types' parents) and, in the second round, another
# program that claims Windows executables.
mkdir -p "$work/home/share/applications" "$work/home/share/mime/packages" \
  "$work/system/applications" "$work/config" "$work/bin"
ln -s /usr/share/mime "$work/system/mime"
cp "$source_dir/desktop/org.quire.Quire.desktop" "$work/home/share/applications/"
cp "$source_dir/desktop/org.quire.Quire.mime.xml" "$work/home/share/mime/packages/"
XDG_DATA_HOME="$work/home/share" update-mime-database "$work/home/share/mime"
update-desktop-database "$work/home/share/applications"
# GLib drops an entry whose program is not on the PATH.
for program in quire windows-programs; do
  printf '#!/bin/sh\n' >"$work/bin/$program"
  chmod +x "$work/bin/$program"
done

session() {  # the environment of a user with nothing configured
  env -i PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_CONFIG_DIRS="$work/config" XDG_DATA_HOME="$work/home/share" \
    XDG_DATA_DIRS="$work/system" "$@"
}

failed=0
check() {  # round, desktop, type, expected default ("-" for none)
  local round=$1 desktop=$2 type=$3 expected=$4 actual glib
  actual=$(session XDG_CURRENT_DESKTOP="$desktop" xdg-mime query default "$type")
  glib=$(session XDG_CURRENT_DESKTOP="$desktop" gio mime "$type" 2>/dev/null |
    sed -n 's/^Default application for .*: //p')
  [[ "$expected" == - ]] && expected=
  if [[ "$actual" != "$expected" ]]; then
    echo "FAIL $round, $desktop: xdg-mime's default for $type is '$actual', expected '$expected'" >&2
    failed=1
  fi
  if [[ "$glib" != "$expected" ]]; then
    echo "FAIL $round, $desktop: GLib's default for $type is '$glib', expected '$expected'" >&2
    failed=1
  fi
}

# Round 1: nothing else installed. Round 2: a program for Windows
# executables installed system-wide, as a package would put it there.
types=(application/x-ms-dos-executable application/x-msdownload
  application/vnd.microsoft.portable-executable)
for desktop in GNOME X-Generic; do
  check "alone" "$desktop" application/x-ebook-executable org.quire.Quire.desktop
  for type in "${types[@]}"; do
    check "alone" "$desktop" "$type" -
  done
done

cat >"$work/system/applications/windows-programs.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Windows Programs
Exec=windows-programs %f
MimeType=application/x-ms-dos-executable;application/x-msdownload;application/vnd.microsoft.portable-executable;
ENTRY
update-desktop-database "$work/system/applications"
for desktop in GNOME X-Generic; do
  check "beside another program" "$desktop" application/x-ebook-executable org.quire.Quire.desktop
  for type in "${types[@]}"; do
    check "beside another program" "$desktop" "$type" windows-programs.desktop
  done
done

# "Open with" lists every application that the menu shows, so the entry
# must stay visible there.
entry=$work/home/share/applications/org.quire.Quire.desktop
if grep -Eq '^(NoDisplay|Hidden)=true' "$entry" || grep -q '^OnlyShowIn=' "$entry"; then
  echo "FAIL the entry is hidden from the menu and so from \"Open with\"" >&2
  failed=1
fi
[[ $failed == 0 ]] && echo "default applications as expected"
exit $failed
