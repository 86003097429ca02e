#!/bin/sh
# Builds the programs (not the tests or the benchmarks: scripts/test.sh builds those in
# build-test/) into build/bin/ and opens the window. On a machine without a display the
# window cannot open, so it is drawn into build/window.png instead (see
# scripts/screenshot.sh).
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRUVO_BUILD_TESTS=OFF -DRUVO_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then
  exec ./build/bin/ruvo-codec
fi
echo "No display here: drawing the window instead of opening it."
QT_QPA_PLATFORM=offscreen ./build/bin/ruvo-codec-screenshot build/window.png
echo "window drawn: build/window.png"
echo "On a desktop, sh scripts/run.sh opens it; headless, xvfb-run -a ./build/bin/ruvo-codec runs it on a virtual screen (package xvfb)."
