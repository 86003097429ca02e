#!/bin/sh
# Builds everything and runs every test. Usage: sh scripts/test.sh [build-folder]
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
BUILD=${1:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
