#!/usr/bin/env bash
# Makes the thumbnail fixtures with a real Windows toolchain (Debian's
# binutils-mingw-w64: windres, as, ld) and icotool, independently of Quire:
#   icon-book.exe     an executable with an icon group of five images and the
#                     RCDATA resource EBOOK (a few bytes: the thumbnail only
#                     looks for the resource, it never reads the book)
#   icon-program.exe  the same icon, no EBOOK: a program, not a book
# The icon's images, one colour each, with a transparent 4x4 top-left corner:
#   16x16  8 bits, palette  red     (transparency from the AND mask)
#   24x24  24 bits          white   (transparency from the AND mask)
#   32x32  32 bits          green   (transparency from the alpha channel)
#   48x48  4 bits, palette  blue    (transparency from the AND mask)
#   256x256 PNG             yellow  (transparency from the PNG's alpha)
# tools/quire-tool/tests/ThumbnailCommandTest.cpp checks what quire-tool
# thumbnail makes of them. Needs rsvg-convert (scripts/install-deps fixtures).
# The results are committed.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=x86_64-w64-mingw32

picture() {  # size colour output
  cat >"$work/p.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="$1" height="$1" viewBox="0 0 $1 $1">
  <path d="M4 0 H$1 V$1 H0 V4 H4 Z" fill="$2"/>
</svg>
SVG
  rsvg-convert -w "$1" -h "$1" "$work/p.svg" -o "$3"
}
picture 16 '#ff0000' "$work/16.png"
picture 24 '#ffffff' "$work/24.png"
picture 32 '#00ff00' "$work/32.png"
picture 48 '#0000ff' "$work/48.png"
picture 256 '#ffff00' "$work/256.png"
icotool -c -o "$work/book.ico" -b 8 "$work/16.png" -b 24 "$work/24.png" -b 32 "$work/32.png" \
  -b 4 "$work/48.png" --raw="$work/256.png"

printf 'tiny book resource' >"$work/ebook.bin"

cat >"$work/start.s" <<'ASM'
  .globl start
start:
  ret
ASM
"$prefix-as" -o "$work/start.o" "$work/start.s"
build() {  # rc-text output
  printf '%s\n' "$1" >"$work/res.rc"
  (cd "$work" && "$prefix-windres" --preprocessor=cat res.rc -O coff -o res.o &&
    "$prefix-ld" -s -e start -o "$2" start.o res.o)
}
build $'1 ICON "book.ico"\nEBOOK RCDATA "ebook.bin"' "$here/icon-book.exe"
build '1 ICON "book.ico"' "$here/icon-program.exe"
ls -l "$here"/*.exe
