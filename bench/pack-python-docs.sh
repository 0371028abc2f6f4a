#!/usr/bin/env bash
# Packs Debian's Python 3 documentation (package python3-doc) into a book:
# WORK/site/book holds the HTML folder, WORK/book.exe the book, every file
# searchable and in the page sequence. Shared by the benchmarks and the
# large EPUB test.
# Usage: bench/pack-python-docs.sh QUIRE_TOOL WORK
set -euo pipefail
tool=$1
work=$2
# python3-doc links to the documentation of the current version; a machine
# may have only the versioned package (python3.11-doc).
html=
for candidate in /usr/share/doc/python3-doc/html /usr/share/doc/python3.*-doc/html; do
  if [[ -d $candidate ]]; then
    html=$(readlink -f "$candidate" || true)
    [[ -n $html ]] && break
  fi
done
[[ -n "$html" && -d "$html" ]] || {
  echo "pack-python-docs: no HTML folder of the Python documentation (install python3-doc)" >&2
  exit 1
}
mkdir -p "$work/site"
cp -rL "$html" "$work/site/book"
cat >"$work/book.settings" <<'SETTINGS'
BookId=5059544844434F43
Title=Python documentation
DefaultSearchMark=*
DefaultSequenceMark=*
# The start page is the first file of the table.
File=book/index.html
SETTINGS
"$tool" pack "$work/book.settings" "$work/site" "$work/book.exe"
