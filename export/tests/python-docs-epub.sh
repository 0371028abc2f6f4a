#!/usr/bin/env bash
# Packs Debian's Python documentation (python3-doc) into a book, converts it
# with `quire-tool epub` and runs epubcheck over the EPUB: no fatal
# messages, errors or warnings. About 40 s, most of it epubcheck; registered under the CTest
# label "large", which scripts/test runs once.
# Usage: export/tests/python-docs-epub.sh QUIRE_TOOL
set -euo pipefail
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quire-python-epub.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$(dirname "$0")/../../bench/pack-python-docs.sh" "$tool" "$work"
"$tool" epub "$work/book.exe" "$work/book.epub"
java -jar /usr/share/java/epubcheck.jar "$work/book.epub" >"$work/check.txt" 2>&1 || true
grep -E "^(ERROR|FATAL|WARNING)" "$work/check.txt" | head -20 || true
grep -q "Messages: 0 fatals / 0 errors / 0 warnings" "$work/check.txt" || {
  echo "python-docs-epub: epubcheck found errors or warnings:" >&2
  grep "Messages:" "$work/check.txt" >&2 || tail -5 "$work/check.txt" >&2
  exit 1
}
grep "Messages:" "$work/check.txt"
