#!/bin/sh
# Makes the Debian package with cpack and checks what it holds and what it depends on.
# Usage: PackageTest.sh BUILD GUI(ON/OFF) PYTHON(ON/OFF)
set -e
build=$1 gui=$2 python=$3
work=$build/package-test
rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents.txt"
dpkg-deb -f "$deb" Package Version Depends

fail() { echo "FAILED: $*"; exit 1; }
has() { grep -q -E "$1" "$work/contents.txt" || fail "the package lacks $1"; }
has '^/usr/bin/ruvo$'
has '^/usr/lib/.*libruvo\.so\.1\.'
has '^/usr/lib/.*libruvo\.a$'
has '^/usr/include/ruvo/ruvo\.h$'
has '^/usr/include/ruvo/ruvo\.hpp$'
has '^/usr/lib/.*cmake/ruvo/ruvoConfig\.cmake$'
has '^/usr/lib/.*pkgconfig/ruvo\.pc$'
has '^/usr/share/man/man1/ruvo\.1'
if [ "$gui" = ON ]; then
  has '^/usr/bin/ruvo-codec$'
  has '^/usr/bin/ruvo-blocks$'
  has '^/usr/share/applications/ruvo-codec\.desktop$'
  has '^/usr/share/icons/hicolor/256x256/apps/ruvo-codec\.png$'
fi
[ "$python" = ON ] && has '^/usr/lib/python3/dist-packages/ruvo\.cpython.*\.so$'
if grep -q -E '^/usr/local|/tests?/|gtest|screenshot|icon-render' "$work/contents.txt"; then
  fail "the package holds what it should not"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 zlib1g; do
  echo "$depends" | grep -q "$lib" || fail "no dependency on $lib"
done
if [ "$gui" = ON ]; then
  echo "$depends" | grep -q libqt6widgets6 || fail "no dependency on libqt6widgets6"
fi
echo "package test passed"
