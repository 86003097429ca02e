#!/bin/sh
# Installs the build into a folder of the build (cmake --install --prefix), checks that
# every part is in place, then builds examples/consumer against it with CMake, the C
# example with pkg-config (whose file must name that prefix), and runs them and the
# Python example on the installed module: each compresses, decodes and scans, and all
# must print the same lines.
# Usage: InstallTest.sh BUILD SOURCE PREFIX LIBDIR GUI(ON/OFF) PYTHON(empty: none)
set -e
build=$1 source=$2 prefix=$3 libdir=$4 gui=$5 python=$6
work=$build/install-test
root=$work/prefix
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$root" > "$work/install.log"

fail() { echo "FAILED: $*"; exit 1; }
expect() { for f in "$@"; do [ -e "$root/$f" ] || fail "$f is not installed"; done; }
expect bin/ruvo include/ruvo/ruvo.h include/ruvo/ruvo.hpp include/ruvo/export.h \
  "$libdir/libruvo.a" "$libdir/libruvo.so" "$libdir/libruvo.so.1" \
  "$libdir/cmake/ruvo/ruvoConfig.cmake" "$libdir/cmake/ruvo/ruvoConfigVersion.cmake" \
  "$libdir/pkgconfig/ruvo.pc" share/man/man1/ruvo.1 share/bash-completion/completions/ruvo \
  share/doc/ruvo/copyright
for page in "$root"/share/man/man1/*.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
if [ "$gui" = ON ]; then
  expect bin/ruvo-codec share/man/man1/ruvo-codec.1 share/applications/ruvo-codec.desktop
  expect bin/ruvo-blocks share/man/man1/ruvo-blocks.1
  for size in 16 22 24 32 48 64 128 256; do
    icon=share/icons/hicolor/${size}x$size/apps/ruvo-codec.png
    expect "$icon"
    file "$root/$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is no $size-pixel PNG"
  done
  grep -qx 'Exec=ruvo-codec' "$root/share/applications/ruvo-codec.desktop" || fail "desktop entry"
  grep -qx 'Icon=ruvo-codec' "$root/share/applications/ruvo-codec.desktop" || fail "desktop entry"
fi

# The installed tool runs.
"$root/bin/ruvo" --version > /dev/null

# A CMake project finds the package: shared, C, and static.
cmake -S "$source/examples/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$root" \
  -DCMAKE_BUILD_TYPE=Release > "$work/consumer.log"
cmake --build "$work/consumer" -j2 >> "$work/consumer.log"
export LD_LIBRARY_PATH="$root/$libdir"
"$work/consumer/round_trip" > "$work/cpp.txt"
"$work/consumer/round_trip_c" > "$work/c.txt"
"$work/consumer/round_trip_static" > "$work/static.txt"
cat "$work/cpp.txt"
grep -q "same bytes: yes" "$work/cpp.txt" || fail "round trip"
grep -q "^found at \$00000064: .* identical$" "$work/cpp.txt" || fail "scan"
cmp "$work/cpp.txt" "$work/c.txt" || fail "the C and C++ programs differ"
cmp "$work/cpp.txt" "$work/static.txt" || fail "the static and shared programs differ"

# pkg-config gives what a C compiler needs, from the prefix installed to.
grep -qx "prefix=$root" "$root/$libdir/pkgconfig/ruvo.pc" || fail "ruvo.pc names another prefix"
flags=$(PKG_CONFIG_PATH=$root/$libdir/pkgconfig pkg-config --cflags --libs ruvo)
cc -std=c99 -o "$work/round_trip_pc" "$source/examples/consumer/round_trip.c" $flags
"$work/round_trip_pc" | cmp - "$work/cpp.txt" || fail "the program built with pkg-config differs"

# The installed Python module.
if [ -n "$python" ]; then
  module=$(find "$root" -name '_ruvo.cpython*.so')
  [ -n "$module" ] || fail "the Python module is not installed"
  package=$(dirname "$module")
  for f in __init__.py __init__.pyi py.typed; do
    [ -e "$package/$f" ] || fail "the Python package lacks $f"
  done
  PYTHONPATH=$(dirname "$package") PYTHONDONTWRITEBYTECODE=1 "$python" \
    "$source/examples/python/round_trip.py" > "$work/python.txt"
  head -n "$(wc -l < "$work/cpp.txt")" "$work/python.txt" | cmp - "$work/cpp.txt" ||
    fail "the Python example differs"
fi
echo "install test passed"
