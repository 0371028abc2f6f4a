#!/usr/bin/env bash
# Times `quire-tool epub` on a real corpus against `zip -q -r` (default
# level) of the same files extracted to disk, in the same run.
#
# The corpus is Debian's Python 3 documentation (package python3-doc),
# packed into a book as bench/search-vs-ripgrep.sh packs it, and extracted
# with `quire-tool extract`. Each command runs once to warm up, then RUNS
# times in turns (epub, zip, epub, ...), so that a change in the machine's
# load falls on both alike; the medians of wall time, CPU time (user +
# system) and peak resident set, and the ratios, are printed as a Markdown
# table. Not run by the test suite.
#
# Usage: bench/epub-vs-zip.sh [BUILD_DIR] [RUNS] [BEFORE_TOOL]
#   BUILD_DIR    where quire-tool is built (default build-bench; configured
#                RelWithDebInfo with the GUI off when it does not exist yet)
#   RUNS         timed runs per command (default 5)
#   BEFORE_TOOL  another quire-tool (an earlier build) timed in the same
#                turns, for a before-and-after row
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
runs=${2:-5}
before_tool=${3:+$(readlink -f "$3")}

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

# One run of NAME (epub, before or zip), timed by /usr/bin/time into LOG as
# "wall user system maxrss_kb".
run_once() {
  local name=$1 log=$2
  case $name in
    epub) /usr/bin/time -f '%e %U %S %M' -a -o "$log" "$tool" epub "$work/book.exe" "$work/book.epub" ;;
    before) /usr/bin/time -f '%e %U %S %M' -a -o "$log" "$before_tool" epub "$work/book.exe" "$work/before.epub" ;;
    zip)
      rm -f "$work/book.zip"
      (cd "$work/extracted" && /usr/bin/time -f '%e %U %S %M' -a -o "$log" zip -q -r "$work/book.zip" .)
      ;;
  esac
}

names=(epub zip)
[[ -n "$before_tool" ]] && names+=(before)
for name in "${names[@]}"; do
  : >"$work/times-$name"
done
for ((i = -1; i < runs; i++)); do
  for name in "${names[@]}"; do
    log=$work/warm-up
    ((i >= 0)) && log="$work/times-$name"
    run_once "$name" "$log" >/dev/null
  done
done
# medians NAME: "wall cpu rss_mb" medians of NAME's runs.
medians() {
  awk '{print $1, $2 + $3, $4 / 1024}' "$work/times-$1" >"$work/times-$1.sum"
  printf '%s %s %.0f\n' "$(median_of "$work/times-$1.sum" 1)" "$(median_of "$work/times-$1.sum" 2)" \
    "$(median_of "$work/times-$1.sum" 3)"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

files=$(find "$work/extracted" -type f | wc -l)
bytes=$(du -sb "$work/extracted" | cut -f1)
echo "Corpus: $html, $files files, $((bytes / 1000000)) MB"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs in turns"
read -r e_wall e_cpu e_rss < <(medians epub)
read -r z_wall z_cpu z_rss < <(medians zip)
echo "EPUB $(du -b "$work/book.epub" | cut -f1) bytes, ZIP $(du -b "$work/book.zip" | cut -f1) bytes"
echo
echo "| build | quire-tool epub wall / CPU / peak RSS | zip -q -r wall / CPU | wall ratio | CPU ratio |"
echo "|---|---|---|---|---|"
echo "| this | ${e_wall} s / ${e_cpu} s / ${e_rss} MB | ${z_wall} s / ${z_cpu} s | $(ratio "$e_wall" "$z_wall") | $(ratio "$e_cpu" "$z_cpu") |"
if [[ -n "$before_tool" ]]; then
  read -r b_wall b_cpu b_rss < <(medians before)
  echo "| before | ${b_wall} s / ${b_cpu} s / ${b_rss} MB | ${z_wall} s / ${z_cpu} s | $(ratio "$b_wall" "$z_wall") | $(ratio "$b_cpu" "$z_cpu") |"
fi
