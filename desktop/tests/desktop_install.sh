#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: exactly the expected files land,
# the installed programs run, their manual pages render, and the desktop
# files refer to what is there.
# Usage: desktop_install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
build_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

expected=(
  bin/quire-tool
  share/icons/hicolor/scalable/apps/org.quire.Quire.svg
  share/mime/packages/org.quire.Quire.xml
  share/thumbnailers/org.quire.Quire.thumbnailer
  share/doc/quire/copyright
  share/man/man1/quire-tool.1.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x$size/apps/org.quire.Quire.png")
done
gui=$(sed -n 's/^QUIRE_GUI:BOOL=//p' "$build_dir/CMakeCache.txt")
if [[ "$gui" == ON ]]; then
  expected+=(
    bin/quire
    share/applications/org.quire.Quire.desktop
    share/metainfo/org.quire.Quire.metainfo.xml
    share/man/man1/quire.1.gz
  )
  # The Flash player's files, when the build has them (scripts/install-deps).
  ruffle=$(sed -n 's/^QUIRE_RUFFLE_SOURCE_DIR:PATH=//p' "$build_dir/CMakeCache.txt")
  if [[ -f "$ruffle/ruffle.js" ]]; then
    for file in "$ruffle"/*.js "$ruffle"/*.wasm "$ruffle"/LICENSE_*; do
      expected+=("share/quire/ruffle/$(basename "$file")")
    done
  fi
fi
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)

"$prefix/bin/quire-tool" --version | grep -q '^quire-tool '

# Each manual page renders without a warning and says what the program's
# help says: its options (quire-tool's commands), under its own name. The
# page's text is justified, so words may stand more than a space apart.
check_page() {  # page, then words its help holds
  local page=$1 text
  shift
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l -P cat "$prefix/share/man/man1/$page.1.gz" 2>"$prefix/man.err")
  if [[ -s "$prefix/man.err" ]]; then
    echo "man -l $page:" >&2
    cat "$prefix/man.err" >&2
    exit 1
  fi
  rm "$prefix/man.err"
  for word in "^NAME" "^ *$page - " "^SYNOPSIS|^DESCRIPTION" "$@"; do
    grep -Eq -- "$word" <<<"$text" || { echo "man $page lacks $word" >&2; exit 1; }
  done
}
check_page quire-tool "^ *cat \[--stored\] BOOK NAME" "^ *thumbnail BOOK OUT.png SIZE" \
  "Writes +the +book's +own +icon" "quire\(1\)"
[[ "$gui" == ON ]] && check_page quire "--version" "--screenshot" "quire-tool\(1\)"

# The thumbnailer's command, as a file manager runs it, with the installed tool.
thumbnailer=$prefix/share/thumbnailers/org.quire.Quire.thumbnailer
command=$(sed -n 's/^Exec=//p' "$thumbnailer")
command=${command//%i/$build_dir/samples/sample-book.exe}
command=${command//%o/$prefix/thumbnail.png}
command=${command//%s/128}
PATH="$prefix/bin:$PATH" $command
file "$prefix/thumbnail.png" | grep -q 'PNG image data, 128 x 128, 8-bit/color RGBA'
rm "$prefix/thumbnail.png"
[[ -x "$prefix/bin/quire-tool" ]]
if [[ "$gui" == ON ]]; then
  env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/quire" --version | grep -q '^quire '
  entry=$prefix/share/applications/org.quire.Quire.desktop
  desktop-file-validate "$entry"
  [[ -x "$prefix/bin/$(sed -n 's/^TryExec=//p' "$entry")" ]]
  [[ -f "$prefix/share/icons/hicolor/48x48/apps/$(sed -n 's/^Icon=//p' "$entry").png" ]]
  appstreamcli validate --no-net "$prefix/share/metainfo/org.quire.Quire.metainfo.xml" >/dev/null
fi

# The installed MIME package compiles and claims the sample book.
XDG_DATA_HOME="$prefix/share" update-mime-database "$prefix/share/mime"
type=$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share GIO_USE_VFS=local \
  gio info -a standard::content-type "$build_dir/samples/sample-book.exe" |
  sed -n 's/.*standard::content-type: //p')
[[ "$type" == application/x-ebook-executable ]] || {
  echo "installed MIME type: sample book is $type" >&2
  exit 1
}
echo "install into a prefix: all in place"
