#!/usr/bin/env bash
# Times `quire-tool epub` on a real corpus against `zip -q -r` (default
# level) of the same files extracted to disk, in the same run.
#
# The corpus is Debian's Python 3 documentation (package python3-doc),
# packed into a book as bench/search-vs-ripgrep.sh packs it, and extracted
# with `quire-tool extract`. Each command runs RUNS times after one warm-up;
# the medians of wall time and CPU time (user + system) and their ratios are
# printed as a Markdown table. Not run by the test suite.
#
# Usage: bench/epub-vs-zip.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  where quire-tool is built (default build-bench; configured
#              RelWithDebInfo with the GUI off when it does not exist yet)
#   RUNS       timed runs per command (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
runs=${2:-5}

scripts/install-deps bench
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRE_GUI=OFF >/dev/null
fi
cmake --build "$build_dir" --target quire-tool >/dev/null
tool=$(readlink -f "$build_dir/tools/quire-tool/quire-tool")

html=$(readlink -f /usr/share/doc/python3-doc/html)  # for the report
work=$(mktemp -d "${TMPDIR:-/tmp}/quire-epub-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
bench/pack-python-docs.sh "$tool" "$work"
"$tool" extract "$work/book.exe" "$work/extracted"

median_of() {
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{v[NR] = $c} END {print v[int((NR + 1) / 2)]}'
}

# timed NAME COMMAND...: one warm-up, then RUNS runs; prints "wall cpu" medians.
timed() {
  local name=$1; shift
  local log="$work/times-$name"
  : >"$log"
  "$@" >/dev/null
  local TIMEFORMAT='%R %U %S'
  for ((i = 0; i < runs; i++)); do
    { time "$@" >/dev/null; } 2>>"$log"
  done
  awk '{print $1, $2 + $3}' "$log" >"$log.sum"
  echo "$(median_of "$log.sum" 1) $(median_of "$log.sum" 2)"
}

run_epub() { "$tool" epub "$work/book.exe" "$work/book.epub"; }
run_zip() { rm -f "$work/book.zip" && (cd "$work/extracted" && zip -q -r "$work/book.zip" .); }

files=$(find "$work/extracted" -type f | wc -l)
bytes=$(du -sb "$work/extracted" | cut -f1)
echo "Corpus: $html, $files files, $((bytes / 1000000)) MB"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs"
read -r e_wall e_cpu < <(timed epub run_epub)
read -r z_wall z_cpu < <(timed zip run_zip)
echo "EPUB $(du -b "$work/book.epub" | cut -f1) bytes, ZIP $(du -b "$work/book.zip" | cut -f1) bytes"
echo
echo "| quire-tool epub wall / CPU | zip -q -r wall / CPU | wall ratio | CPU ratio |"
echo "|---|---|---|---|"
ratio_wall=$(awk -v a="$e_wall" -v b="$z_wall" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
ratio_cpu=$(awk -v a="$e_cpu" -v b="$z_cpu" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
echo "| ${e_wall} s / ${e_cpu} s | ${z_wall} s / ${z_cpu} s | $ratio_wall | $ratio_cpu |"
