#!/bin/sh
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of its own, and runs them: any stray access, leak or undefined operation in the
# codec, the tool or the window fails the test that caused it. The benchmarks are left
# out. Two sets of tests run in the plain build only:
# - the match finder's large oracle sweeps (MatchFinderLarge): under the sanitizers
#   they take about a quarter of an hour on 2 cores, about 15 times their plain time,
#   and their inputs take the same roads as the smaller match-finder, differential and
#   optimal tests, which run here;
# - the test of an impossible array length (SetLengthTest): the sanitizer's allocator
#   ends the process where the plain one throws std::bad_alloc;
# - the Python module's tests and the install tests (python., install.): the system's
#   Python cannot load a sanitized module, and the install tests build programs of
#   their own against the installed library without the sanitizers.
# Usage: sh scripts/sanitize.sh [build-folder, default build-sanitize]
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
BUILD=${1:-build-sanitize}
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVO_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$BUILD" -j"$(nproc)"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" \
  -E 'MatchFinderLarge|SetLengthTest|^python\.|^install\.'
