#!/bin/sh
# Draws the block browser with a small demo image open into a PNG with no screen needed
# (the offscreen platform), for the README. The demo image is random filler with four
# blocks packed by `ruvo compress` (text, 4-bit tiles, a short text, a byte ramp), each
# followed by fill. Usage: sh scripts/blocks-screenshot.sh [file.png] (docs/blocks.png by
# default). BUILD names the build folder (build by default).
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
OUT=${1:-docs/blocks.png}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target ruvo ruvo-blocks-screenshot
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 - "$WORK" <<'PY'
import random, sys
work = sys.argv[1]
random.seed(3)
open(f"{work}/p0.bin", "wb").write(b"THE HERO ENTERS THE CASTLE.\nA DOOR CREAKS OPEN.\n" * 40)
tiles = bytearray()  # 4 bits a pixel, linear: rings and stripes
for t in range(96):
    for y in range(8):
        row = [((x - 3.5) ** 2 + (y - 3.5) ** 2 + t) % 16 if t % 3 else (x + y + t) % 16
               for x in range(8)]
        tiles += bytes((int(row[i]) << 4) | int(row[i + 1]) for i in range(0, 8, 2))
open(f"{work}/p1.bin", "wb").write(tiles)
open(f"{work}/p2.bin", "wb").write(b"PRESS START\n" * 120)
open(f"{work}/p3.bin", "wb").write(bytes(range(256)) * 8)
open(f"{work}/image.bin", "wb").write(bytes(random.getrandbits(8) for _ in range(256 * 1024)))
PY
at=4096
for i in 0 1 2 3; do
  "./$BUILD/bin/ruvo" compress "$WORK/p$i.bin" -o "$WORK/p$i.packed" -q
  size=$(wc -c < "$WORK/p$i.packed")
  dd if="$WORK/p$i.packed" of="$WORK/image.bin" bs=1 seek=$at conv=notrunc status=none
  head -c 200 /dev/zero | tr '\0' '\377' |
    dd of="$WORK/image.bin" bs=1 seek=$((at + size)) conv=notrunc status=none
  at=$((at + size + 200 + 12288 + i * 7))
done
mkdir -p "$(dirname "$OUT")"
(cd "$WORK" && QT_QPA_PLATFORM=offscreen "$OLDPWD/$BUILD/bin/ruvo-blocks-screenshot" image.bin 1 shot.png)
cp "$WORK/shot.png" "$OUT"
echo "window drawn: $OUT"
