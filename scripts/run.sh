#!/bin/sh
# Builds the programs and runs the command-line tool on a sample: compresses a text,
# then takes the block back out of a larger file at an address and decompresses it.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
mkdir -p build/sample
cp README.md build/sample/readme.txt
./build/bin/ruvo compress -f build/sample/readme.txt
{ head -c 4096 /dev/zero; cat build/sample/readme.packed; head -c 100 /dev/zero; } > build/sample/image.bin
./build/bin/ruvo decompress -f -s '$1000' build/sample/image.bin -o build/sample/readme.out
cmp build/sample/readme.txt build/sample/readme.out && echo "round trip OK: build/sample/readme.out"
