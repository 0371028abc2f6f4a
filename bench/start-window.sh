#!/usr/bin/env bash
# The library window's start-up (the program started without a book): time
# from process start until the window was first painted, and peak memory,
# with an empty library and with a library of 1,000 books (copies of the
# sample book under 1,000 names, added with `quire-tool library add`), RUNS
# times each (default 11); the medians are reported. Under Xvfb when it is
# installed (on a display of its own), else offscreen.
# Usage: bench/start-window.sh [RUNS]   (build first, with the GUI and
# benchmarks; the build folder is $QUIRE_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUIRE_BUILD_DIR:-build}
runs=${1:-11}
work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/runtime XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_STATE_HOME/quire" "$XDG_DATA_HOME"
unset QT_SCALE_FACTOR
if command -v Xvfb > /dev/null; then
  display=90
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
  server=$!
  for ((i = 0; i < 100; ++i)); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
  export DISPLAY=:$display
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  where="Xvfb"
else
  export QT_QPA_PLATFORM=offscreen
  where="offscreen"
fi
quire=$build/app/quire

# "start window painted after N ms; peak memory M kB" -> "N M"
measure() { "$quire" --time-start 2>/dev/null | sed -n 's/.*after \([0-9]*\) ms; peak memory \([0-9]*\) kB.*/\1 \2/p'; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

report() {  # NAME
  : > "$work/times"
  measure > /dev/null  # warm the page cache
  for ((run = 0; run < runs; ++run)); do measure >> "$work/times"; done
  printf '%s (%s): painted after %s ms, peak memory %s kB (medians of %d)\n' "$1" "$where" \
    "$(cut -d' ' -f1 "$work/times" | median)" "$(cut -d' ' -f2 "$work/times" | median)" "$runs"
}

report "an empty library"
mkdir "$work/books"
for ((book = 0; book < 1000; ++book)); do
  cp "$build/samples/sample-book.exe" "$(printf '%s/books/book-%04d.exe' "$work" "$book")"
done
"$build/tools/quire-tool/quire-tool" library add "$work/books" > /dev/null
report "1,000 books in the library"
