#!/bin/sh
# Builds everything, tests and benchmarks included, in a folder of its own (build-test/,
# apart from the build/ of scripts/run.sh, so neither rebuilds the other's) and runs
# every test; then, where the MinGW-w64 compiler and wine are present, builds ruvo.exe,
# ruvo-codec.exe and ruvo-blocks.exe in build-win/ and runs their tests under wine.
# Usage: sh scripts/test.sh [build-folder, default build-test]
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
BUILD=${1:-build-test}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
RUVO_LINUX="$(cd "$BUILD" && pwd)/bin/ruvo" sh tests/windows/run.sh build-win
