#!/bin/sh
# Times `ruvo` beside common compressors as whole processes, the way people run them,
# and prints one markdown table: ratio (packed / plain), compress and decompress MB/s
# (plain bytes, 10^6, over the whole process's wall time, best of RUNS) and peak RSS
# (the largest over the runs) for each tool, input and size.
#
# Inputs: text (editor manuals and other documentation from /usr/share), an executable
# (the largest compiler binary found, else the tools in /usr/bin), and an 8-bit tiled
# picture generated here; each at 64 KiB, 1 MiB and 32 MiB (the first bytes of each).
# ruvo writes its output by its own road (a temporary file, flushed to disk, renamed);
# the others write standard output into a file.
#
# Usage: sh scripts/compare.sh [ruvo-binary]   (default build/bin/ruvo)
# Environment: RUNS (default 3), SIZES in KiB (default "64 1024 32768"), INPUTS
# (default "text executable image"), TOOLS (default all: "ruvo ruvo-optimal gzip-9
# gzip-6 lz4-12 zstd-19 xz-6"), WORK (a scratch folder, default a new one under /tmp,
# removed at the end unless KEEP=1).
# Installs lz4, zstd and xz-utils with apt-get when they are missing. Not run by the
# tests: it takes several minutes.
set -eu
cd "$(dirname "$0")/.."
RUVO=$(realpath "${1:-build/bin/ruvo}")
RUNS=${RUNS:-3}
SIZES=${SIZES:-"64 1024 32768"}
INPUTS=${INPUTS:-"text executable image"}
TOOLS=${TOOLS:-"ruvo ruvo-optimal gzip-9 gzip-6 lz4-12 zstd-19 xz-6"}
[ -x "$RUVO" ] || { echo "compare.sh: no ruvo at $RUVO (build it first)" >&2; exit 1; }

