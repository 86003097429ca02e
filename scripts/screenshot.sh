#!/bin/sh
# Draws the window, as it opens, into a PNG with no screen needed (the offscreen
# platform), for the README. Usage: sh scripts/screenshot.sh [file.png] (docs/window.png
# by default). BUILD names the build folder (build by default).
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
BUILD=${BUILD:-build}
OUT=${1:-docs/window.png}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target ruvo-codec-screenshot
mkdir -p "$(dirname "$OUT")"
QT_QPA_PLATFORM=offscreen "./$BUILD/bin/ruvo-codec-screenshot" "$OUT"
echo "window drawn: $OUT"
