#!/bin/sh
# Makes the Windows release: ruvo-<version>-win64.zip with ruvo.exe, ruvo-codec.exe and
# ruvo-blocks.exe (cross-built with MinGW-w64, static, stripped), the README and the
# licence (MIT), in the build folder.
# Usage: sh scripts/package-windows.sh [build-folder, default build-win]
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
BUILD=${1:-build-win}
VERSION=$(sed -n 's/^project(ruvo_codec VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
NAME=ruvo-$VERSION-win64
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j"$(nproc)" -t ruvo ruvo-codec ruvo-blocks

STAGE="$BUILD/$NAME"
rm -rf "$STAGE" "$BUILD/$NAME.zip"
mkdir -p "$STAGE"
for program in ruvo ruvo-codec ruvo-blocks; do
  x86_64-w64-mingw32-strip -o "$STAGE/$program.exe" "$BUILD/bin/$program.exe"
done
# Windows' editors want CRLF in text files; the program itself takes either.
sed 's/$/\r/' README.md >"$STAGE/README.txt"
sed 's/$/\r/' LICENSE >"$STAGE/LICENSE.txt"
(cd "$BUILD" && cmake -E tar cf "$NAME.zip" --format=zip "$NAME")
echo "made $BUILD/$NAME.zip:"
cmake -E tar tf "$BUILD/$NAME.zip"
