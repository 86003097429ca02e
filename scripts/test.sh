#!/bin/sh
# Builds everything and runs every test; then, where the MinGW-w64 compiler and wine
# are present, builds ruvo.exe in build-win/ and runs its tests under wine.
# Usage: sh scripts/test.sh [build-folder]
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
BUILD=${1:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
RUVO_LINUX="$(cd "$BUILD" && pwd)/bin/ruvo" sh tests/windows/run.sh build-win
