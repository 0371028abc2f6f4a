#!/usr/bin/env bash
# The library's search across every book, measured in one run against
# ripgrep over the same books' files extracted to disk.
#
# Makes BOOKS books of MB_PER_BOOK of page text each (bench/make-library-
# books.py: real prose from Debian's Python documentation in ~12 KB HTML
# pages, a word planted in a few pages), packs them with `quire-tool pack`,
# adds them to a library of the run's own (`quire-tool library add`) and
# extracts them (`quire-tool extract`). Then it measures:
#  - indexing: `quire-tool library reindex`, MB of page text a second;
#  - the index's size (the database with its WAL) over the page text;
#  - a search: `quire-tool library search WORD` against `rg -i -l WORD`
#    over the extracted books, warm (after one run of each), medians of RUNS
#    runs, for the planted word and for a common one.
# Not run by the test suite; it writes about 3 x BOOKS x MB_PER_BOOK MB to
# $TMPDIR while it runs and removes it all at the end.
#
# Usage: bench/library-search.sh [BOOKS] [MB_PER_BOOK] [BUILD_DIR] [RUNS]
#   BOOKS        books in the library (default 100)
#   MB_PER_BOOK  page text in each (default 10)
#   BUILD_DIR    where quire-tool is built (default build-bench; configured
#                RelWithDebInfo with the GUI off when it does not exist yet)
#   RUNS         timed runs per search (default 5)
# With QUIRE_LIBRARY_BENCH_BOOKS set to a folder holding books/ and
# extracted/ as an earlier run made them (copy them out of its work folder
# while it runs), those are used instead of making new ones.
set -euo pipefail
cd "$(dirname "$0")/.."
books=${1:-100}
mb_per_book=${2:-10}
build_dir=${3:-build-bench}
runs=${4:-5}
word=quirequasar

scripts/install-deps bench
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRE_GUI=OFF >/dev/null
fi
cmake --build "$build_dir" --target quire-tool >/dev/null
tool=$(readlink -f "$build_dir/tools/quire-tool/quire-tool")

work=$(mktemp -d "${TMPDIR:-/tmp}/quire-library-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/data"

if [[ -n "${QUIRE_LIBRARY_BENCH_BOOKS:-}" ]]; then
  cp -al "$QUIRE_LIBRARY_BENCH_BOOKS/books" "$QUIRE_LIBRARY_BENCH_BOOKS/extracted" "$work/"
  planted=$(rg -l -- "$word" "$work/extracted" | wc -l)
else
  mkdir -p "$work/books" "$work/extracted"
  planted=$(python3 bench/make-library-books.py "$work/sources" "$books" "$mb_per_book" "$word")
  for source in "$work"/sources/book*; do
    name=$(basename "$source")
    "$tool" pack "$source/book.settings" "$source/site" "$work/books/$name.exe" >/dev/null
    "$tool" extract "$work/books/$name.exe" "$work/extracted/$name" >/dev/null
  done
  rm -rf "$work/sources"
fi
books=$(find "$work/books" -name '*.exe' | wc -l)
export XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
"$tool" library add "$work/books" >/dev/null

# Wall and CPU (user + system) seconds of a command, "wall cpu", on the
# last line of standard error.
TIMEFORMAT='%R %U %S'
{ time "$tool" library reindex >"$work/indexed"; } 2>"$work/index-time"
indexed=$(cat "$work/indexed")
read -r index_seconds index_user index_system <"$work/index-time"
index_cpu=$(awk -v u="$index_user" -v s="$index_system" 'BEGIN {print u + s}')
text_bytes=$(sed -n 's/.* indexed, \([0-9]*\) bytes.*/\1/p' <<<"$indexed")
index_bytes=$(cat "$work"/data/quire/library.sqlite3* | wc -c)

# median_of FILE COLUMN: the median of one column of numbers.
median_of() {
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{v[NR] = $c} END {print v[int((NR + 1) / 2)]}'
}
# timed COMMAND...: one warm-up run, then RUNS runs; the medians of wall and
# CPU time in milliseconds, "wall cpu".
timed() {
  local times="$work/times"
  : >"$times"
  "$@" >/dev/null || true
  for ((i = 0; i < runs; i++)); do
    { time "$@" >/dev/null || true; } 2>>"$times.raw"
  done
  awk '{printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000}' "$times.raw" >"$times"
  rm -f "$times.raw"
  echo "$(median_of "$times" 1) $(median_of "$times" 2)"
}

echo "Library: $books books, $((text_bytes / 1000000)) MB of page text; $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs warm runs"
echo
echo "| measure | figure |"
echo "|---|---|"
echo "| indexing (\`quire-tool library reindex\`), wall | ${index_seconds} s," \
  "$(awk -v b="$text_bytes" -v s="$index_seconds" 'BEGIN {printf "%.1f", b / 1e6 / s}') MB/s |"
echo "| indexing, CPU | ${index_cpu} s," \
  "$(awk -v b="$text_bytes" -v s="$index_cpu" 'BEGIN {printf "%.1f", b / 1e6 / s}') MB/s |"
echo "| index size / page text | $((index_bytes / 1000000)) MB /" \
  "$((text_bytes / 1000000)) MB = $(awk -v a="$index_bytes" -v b="$text_bytes" 'BEGIN {printf "%.2f", a / b}') |"
echo
echo "| word | pages (quire) | files (rg) | quire library search wall / CPU | rg -i -l wall / CPU | wall ratio rg : quire |"
echo "|---|---|---|---|---|---|"
# The planted word; a rarer word of the prose; a common one.
for phrase in "$word" mersenne decorator; do
  hits=$("$tool" library search "$phrase" | wc -l)
  files=$(rg -i -l -- "$phrase" "$work/extracted" | wc -l || true)
  read -r quire_wall quire_cpu < <(timed "$tool" library search "$phrase")
  read -r rg_wall rg_cpu < <(timed rg -i -l -- "$phrase" "$work/extracted")
  echo "| $phrase | $hits | $files | $quire_wall ms / $quire_cpu ms | $rg_wall ms / $rg_cpu ms |" \
    "$(awk -v a="$rg_wall" -v b="$quire_wall" 'BEGIN {printf "%.1f", a / b}') |"
done
echo
echo "(the planted word is in $planted pages)"
