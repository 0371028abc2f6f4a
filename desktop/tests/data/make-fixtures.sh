#!/usr/bin/env bash
# Makes the desktop tests' Windows program with Debian's mingw-w64 (windres
# and gcc; scripts/install-deps fixtures):
#   string-table-program.exe  a program, not a book, whose string table
#                             holds "EBOOK CONVERTER": the text of the
#                             resource's name, without the name itself
# desktop_mime_type.sh checks that it is not taken for a book. Run from
# anywhere; the result is committed.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/program.rc" <<'RC'
STRINGTABLE
BEGIN
  1 "EBOOK CONVERTER"
END
RC
cat >"$work/start.c" <<'C'
/* The smallest Windows program: returns at once. */
int start(void) { return 0; }
C
(cd "$work" && x86_64-w64-mingw32-windres program.rc -O coff -o program.res.o &&
  x86_64-w64-mingw32-gcc -Os -s -nostdlib -nostartfiles -Wl,-e,start \
    -o program.exe start.c program.res.o)
cp "$work/program.exe" "$here/string-table-program.exe"
ls -l "$here/string-table-program.exe"
