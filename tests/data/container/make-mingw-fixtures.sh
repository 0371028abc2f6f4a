#!/usr/bin/env bash
# Makes two book executables with a real Windows toolchain (Debian's
# mingw-w64: windres and gcc), independently of Quire's own writer:
#   mingw-pe32.exe      i686-w64-mingw32   (PE32)
#   mingw-pe32plus.exe  x86_64-w64-mingw32 (PE32+)
# The EBOOK resource is written byte by byte below and linked in by windres;
# the tail settings block is appended afterwards. container/tests/
# MingwFixturesTest.cpp checks what they hold. Run from anywhere; the results
# are committed.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

le32() {
  local v=$(( $1 & 0xFFFFFFFF ))
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) \
    $((v >> 16 & 255)) $((v >> 24 & 255)))"
}
flag() { printf "$(printf '\\x%02x' "$1")"; }
bstr() { le32 "${#1}"; printf '%s' "$1"; }  # book string (LC_ALL=C: length in bytes)

# Stored files, back to back in the reverse of their file-table order: the
# reader must find each one only through its FileOffset.
pic='BM fake picture'
page='<html><body>Built by mingw</body></html>'
{ bstr "$pic"; bstr "$page"; } > "$work/files.bin"
page_offset=$(( 4 + ${#pic} ))
settings_offset=$(stat -c %s "$work/files.bin")

{
  # 1 FileTable: lines separated by CR alone, as the authoring tool writes them.
  bstr $'book/index.htm=*\t*\t\t'"$page_offset"$'\rbook/pic.bmp=\t\t\t0\r'
  bstr $'eapp://book/index.htm\tHome\t\rhttp://example.org/\tSite\t*'  # 2 Bookmarks
  bstr 'reserved'          # 3
  le32 1024; le32 768       # 4, 5
  flag 0; flag 1; flag 0; flag 1   # 6-9
  bstr 'About the mingw book'      # 10
  flag 1                    # 11 ShowStatusBar
  flag 1; flag 0; bstr 'Hello from mingw'   # 12 ShowIntro, 12a message, 12e
  flag 1; flag 1            # 13 ShowToolbar, 13a ToolbarAtBottom
  le32 0x00336699; le32 42  # 13b ToolbarColor, 13c reserved
  flag 0; le32 2            # 13d no captions, 13e two buttons
  le32 0; le32 3            # button: no glyph, tag 3
  bstr 'BMglyph'; le32 11   # button: glyph, tag 11
  printf '%033d' 0 | tr 0 '\377'   # 14 reserved block (any content)
  bstr $'r1\rr2'            # 15 reserved line list
  le32 7; le32 "$settings_offset"  # trailer
} > "$work/settings.bin"
cat "$work/files.bin" "$work/settings.bin" > "$work/ebook.bin"

cat > "$work/book.rc" <<'RC'
EBOOK RCDATA "ebook.bin"
RC
cat > "$work/start.c" <<'C'
/* The smallest Windows program: returns at once. */
int start(void) { return 0; }
C

tail_block() {  # $1: the block's offset in the file
  bstr '00112233AABBCCDD'
  bstr 'MinGW fixture'
  bstr $'name=value\r\nother=2\r\n'
  flag 0                    # no header picture
  flag 1; bstr '<html>sale</html>'
  bstr 'mingw'; bstr 'http://example.org/'; bstr 'mailto:a@example.org'; bstr 'Holder'
  bstr 'reserved'
  le32 8; printf '\0\0\1\0icon'  # AboutIcon: ICO bytes (NULs cannot live in a bash string)
  le32 "$1"
}

build() {  # toolchain prefix, entry symbol, output
  (cd "$work" && "$1-windres" book.rc -O coff -o "$1.res.o" &&
    "$1-gcc" -Os -s -nostdlib -nostartfiles -Wl,-e,"$2" -o "$1.exe" start.c "$1.res.o")
  local size
  size=$(stat -c %s "$work/$1.exe")
  { cat "$work/$1.exe"; tail_block "$size"; } > "$here/$3"
}
build i686-w64-mingw32 _start mingw-pe32.exe
build x86_64-w64-mingw32 start mingw-pe32plus.exe
ls -l "$here"/mingw-*.exe
