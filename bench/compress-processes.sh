#!/bin/sh
# Times compress as whole processes on files: `ruvo compress`, `ruvo compress
# --optimal` and `gzip -6`, each RUNS times in turn, and prints one markdown row per
# input and tool: MB/s (10^6 plain bytes) by wall time and by CPU time (user + system),
# the best of the runs, and the peak RSS in bytes per input byte. Ratios to gzip -6
# (exact) and to exact (optimal) are taken within the same round of runs.
#
# Usage: sh bench/compress-processes.sh FOLDER [ruvo-binary...]
#   FOLDER holds the inputs (build/bin/ruvo_compress_bench --size=32 --write-inputs=FOLDER
#   writes the benchmark's); several ruvo binaries are timed side by side (before/after).
# Environment: RUNS (default 3), TOOLS (default "exact optimal gzip-6").
set -eu
folder=$1
shift
[ $# -gt 0 ] || set -- build/bin/ruvo
RUNS=${RUNS:-3}
TOOLS=${TOOLS:-"exact optimal gzip-6"}
[ -x /usr/bin/time ] || { echo "compress-processes.sh: needs /usr/bin/time" >&2; exit 1; }
out=$(mktemp -d /tmp/ruvo-processes-XXXXXX)
trap 'rm -rf "$out"' EXIT

# run NAME COMMAND...: one timed run; appends "wall cpu rss" to $out/NAME.
run() {
  name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$out/t" "$@" >/dev/null 2>&1 || {
    echo "compress-processes.sh: $* failed" >&2
    exit 1
  }
  read -r wall user sys rss <"$out/t"
  echo "$wall $(echo "$user + $sys" | bc) $rss" >>"$out/$name"
}

echo "| input | tool | MB/s (wall) | MB/s (CPU) | peak RSS B/byte |"
echo "|---|---|--:|--:|--:|"
for input in "$folder"/*; do
  bytes=$(stat -L -c %s "$input")
  rm -f "$out"/r.*
  for _ in $(seq "$RUNS"); do
    i=0
    for ruvo in "$@"; do
      i=$((i + 1))
      for tool in $TOOLS; do
        case $tool in
        exact) run "r.$i.exact" "$ruvo" compress "$input" -o "$out/p" -f -q ;;
        optimal) run "r.$i.optimal" "$ruvo" compress --optimal "$input" -o "$out/p" -f -q ;;
        esac
      done
    done
    case " $TOOLS " in
    *" gzip-6 "*) run "r.gzip" sh -c "gzip -6 -c '$input' > '$out/p'" ;;
    esac
  done
  for f in "$out"/r.*; do
    label=${f#"$out"/r.}
    sort -n "$f" | awk -v b="$bytes" -v l="$label" -v n="$(basename "$input")" '
      NR == 1 { wall = $1 }
      { cpu = (NR == 1 || $2 < cpu) ? $2 : cpu; rss = $3 > rss ? $3 : rss }
      END { printf "| %s | %s | %.1f | %.1f | %.2f |\n", n, l, b / wall / 1e6, b / cpu / 1e6, rss * 1024 / b }'
  done
done
