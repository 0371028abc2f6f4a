#!/usr/bin/env bash
# Flash movies: time from the page's load finished to the first frame of a
# small movie (the quire_make_movie one, in an <object> with its movie
# parameter and an <embed> inside, as authoring tools wrote them), headless
# (offscreen, no GPU), RUNS times (default 5); the median is reported, with
# the load's own time and the median of each run's ratio of the two. Goals:
# under 1,000 ms on a quiet machine, under twice the load's own time on a
# loaded one.
# Usage: bench/movie-frame.sh [RUNS]   (build first, with the GUI, the
# benchmarks and Ruffle; the build folder is $QUIRE_BUILD_DIR, default build)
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

mkdir -p "$work/site/book"
"$build/bench/quire_make_movie" "$work/site/book/intro.swf" cws
cat > "$work/site/book/index.htm" <<'HTML'
<html><body>
<object classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width="320" height="240">
<param name="movie" value="intro.swf"><param name="quality" value="high">
<embed src="intro.swf" width="320" height="240" type="application/x-shockwave-flash"></embed>
</object>
</body></html>
HTML
printf 'File=book/index.htm\nFile=book/intro.swf\n' > "$work/book.settings"
"$build/tools/quire-tool/quire-tool" pack "$work/book.settings" "$work/site" "$work/movie.exe"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
: > "$work/times"
"$build/app/quire" --time-load "$work/movie.exe" > /dev/null  # warm the page cache
for ((run = 0; run < runs; ++run)); do
  out=$("$build/app/quire" --time-load "$work/movie.exe" 2>/dev/null)
  load=$(sed -n 's/^load finished after \([0-9]*\) ms.*/\1/p' <<<"$out")
  frame=$(sed -n 's/.*(\([0-9]*\) ms after the load).*/\1/p' <<<"$out")
  [[ -n "$frame" ]] || { echo "no movie frame in run $run: $out" >&2; exit 1; }
  echo "$frame $load" >> "$work/times"
done
printf 'load to first movie frame: median %s ms (runs: %s); load itself: median %s ms; ' \
  "$(cut -d' ' -f1 "$work/times" | median)" "$(cut -d' ' -f1 "$work/times" | tr '\n' ' ' | sed 's/ $//')" \
  "$(cut -d' ' -f2 "$work/times" | median)"
printf 'frame / load: median %s\n' "$(awk '{ printf "%.2f\n", $1 / $2 }' "$work/times" | median)"
