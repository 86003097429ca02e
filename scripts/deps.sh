#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing.
# Runs as root on a fresh Debian 12 machine; does nothing when all are present.
#   sh scripts/deps.sh run    what building and running the programs need (scripts/run.sh):
#                             the compiler, Qt 6, zlib, CLI11, nlohmann/json, pybind11 and
#                             help2man for the manual page
#   sh scripts/deps.sh [test] those and what the tests need besides (scripts/test.sh):
#                             GoogleTest, Google Benchmark, pytest, xvfb, clang for the
#                             sanitizers and fuzzing, the Debian packaging tools, and the
#                             MinGW-w64 compiler and wine that build ruvo.exe,
#                             ruvo-codec.exe and ruvo-blocks.exe and test them, and
#                             fonts-wine, openbox, xdotool and ImageMagick that drive the
#                             windows on a virtual screen
set -e
RUN_PKGS="cmake make g++ pkg-config zlib1g-dev qt6-base-dev libgl-dev libcli11-dev \
nlohmann-json3-dev pybind11-dev python3-dev help2man"
TEST_PKGS="libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth clang libclang-rt-14-dev \
python3-pybind11 python3-pytest dpkg-dev binutils groff-base file strace \
g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 \
fonts-wine openbox xdotool imagemagick"
case ${1:-test} in
  run) PKGS=$RUN_PKGS ;;
  test) PKGS="$RUN_PKGS $TEST_PKGS" ;;
  *) echo "usage: sh scripts/deps.sh [run|test]" >&2; exit 2 ;;
esac
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi
