#!/usr/bin/env bash
# The MIME type of book executables, as GLib's programs see it once
# update-mime-database has compiled it: books are told apart from other
# executables by content (the resource directory's record of the name
# "EBOOK", not the word anywhere), with or without the ".exe" extension.
# Usage: desktop_mime_type.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages"
cp "$source_dir/desktop/org.quire.Quire.mime.xml" "$work/share/mime/packages/"
XDG_DATA_HOME="$work/share" update-mime-database "$work/share/mime"

book=$build_dir/samples/sample-book.exe
cp "$book" "$work/book.exe"
cp "$book" "$work/book-without-extension"
cp "$book" "$work/BOOK.EXE"
cp "$source_dir/tests/data/container/mingw-pe32plus.exe" "$work/mingw-book.exe"
cp "$source_dir/tests/data/container/mingw-pe32.exe" "$work/mingw-pe32-book.exe"
# A real program whose string table holds the resource's name as text.
cp "$source_dir/desktop/tests/data/string-table-program.exe" "$work/converter.exe"
printf 'MZ' >"$work/program.exe"
head -c 6000 /dev/zero >>"$work/program.exe"
# The resource name, but past the first 4,096 bytes, as in a large program.
{ printf 'MZ'; head -c 5000 /dev/zero; printf '\5\0E\0B\0O\0O\0K\0'; } >"$work/late-name.exe"
# The name without "MZ" in front is no executable at all.
{ printf 'ZM\5\0'; printf 'E\0B\0O\0O\0K\0'; } >"$work/not-mz.exe"
printf 'just text\n' >"$work/text.exe"

failed=0
while read -r name expected; do
  actual=$(XDG_DATA_HOME="$work/share" XDG_DATA_DIRS=/usr/share GIO_USE_VFS=local \
    gio info -a standard::content-type "$work/$name" | sed -n 's/.*standard::content-type: //p')
  if [[ "$actual" != "$expected" ]]; then
    echo "FAIL $name: $actual, expected $expected" >&2
    failed=1
  fi
done <<'TABLE'
book.exe               application/x-ebook-executable
book-without-extension application/x-ebook-executable
BOOK.EXE               application/x-ebook-executable
mingw-book.exe         application/x-ebook-executable
mingw-pe32-book.exe    application/x-ebook-executable
converter.exe          application/x-ms-dos-executable
program.exe            application/x-ms-dos-executable
late-name.exe          application/x-ms-dos-executable
not-mz.exe             application/x-ms-dos-executable
text.exe               application/x-ms-dos-executable
TABLE
exit $failed
