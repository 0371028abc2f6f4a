#!/usr/bin/env bash
# Times a whole search run over a real corpus against ripgrep, in the same run.
#
# The corpus is Debian's Python 3 documentation (package python3-doc): its
# HTML folder is packed into a book with every file searchable, and the same
# book is extracted to disk for ripgrep. Both search the files the reader
# searches (those whose content type begins with "text/"): quire with
# `quire-tool search BOOK PHRASE` (open the book, produce every page as the
# browser gets it, strip the tags, compare), ripgrep with `rg -i -l PHRASE
# FILES...` over the extracted copies, once on one thread and once with its
# default threads. Each command runs RUNS times after one warm-up; the
# medians of wall time and of CPU time (user + system) are printed as a
# Markdown table. Not run by the test suite.
#
# Usage: bench/search-vs-ripgrep.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where quire-tool is built (default build-bench; configured
#              RelWithDebInfo with the GUI off when it does not exist yet)
#   RUNS       timed runs per command (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${1:-build-bench}
runs=${2:-9}

scripts/install-deps bench
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRE_GUI=OFF >/dev/null
fi
cmake --build "$build_dir" --target quire-tool >/dev/null
tool=$(readlink -f "$build_dir/tools/quire-tool/quire-tool")

html=$(readlink -f /usr/share/doc/python3-doc/html)  # for the report
work=$(mktemp -d "${TMPDIR:-/tmp}/quire-search-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
bench/pack-python-docs.sh "$tool" "$work"
"$tool" extract "$work/book.exe" "$work/extracted"
# Movies a page names would be written below TMPDIR; keep them in the work folder.
export TMPDIR="$work/tmp"

mapfile -t files < <("$tool" ls "$work/book.exe" | awk -F'\t' '$3 ~ /^text\//' | cut -f1)
html_count=$("$tool" ls "$work/book.exe" | awk -F'\t' '$3 == "text/html"' | wc -l)
text_bytes=$("$tool" ls "$work/book.exe" | awk -F'\t' '$3 ~ /^text\// {s += $2} END {print s}')

# median_of FILE COLUMN: the median of one column of numbers.
median_of() {
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{v[NR] = $c} END {print v[int((NR + 1) / 2)]}'
}

# timed NAME COMMAND...: runs the command once to warm up, then RUNS times,
# and prints "wall cpu" medians in seconds.
timed() {
  local name=$1; shift
  local log="$work/times-$name"
  : >"$log"
  "$@" >/dev/null || true
  local TIMEFORMAT='%R %U %S'
  for ((i = 0; i < runs; i++)); do
    { time "$@" >/dev/null || true; } 2>>"$log"
  done
  awk '{print $1, $2 + $3}' "$log" >"$log.sum"
  echo "$(median_of "$log.sum" 1) $(median_of "$log.sum" 2)"
}

cd "$work/extracted"
echo "Corpus: $html, ${#files[@]} text files ($html_count HTML), $((text_bytes / 1000000)) MB of text"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs"
echo
echo "| phrase | hits (quire) | files (rg) | quire wall / CPU | rg -j1 wall / CPU | rg wall / CPU | wall ratio quire : rg -j1 | CPU ratio quire : rg -j1 |"
echo "|---|---|---|---|---|---|---|---|"
for phrase in zqxjkvbw python; do
  hits=$("$tool" search "$work/book.exe" "$phrase" | wc -l)
  rg_files=$(rg -i -l -- "$phrase" "${files[@]}" | wc -l || true)
  read -r q_wall q_cpu < <(timed quire "$tool" search "$work/book.exe" "$phrase")
  read -r r1_wall r1_cpu < <(timed rg1 rg -j1 -i -l -- "$phrase" "${files[@]}")
  read -r r_wall r_cpu < <(timed rg rg -i -l -- "$phrase" "${files[@]}")
  ratio_wall=$(awk -v a="$q_wall" -v b="$r1_wall" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}')
  ratio_cpu=$(awk -v a="$q_cpu" -v b="$r1_cpu" 'BEGIN {printf "%.1f", (b > 0 ? a / b : 0)}')
  echo "| $phrase | $hits | $rg_files | ${q_wall} s / ${q_cpu} s | ${r1_wall} s / ${r1_cpu} s | ${r_wall} s / ${r_cpu} s | $ratio_wall | $ratio_cpu |"
done
cd "$root"
