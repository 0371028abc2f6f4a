#!/usr/bin/env bash
# Times the search window's whole run against `quire-tool search` on the same
# book and phrase, in the same run.
#
# The corpus is Debian's Python 3 documentation (package python3-doc), packed
# into a book with every file searchable (bench/pack-python-docs.sh). The
# window's run is timed inside the reader by `quire --time-search PHRASE
# BOOK`: the book opened offscreen, its start page loaded, then from the
# press of "Search" until the list is drawn with every hit (the interface
# looked at on its time budget, the list filled, the progress line kept).
# `quire-tool search BOOK PHRASE` is timed whole, from the program's start to
# its end (opening the book included), as a user would run it. The window's
# first run reads the pages for the first time in its process, as quire-tool
# does; the reader then times the search engine alone and the window again,
# both on pages already in memory: their ratio is the window's own share.
# Each runs RUNS times after one warm-up, taken turn about; the medians are
# printed as a Markdown table. Not run by the test suite.
#
# Usage: bench/search-window.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where quire and quire-tool are built (default build-bench-gui;
#              configured RelWithDebInfo when it does not exist yet)
#   RUNS       timed runs per command (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench-gui}
runs=${2:-9}

scripts/install-deps bench
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" --target quire quire-tool >/dev/null
tool=$(readlink -f "$build_dir/tools/quire-tool/quire-tool")
reader=$(readlink -f "$build_dir/app/quire")

work=$(mktemp -d "${TMPDIR:-/tmp}/quire-search-window-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
bench/pack-python-docs.sh "$tool" "$work"
book="$work/book.exe"
# Movies a page names would be written below TMPDIR; keep them in the work folder.
export TMPDIR="$work/tmp"
text_files=$("$tool" ls "$book" | awk -F'\t' '$3 ~ /^text\//' | wc -l)

# median FILE: the median of a column of numbers.
median() {
  sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

echo "Corpus: Python documentation, $text_files text files"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs"
echo
echo "| phrase | hits | window, first run | quire-tool search (whole program) | ratio window : quire-tool | window again | engine alone, same pages | ratio window again : engine |"
echo "|---|---|---|---|---|---|---|---|"
for phrase in zqxjkvbw python; do
  hits=$("$tool" search "$book" "$phrase" | wc -l)
  : >"$work/tool" && : >"$work/window" && : >"$work/again" && : >"$work/engine"
  "$tool" search "$book" "$phrase" >/dev/null
  "$reader" --time-search "$phrase" "$book" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    # Taken turn about, so that both see the same load.
    start=$(date +%s%N)
    "$tool" search "$book" "$phrase" >/dev/null
    echo $((($(date +%s%N) - start) / 1000)) | awk '{printf "%.1f\n", $1 / 1000}' >>"$work/tool"
    line=$("$reader" --time-search "$phrase" "$book" 2>/dev/null | grep '^search window:')
    listed=$(sed -E 's/^search window: ([0-9]+) pages.*/\1/' <<<"$line")
    [[ "$listed" == "$hits" ]] || { echo "the window listed $listed pages, quire-tool $hits" >&2; exit 1; }
    sed -E 's/.* listed in ([0-9.]+) ms.*/\1/' <<<"$line" >>"$work/window"
    sed -E 's/.*; again ([0-9.]+) ms.*/\1/' <<<"$line" >>"$work/again"
    sed -E 's/.*engine alone ([0-9.]+) ms.*/\1/' <<<"$line" >>"$work/engine"
  done
  w=$(median "$work/window")
  t=$(median "$work/tool")
  a=$(median "$work/again")
  e=$(median "$work/engine")
  ratio=$(awk -v a="$w" -v b="$t" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  own=$(awk -v a="$a" -v b="$e" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  echo "| $phrase | $hits | $w ms | $t ms | $ratio | $a ms | $e ms | $own |"
done
