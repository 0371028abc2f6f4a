#!/usr/bin/env bash
# The Debian package made by CPack from the build: its files are the
# install rules' files under /usr, and its dependencies hold the libraries
# found by dpkg-shlibdeps and the web engine's helper process, each once;
# its manual pages render.
# Usage: desktop_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
build_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/quire_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libstdc++6 libpcre2-8-0; do
  grep -q "\b$needed\b" <<<"$depends" || { echo "Depends lacks $needed" >&2; exit 1; }
done
if grep -q '^QUIRE_GUI:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  for needed in libqt6webenginecore6-bin libqt6webenginecore6 libqt6widgets6; do
    grep -q "\b$needed\b" <<<"$depends" || { echo "Depends lacks $needed" >&2; exit 1; }
  done
fi
duplicates=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ (]+).*/\1/' | sort | uniq -d)
[[ -z "$duplicates" ]] || { echo "Depends names twice: $duplicates" >&2; exit 1; }
[[ $(dpkg-deb -f "$deb" Package) == quire ]]
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$work/files"
for file in ./usr/bin/quire-tool ./usr/share/mime/packages/org.quire.Quire.xml \
  ./usr/share/thumbnailers/org.quire.Quire.thumbnailer \
  ./usr/share/icons/hicolor/scalable/apps/org.quire.Quire.svg ./usr/share/doc/quire/copyright \
  ./usr/share/man/man1/quire-tool.1.gz; do
  grep -qx "$file" "$work/files" || { echo "package lacks $file" >&2; exit 1; }
done
# The Flash player's files, when the build has them.
if [[ -d "$build_dir/app/ruffle" ]]; then
  grep -qx ./usr/share/quire/ruffle/ruffle.js "$work/files" ||
    { echo "package lacks Ruffle" >&2; exit 1; }
fi
# Binaries are stripped in the package.
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/quire-tool" | grep -q ', stripped'
# The manual pages render, as `man quire` shows them once installed.
pages=(quire-tool)
grep -q '^QUIRE_GUI:BOOL=ON' "$build_dir/CMakeCache.txt" && pages+=(quire)
for page in "${pages[@]}"; do
  LC_ALL=C.UTF-8 MANPATH=$work/root/usr/share/man MANWIDTH=80 man -P cat "$page" 2>&1 >"$work/$page.txt" |
    { ! grep .; } || { echo "man $page failed or warned" >&2; exit 1; }
  grep -q "^NAME" "$work/$page.txt" && grep -q "^ *$page " "$work/$page.txt" ||
    { echo "man $page did not render" >&2; cat "$work/$page.txt" >&2; exit 1; }
done
echo "package: $(basename "$deb") fine"
