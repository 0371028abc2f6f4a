#!/usr/bin/env bash
# Times `quire-tool thumbnail` as a file manager runs it, on a book of
# 100,000 files and 1 GB (no icon: Quire's icon is decoded, shrunk and
# encoded) and on the icon fixture grown to 1 GB (its own icon). Prints the
# median wall time of 9 runs at sizes 128 and 256, after one run to warm the
# page cache, and that of `quire-tool --version`: starting the process at
# all, which on a busy machine is most of it. Also the processor time (user
# and system) of one run, averaged over 20, which load on the machine does
# not inflate. Goal: under 50 ms.
# Usage: bench/thumbnail.sh   (build first; the build folder is
# $QUIRE_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUIRE_BUILD_DIR:-build}
tool=$build/tools/quire-tool/quire-tool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/quire_make_large_book" "$work/large-book.exe" 100000 1000000000 >/dev/null
cp tests/data/thumbnail/icon-book.exe "$work/large-icon-book.exe"
truncate -s 1000000000 "$work/large-icon-book.exe"
median_us() {  # command...: the median wall time of 9 runs, in microseconds
  "$@" >/dev/null
  local times=() run start
  for run in 1 2 3 4 5 6 7 8 9; do
    start=$(date +%s%N)
    "$@" >/dev/null
    times+=($((($(date +%s%N) - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 5p
}
cpu_ms() {  # command...: processor time of one run, averaged over 20, in ms
  TIMEFORMAT='%U %S'
  local total
  total=$({ time (for run in $(seq 20); do "$@" >/dev/null; done); } 2>&1)
  awk '{ printf "%.1f ms", ($1 + $2) * 1000 / 20 }' <<<"$total"
}
ms() { printf '%d.%03d ms' $(($1 / 1000)) $(($1 % 1000)); }
echo "quire-tool --version: median $(ms "$(median_us "$tool" --version)"), processor $(cpu_ms "$tool" --version)"
for book in large-book.exe large-icon-book.exe; do
  for size in 128 256; do
    median=$(median_us "$tool" thumbnail "$work/$book" "$work/out.png" "$size")
    cpu=$(cpu_ms "$tool" thumbnail "$work/$book" "$work/out.png" "$size")
    echo "thumbnail $book $size px: median $(ms "$median"), processor $cpu" \
      "($(file -b "$work/out.png" | cut -d, -f2 | tr -d ' '))"
  done
done
