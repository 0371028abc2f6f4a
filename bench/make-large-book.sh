#!/usr/bin/env bash
# Makes a book of 100,000 files and 1 GB in a temporary folder and measures
# how long `quire-tool info` takes on it and how much memory it needs (peak
# resident set, /usr/bin/time -v). Opening a book reads only the settings and
# the file table, so both stay small whatever the book's size.
# Usage: bench/make-large-book.sh [FILES [TOTAL_BYTES]]   (build first; the
# build folder is $QUIRE_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUIRE_BUILD_DIR:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
book=$work/large-book.exe
"$build/bench/quire_make_large_book" "$book" "${1:-100000}" "${2:-1000000000}"
ls -l "$book"
tool=$build/tools/quire-tool/quire-tool
"$tool" info "$book" > /dev/null  # once to warm the page cache
for run in 1 2 3; do
  /usr/bin/time -v "$tool" info "$book" 2> "$work/time.txt" > /dev/null
  grep -E "Elapsed \(wall clock\)|Maximum resident set size" "$work/time.txt" | tr -s ' \t' ' ' | paste -sd';'
done
/usr/bin/time -v "$tool" ls "$book" 2> "$work/time.txt" > /dev/null
echo "ls: $(grep -E "Elapsed \(wall clock\)|Maximum resident set size" "$work/time.txt" | tr -s ' \t' ' ' | paste -sd';')"
