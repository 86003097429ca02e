#!/bin/sh
# Prints a markdown table of packed sizes, exact mode beside optimal mode and gzip -9,
# for the files given (default: a few texts and binaries found on any Debian machine).
# Usage: sh scripts/sizes.sh [FILE...]   (after a build: build/bin/ruvo)
set -e
RUVO=${RUVO:-$(dirname "$0")/../build/bin/ruvo}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
if [ $# -eq 0 ]; then
  set -- /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 \
    /bin/ls /usr/bin/cmake
fi
echo "| file | plain | exact | optimal | optimal vs exact | gzip -9 |"
echo "|---|---:|---:|---:|---:|---:|"
for f in "$@"; do
  head -c 1048576 "$f" > "$TMP/in" # at most the first MiB of each
  plain=$(wc -c < "$TMP/in")
  "$RUVO" compress -q -f "$TMP/in" -o "$TMP/exact"
  "$RUVO" compress -q -f --optimal "$TMP/in" -o "$TMP/optimal"
  exact=$(wc -c < "$TMP/exact")
  optimal=$(wc -c < "$TMP/optimal")
  gz=$(gzip -9 -n -c "$TMP/in" | wc -c)
  gain=$(awk "BEGIN { printf \"%.1f%%\", 100 * ($optimal - $exact) / $exact }")
  name=$f
  [ "$plain" -eq 1048576 ] && name="$f (first MiB)"
  echo "| $name | $plain | $exact | $optimal | $gain | $gz |"
done
