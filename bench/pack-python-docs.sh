#!/usr/bin/env bash
# Packs Debian's Python 3 documentation (package python3-doc) into a book:
# WORK/site/book holds the HTML folder, WORK/book.exe the book, every file
# searchable and in the page sequence. Shared by the benchmarks and the
# large EPUB test.
# Usage: bench/pack-python-docs.sh QUIRE_TOOL WORK
set -euo pipefail
tool=$1
work=$2
html=$(readlink -f /usr/share/doc/python3-doc/html)
[[ -d "$html" ]] || { echo "pack-python-docs: no HTML folder at $html (install python3-doc)" >&2; exit 1; }
mkdir -p "$work/site"
cp -rL "$html" "$work/site/book"
cat >"$work/book.settings" <<'SETTINGS'
BookId=5059544844434F43
Title=Python documentation
DefaultSearchMark=*
DefaultSequenceMark=*
SETTINGS
"$tool" pack "$work/book.settings" "$work/site" "$work/book.exe"
