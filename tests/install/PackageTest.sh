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
has '^/usr/share/bash-completion/completions/ruvo$'
has '^/usr/share/doc/ruvo/copyright$'
if [ "$python" = ON ]; then
  has '^/usr/lib/python3/dist-packages/ruvo/_ruvo\.cpython.*\.so$'
  has '^/usr/lib/python3/dist-packages/ruvo/__init__\.pyi$'
  has '^/usr/lib/python3/dist-packages/ruvo/py\.typed$'
fi

# What the files say: the prefix in ruvo.pc, the licence, stripped programs and module.
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
grep -qx 'prefix=/usr' "$tree"/usr/lib/*pkgconfig/ruvo.pc ||
  grep -qx 'prefix=/usr' "$tree"/usr/lib/*/pkgconfig/ruvo.pc || fail "ruvo.pc names another prefix"
grep -q '^License: Expat' "$tree/usr/share/doc/ruvo/copyright" || fail "the copyright file"
grep -q 'Permission is hereby granted' "$tree/usr/share/doc/ruvo/copyright" || fail "no licence text"
for f in "$tree/usr/bin/ruvo" $(find "$tree" -name '*.so*' -type f); do
  file "$f" | grep -q ', stripped' || fail "$f is not stripped"
done
if grep -q -E '^/usr/local|/tests?/|gtest|screenshot|icon-render' "$work/contents.txt"; then
  fail "the package holds what it should not"
fi

depends=$(dpkg-deb -f "$deb" Depends)
[ "$python" = ON ] && { echo "$depends" | grep -q 'python3 (>= 3' || fail "no dependency on python3"; }
for lib in libc6 libstdc++6 zlib1g; do
  echo "$depends" | grep -q "$lib" || fail "no dependency on $lib"
done
if [ "$gui" = ON ]; then
  echo "$depends" | grep -q libqt6widgets6 || fail "no dependency on libqt6widgets6"
fi
echo "package test passed"