missing=""
command -v lz4 >/dev/null || missing="$missing lz4"
command -v zstd >/dev/null || missing="$missing zstd"
command -v xz >/dev/null || missing="$missing xz-utils"
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get install -y $missing >&2
fi
[ -x /usr/bin/time ] || { echo "compare.sh: needs /usr/bin/time (Debian package time)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "compare.sh: needs python3 for the picture" >&2; exit 1; }

WORK=${WORK:-$(mktemp -d /tmp/ruvo-compare-XXXXXX)}
mkdir -p "$WORK"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
largest=$(echo "$SIZES" | tr ' ' '\n' | sort -n | tail -1)
bytes=$((largest * 1024))

# Text: documentation, in a fixed order.
{
  ls /usr/share/vim/vim*/doc/*.txt 2>/dev/null | sort
  find /usr/share/doc -type f \( -name '*.txt' -o -name '*.md' -o -name '*.html' \) 2>/dev/null | sort
  find /usr/share/perl* -type f \( -name '*.pod' -o -name '*.pm' \) 2>/dev/null | sort
} | while read -r f; do cat "$f" 2>/dev/null || true; done | head -c "$bytes" > "$WORK/text" || true

# Executable: one large real program if there is one, else the tools in /usr/bin.
exe=$(ls -S /usr/lib/gcc/*/*/cc1plus /usr/lib/gcc/*/*/cc1 2>/dev/null | head -1 || true)
if [ -n "$exe" ] && [ "$(stat -c %s "$exe")" -ge "$bytes" ]; then
  head -c "$bytes" "$exe" > "$WORK/executable"
else
  find /usr/bin -type f -size +100k | sort | while read -r f; do cat "$f"; done |
    head -c "$bytes" > "$WORK/executable" || true
fi

# Picture: 8-bit pixels, 1024 wide, built from a set of 8x8 tiles of four colours each
# (runs along rows, rows often repeated), placed in rows that repeat tiles, mirror and
# recolour some; as a tile-based screen or sprite sheet.
python3 - "$WORK/image" "$bytes" <<'EOF'
import random, sys
path, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
tiles = []
for _ in range(48):
    colours = [rng.randrange(256) for _ in range(4)]
    rows = []
    for y in range(8):
        if y and rng.random() < 0.35:
            rows.append(rows[-1])
            continue
        row, c = bytearray(), rng.randrange(4)
        while len(row) < 8:
            row += bytes([colours[c]]) * rng.randint(1, 4)
            c = rng.randrange(4)
        rows.append(bytes(row[:8]))
    tiles.append(rows)
out = bytearray()
while len(out) < n:
    line, previous = [], 0
    for _ in range(128):
        t = previous if rng.random() < 0.4 else rng.randrange(len(tiles))
        previous = t
        rows = tiles[t]
        if rng.random() < 0.1:
            rows = [r[::-1] for r in rows]
        if rng.random() < 0.05:
            shift = rng.randrange(1, 256)
            rows = [bytes((b + shift) & 255 for b in r) for r in rows]
        line.append(rows)
    for y in range(8):
        out += b"".join(rows[y] for rows in line)
open(path, "wb").write(out[:n])
EOF

ms() { date +%s%N | cut -c1-13; } # milliseconds

# measure OUT command...: runs the command RUNS times (standard output into OUT unless
# OUT is "-") and prints the best wall time in ms and the largest peak RSS in KiB.
measure() {
  out=$1
  shift
  best="" rss=0 i=0
  while [ "$i" -lt "$RUNS" ]; do
    t0=$(ms)
    if [ "$out" = - ]; then
      /usr/bin/time -f %M -o "$WORK/rss" "$@"
    else
      /usr/bin/time -f %M -o "$WORK/rss" "$@" > "$out"
    fi
    t1=$(ms)
    t=$((t1 - t0))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    r=$(tail -1 "$WORK/rss")
    if [ "$r" -gt "$rss" ]; then rss=$r; fi
    i=$((i + 1))
  done
  echo "$best $rss"
}

# The command lines: packing IN into OUT, and unpacking OUT into BACK.
compress() { # tool in out
  case $1 in
  ruvo) measure - "$RUVO" compress -q -f "$2" -o "$3" ;;
  ruvo-optimal) measure - "$RUVO" compress -q -f --optimal "$2" -o "$3" ;;
  gzip-9) measure "$3" gzip -9 -c "$2" ;;
  gzip-6) measure "$3" gzip -6 -c "$2" ;;
  lz4-12) measure "$3" lz4 -12 -q -c "$2" ;;
  zstd-19) measure "$3" zstd -19 -q -c "$2" ;;
  xz-6) measure "$3" xz -6 -c "$2" ;;
  esac
}
decompress() { # tool in out
  case $1 in
  ruvo | ruvo-optimal) measure - "$RUVO" decompress -q -f "$2" -o "$3" ;;
  gzip-*) measure "$3" gzip -d -c "$2" ;;
  lz4-*) measure "$3" lz4 -d -q -c "$2" ;;
  zstd-*) measure "$3" zstd -d -q -c "$2" ;;
  xz-*) measure "$3" xz -d -c "$2" ;;
  esac
}
label() {
  case $1 in
  ruvo) echo "ruvo" ;;
  ruvo-optimal) echo "ruvo --optimal" ;;
  *) echo "$1" | sed 's/-/ -/' ;;
  esac
}
rate() { awk -v b="$1" -v ms="$2" 'BEGIN { if (ms < 1) ms = 1; printf "%.1f", b / 1e3 / ms }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "| input | size | tool | ratio | compress MB/s | decompress MB/s | peak RSS MiB (c / d) |"
echo "|---|--:|---|--:|--:|--:|--:|"
for input in $INPUTS; do
  for kib in $SIZES; do
    in="$WORK/$input.$kib"
    head -c $((kib * 1024)) "$WORK/$input" > "$in"
    n=$(stat -c %s "$in")
    case $kib in 64) size="64 KiB" ;; 1024) size="1 MiB" ;; 32768) size="32 MiB" ;; *) size="$kib KiB" ;; esac
    for tool in $TOOLS; do
      packed="$WORK/packed" back="$WORK/back"
      rm -f "$packed" "$back"
      c=$(compress "$tool" "$in" "$packed")
      d=$(decompress "$tool" "$packed" "$back")
      cmp -s "$in" "$back" || { echo "compare.sh: $tool did not give $input back" >&2; exit 1; }
      m=$(stat -c %s "$packed")
      ratio=$(awk -v m="$m" -v n="$n" 'BEGIN { printf "%.3f", m / n }')
      set -- $c
      cr=$(rate "$n" "$1") crss=$(mib "$2")
      set -- $d
      dr=$(rate "$n" "$1") drss=$(mib "$2")
      echo "| $input | $size | $(label "$tool") | $ratio | $cr | $dr | $crss / $drss |"
    done
  done
done
