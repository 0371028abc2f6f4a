#!/usr/bin/env bash
# The reader's start-up: time from process start to the home page's load
# finished, and peak memory, for the sample book and for a book of 100,000
# files and 1 GB, each without and with a full file of remembered books
# (1,000, the book the least recent of them), against a minimal viewer of
# the same engine showing the same page from disk, in the same run. Both run headless (offscreen, no
# GPU) and alternate, RUNS times each (default 5); the medians are reported.
# Usage: bench/gui-startup.sh [RUNS]   (build first, with the GUI and
# benchmarks; the build folder is $QUIRE_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUIRE_BUILD_DIR:-build}
runs=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
quire=$build/app/quire
viewer=$build/bench/quire_minimal_viewer
tool=$build/tools/quire-tool/quire-tool

# "load finished after N ms; peak memory M kB" -> "N M"
measure() { "$@" 2>/dev/null | sed -n 's/.*after \([0-9]*\) ms; peak memory \([0-9]*\) kB.*/\1 \2/p'; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

compare() {  # NAME BOOK PAGE-FILE [QUIRE-OPTION...]
  local name=$1 book=$2 page=$3
  shift 3
  : > "$work/reader" ; : > "$work/viewer"
  measure "$quire" --time-load "$@" "$book" > /dev/null  # warm the page cache
  for ((run = 0; run < runs; ++run)); do
    measure "$quire" --time-load "$@" "$book" >> "$work/reader"
    measure "$viewer" "$page" >> "$work/viewer"
  done
  local reader_ms viewer_ms reader_kb viewer_kb
  reader_ms=$(cut -d' ' -f1 "$work/reader" | median)
  viewer_ms=$(cut -d' ' -f1 "$work/viewer" | median)
  reader_kb=$(cut -d' ' -f2 "$work/reader" | median)
  viewer_kb=$(cut -d' ' -f2 "$work/viewer" | median)
  printf '%s: reader %s ms, viewer %s ms, ratio %s; peak memory reader %s kB, viewer %s kB\n' \
    "$name" "$reader_ms" "$viewer_ms" "$(awk "BEGIN { printf \"%.2f\", $reader_ms / $viewer_ms }")" \
    "$reader_kb" "$viewer_kb"
}

# The sample book, and its pages on disk for the viewer.
"$tool" extract "$build/samples/sample-book.exe" "$work/sample" > /dev/null
# The home page: the first page file of the file table.
home=$("$tool" ls "$build/samples/sample-book.exe" | cut -f1 | grep -iE '\.(htm|html|txt)$' | head -1)
compare "sample book" "$build/samples/sample-book.exe" "$work/sample/$home"
"$build/bench/quire_make_state_file" "$work/sample-books.tsv" "$build/samples/sample-book.exe"
compare "sample book, 1,000 remembered books" "$build/samples/sample-book.exe" \
  "$work/sample/$home" --state "$work/sample-books.tsv"

# 100,000 files, 1 GB; its home page is the first one.
"$build/bench/quire_make_large_book" "$work/large.exe" 100000 1000000000 > /dev/null
"$tool" cat "$work/large.exe" book/section000/page000000.htm > "$work/large-home.htm"
compare "100,000 files, 1 GB" "$work/large.exe" "$work/large-home.htm"
"$build/bench/quire_make_state_file" "$work/large-books.tsv" "$work/large.exe"
compare "100,000 files, 1 GB, 1,000 remembered books" "$work/large.exe" "$work/large-home.htm" \
  --state "$work/large-books.tsv"
