#!/usr/bin/env bash
# Listing a large book: `quire-tool ls` against `quire-tool info` on a book
# of 100,000 files and 1 GB (bench/MakeLargeBook.cpp), in the same run. `info`
# opens the book and prints its settings and file table, so it is the
# yardstick of what opening alone costs; `ls` also reads every stored file's
# length. Both run in turns, RUNS times each after one warm-up of each (the
# book's pages in the page cache), under /usr/bin/time -v; the medians of wall
# time, processor time (user + system) and peak resident set are printed, and
# the ratios ls : info.
# Usage: bench/ls-large-book.sh [RUNS]   (build quire-tool and
# quire_make_large_book first; the build folder is $QUIRE_BUILD_DIR, default
# build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUIRE_BUILD_DIR:-build}
runs=${1:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
book=$work/large-book.exe
"$build/bench/quire_make_large_book" "$book" 100000 1000000000 > /dev/null
tool=$build/tools/quire-tool/quire-tool

# measure NAME COMMAND...: one run under time -v, appended to $work/NAME as
# "wall-seconds cpu-seconds peak-kB".
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time" >> "$work/$name"
}
median() {  # FILE COLUMN
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

"$tool" info "$book" > /dev/null
"$tool" ls "$book" > /dev/null
: > "$work/ls"
: > "$work/info"
for ((run = 0; run < runs; ++run)); do
  measure ls "$tool" ls "$book"
  measure info "$tool" info "$book"
done
echo "Book: 100,000 files, $(stat -c %s "$book") bytes; machine: $(nproc) cores, load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs"
echo
echo "| command | wall | CPU (user + system) | peak resident set |"
echo "|---|---|---|---|"
for name in ls info; do
  printf '| quire-tool %s | %s s | %s s | %s kB |\n' "$name" "$(median "$work/$name" 1)" \
    "$(median "$work/$name" 2)" "$(median "$work/$name" 3)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf '| ratio ls : info | %s | %s | %s |\n' \
  "$(ratio "$(median "$work/ls" 1)" "$(median "$work/info" 1)")" \
  "$(ratio "$(median "$work/ls" 2)" "$(median "$work/info" 2)")" \
  "$(ratio "$(median "$work/ls" 3)" "$(median "$work/info" 3)")"
