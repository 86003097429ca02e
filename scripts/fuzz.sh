#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a while, starting from the seed
# corpus in fuzz/corpus/<target>/. New inputs go to the build folder, not to the
# seeds. Skips with a message when clang cannot build them.
# Usage: sh scripts/fuzz.sh [seconds-per-target, default 60] [build-folder, default build-fuzz]
set -e
cd "$(dirname "$0")/.."
TIME=${1:-60}
BUILD=${2:-build-fuzz}
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT

if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang not found; fuzzing skipped"
  exit 0
fi
if ! CC=clang CXX=clang++ cmake -S fuzz -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$LOG" 2>&1 ||
  ! cmake --build "$BUILD" -j"$(nproc)" >>"$LOG" 2>&1; then
  tail -n 20 "$LOG"
  echo "fuzz: clang cannot build the fuzz targets (libFuzzer and sanitizers needed); fuzzing skipped"
  exit 0
fi

for target in decompress roundtrip scan; do
  work="$BUILD/corpus/$target"
  mkdir -p "$work"
  echo "fuzz: $target for $TIME s"
  "$BUILD/bin/fuzz_$target" -max_total_time="$TIME" -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$BUILD/" \
    "$work" "fuzz/corpus/$target" >"$LOG" 2>&1 || {
    tail -n 60 "$LOG"
    echo "fuzz: $target found a fault; the input is saved in $BUILD/ (crash-*, leak-*, timeout-*)"
    exit 1
  }
  grep -E "^Done |stat::number_of_executed_units|stat::peak_rss_mb" "$LOG" | sed "s/^/fuzz: $target: /"
done
