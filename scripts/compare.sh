#!/bin/sh
# Times `ruvo` beside common compressors as whole processes, the way people run them,
# and prints one markdown table: ratio (packed / plain), compress MB/s, decompress MB/s
# into a file in the same folder and into /dev/null (plain bytes, 10^6, over the whole
# process's wall time, best of the runs) and peak RSS (the largest over the runs) for
# each tool, level, input and size. The runs of one measurement follow each other; a
# measurement stops after RUNS runs, or sooner once its runs have taken 20 s.
#
# Inputs: text (editor manuals and other documentation from /usr/share), an executable
# (the largest compiler binary found, else the tools in /usr/bin), and an 8-bit tiled
# picture generated here; each at 64 KiB, 1 MiB and 32 MiB (the first bytes of each).
# ruvo writes its output by its own road (a temporary file, renamed into place); the
# others write standard output into a file.
#
# Usage: sh scripts/compare.sh [ruvo-binary]   (default build/bin/ruvo)
# Environment: RUNS (default 5), SIZES in KiB (default "64 1024 32768"), INPUTS
# (default "text executable image"), TOOLS (default all: "ruvo ruvo-optimal gzip-1
# gzip-6 gzip-9 lz4-1 lz4-9 lz4-12 zstd-1 zstd-3 zstd-9 zstd-19 xz-1 xz-6"), WORK (a
# scratch folder, default a new one under /tmp, removed at the end unless KEEP=1), DATA
# (also write the figures as tab-separated lines to this file, for
# scripts/plot-compare.py, which draws ratio against speed).
# Installs lz4, zstd and xz-utils with apt-get when they are missing. Not run by the
# tests: it takes several minutes.
set -eu
cd "$(dirname "$0")/.."
RUVO=$(realpath "${1:-build/bin/ruvo}")
RUNS=${RUNS:-5}
SIZES=${SIZES:-"64 1024 32768"}
INPUTS=${INPUTS:-"text executable image"}
TOOLS=${TOOLS:-"ruvo ruvo-optimal gzip-1 gzip-6 gzip-9 lz4-1 lz4-9 lz4-12 zstd-1 zstd-3 zstd-9 zstd-19 xz-1 xz-6"}
DATA=${DATA:-}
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
command -v python3 >/dev/null || { echo "compare.sh: needs python3 (the picture, the timing)" >&2; exit 1; }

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

# measure OUT command...: runs the command (standard output into OUT) up to RUNS times
# and prints the best wall time in ms and the largest peak RSS in KiB. The command runs
# under /usr/bin/time, whose small process reports the peak RSS (a child forked from
# Python would count Python's pages too).
cat > "$WORK/measure.py" <<'EOF'
import os, sys, time
runs, out, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
rssFile = os.path.join(os.path.dirname(sys.argv[0]), "rss")
cmd = ["/usr/bin/time", "-f", "%M", "-o", rssFile] + cmd
best, rss, spent = None, 0, 0.0
for i in range(runs):
    fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.dup2(fd, 1)
        os.execvp(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    t = time.perf_counter() - t0
    os.close(fd)
    if status != 0:
        sys.exit("compare.sh: failed: " + " ".join(cmd))
    best = t if best is None else min(best, t)
    rss = max(rss, int(open(rssFile).read().split()[-1]))
    spent += t
    if spent > 20:
        break
print("%.3f %d" % (best * 1000, rss))
EOF
measure() { python3 "$WORK/measure.py" "$RUNS" "$@"; }

# The command lines: packing IN into OUT, and unpacking OUT into BACK.
compress() { # tool in out
  case $1 in
  ruvo) measure /dev/null "$RUVO" compress -q -f "$2" -o "$3" ;;
  ruvo-optimal) measure /dev/null "$RUVO" compress -q -f --optimal "$2" -o "$3" ;;
  gzip-*) measure "$3" gzip "-${1#*-}" -c "$2" ;;
  lz4-*) measure "$3" lz4 "-${1#*-}" -q -c "$2" ;;
  zstd-*) measure "$3" zstd "-${1#*-}" -q -c "$2" ;;
  xz-*) measure "$3" xz "-${1#*-}" -c "$2" ;;
  esac
}
decompress() { # tool in out (/dev/null: into it)
  case $1 in
  ruvo | ruvo-optimal) measure /dev/null "$RUVO" decompress -q -f "$2" -o "$3" ;;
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
rate() { awk -v b="$1" -v ms="$2" 'BEGIN { if (ms < 0.001) ms = 0.001; printf "%.1f", b / 1e3 / ms }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

[ -z "$DATA" ] || printf 'input\tsize\ttool\tratio\tcompress\tdecompress_file\tdecompress_null\n' > "$DATA"

echo "| input | size | tool | ratio | compress MB/s | decompress MB/s (file) | decompress MB/s (/dev/null) | peak RSS MiB (c / d) |"
echo "|---|--:|---|--:|--:|--:|--:|--:|"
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
      z=$(decompress "$tool" "$packed" /dev/null)
      m=$(stat -c %s "$packed")
      ratio=$(awk -v m="$m" -v n="$n" 'BEGIN { printf "%.3f", m / n }')
      set -- $c
      cr=$(rate "$n" "$1") crss=$(mib "$2")
      set -- $d
      dr=$(rate "$n" "$1") drss=$(mib "$2")
      set -- $z
      zr=$(rate "$n" "$1")
      echo "| $input | $size | $(label "$tool") | $ratio | $cr | $dr | $zr | $crss / $drss |"
      [ -z "$DATA" ] || printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$input" "$kib" "$tool" "$ratio" "$cr" "$dr" "$zr" >> "$DATA"
    done
  done
done
