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
# default threads (one per core, as `quire-tool search` uses). Each command
# runs RUNS times after one warm-up, in turns (quire, rg -j1, rg, quire,
# ...), so that a change in the machine's load falls on all three alike; the
# medians of wall time and of CPU time (user + system) are printed as a
# Markdown table, with the ratios of quire's wall time to each ripgrep's and
# of its CPU time to one-threaded ripgrep's. Phrases: one found nowhere, a
# common word, and two words. Not run by the test suite.
#
# Usage: bench/search-vs-ripgrep.sh [BUILD_DIR] [RUNS] [BEFORE_TOOL]
#   BUILD_DIR    where quire-tool is built (default build-bench; configured
#                RelWithDebInfo with the GUI off when it does not exist yet)
#   RUNS         timed runs per command (default 9)
#   BEFORE_TOOL  another quire-tool (an earlier build) timed in the same
#                turns, for a before-and-after column
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${1:-build-bench}
runs=${2:-9}
before_tool=${3:+$(readlink -f "$3")}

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

# run_once NAME PHRASE: one search by quire, rg -j1 (rg1) or rg.
run_once() {
  case $1 in
    quire) "$tool" search "$work/book.exe" "$2" ;;
    before) "$before_tool" search "$work/book.exe" "$2" ;;
    rg1) rg -j1 -i -l -- "$2" "${files[@]}" ;;
    rg) rg -i -l -- "$2" "${files[@]}" ;;
  esac
}

# timed_in_turns PHRASE: runs each command once to warm up, then RUNS
# times in turns, and prints the "wall cpu" medians in seconds of quire,
# rg -j1, rg and (with BEFORE_TOOL) the earlier quire on one line.
names=(quire rg1 rg)
[[ -n "$before_tool" ]] && names+=(before)
timed_in_turns() {
  local phrase=$1 name log
  local TIMEFORMAT='%R %U %S'
  for name in "${names[@]}"; do
    : >"$work/times-$name"
  done
  for ((i = -1; i < runs; i++)); do
    for name in "${names[@]}"; do
      log=/dev/null
      ((i >= 0)) && log="$work/times-$name"
      { time run_once "$name" "$phrase" >/dev/null || true; } 2>>"$log"
    done
  done
  for name in "${names[@]}"; do
    awk '{print $1, $2 + $3}' "$work/times-$name" >"$work/times-$name.sum"
    echo -n "$(median_of "$work/times-$name.sum" 1) $(median_of "$work/times-$name.sum" 2) "
  done
  echo
}

cd "$work/extracted"
echo "Corpus: $html, ${#files[@]} text files ($html_count HTML), $((text_bytes / 1000000)) MB of text"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs"
echo
header="| phrase | hits (quire) | files (rg) | quire wall / CPU | rg -j1 wall / CPU | rg wall / CPU | wall ratio quire : rg | wall ratio quire : rg -j1 | CPU ratio quire : rg -j1 |"
rule="|---|---|---|---|---|---|---|---|---|"
if [[ -n "$before_tool" ]]; then
  header+=" before wall / CPU | wall ratio quire : before | CPU ratio quire : before |"
  rule+="---|---|---|"
fi
echo "$header"
echo "$rule"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
for phrase in zqxjkvbw python "return value"; do
  hits=$("$tool" search "$work/book.exe" "$phrase" | wc -l)
  rg_files=$(rg -i -l -- "$phrase" "${files[@]}" | wc -l || true)
  read -r q_wall q_cpu r1_wall r1_cpu r_wall r_cpu b_wall b_cpu < <(timed_in_turns "$phrase")
  row="| $phrase | $hits | $rg_files | ${q_wall} s / ${q_cpu} s | ${r1_wall} s / ${r1_cpu} s |"
  row+=" ${r_wall} s / ${r_cpu} s | $(ratio "$q_wall" "$r_wall") | $(ratio "$q_wall" "$r1_wall") |"
  row+=" $(ratio "$q_cpu" "$r1_cpu") |"
  if [[ -n "$before_tool" ]]; then
    row+=" ${b_wall} s / ${b_cpu} s | $(ratio "$q_wall" "$b_wall") | $(ratio "$q_cpu" "$b_cpu") |"
  fi
  echo "$row"
done
cd "$root"
