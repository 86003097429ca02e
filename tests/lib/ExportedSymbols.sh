#!/bin/sh
# Lists what the shared library exports and fails when anything lies outside the public
# faces: C calls named ruvo_* and C++ calls in namespace ruvo. Usage: ExportedSymbols.sh LIB
set -e
lib=$1
all=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt)
count=$(printf '%s\n' "$all" | grep -c .)
others=$(printf '%s\n' "$all" | grep -v -E '^(ruvo_[a-z_]+|ruvo::.*)$' || true)
echo "$count symbols exported"
printf '%s\n' "$all"
if [ -n "$others" ]; then
  echo "outside the public faces:"
  printf '%s\n' "$others"
  exit 1
fi
# Both faces are there.
printf '%s\n' "$all" | grep -q '^ruvo_compress$'
printf '%s\n' "$all" | grep -q '^ruvo::Compress('
