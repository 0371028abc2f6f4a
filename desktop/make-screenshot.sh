#!/usr/bin/env bash
# Makes desktop/screenshots/sample-book.png, the screenshot the AppStream
# metainfo shows: the sample book's start page, rendered by
# `quire --screenshot` without a display. Build first (the build folder is
# $QUIRE_BUILD_DIR, default build). The result is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUIRE_BUILD_DIR:-build}
mkdir -p desktop/screenshots
QT_QPA_PLATFORM=offscreen "$build/app/quire" --screenshot desktop/screenshots/sample-book.png \
  "$build/samples/sample-book.exe" 2>/dev/null
file desktop/screenshots/sample-book.png
