#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing.
# Runs as root on a fresh Debian 12 machine; does nothing when all are present.
# The MinGW-w64 compiler and wine build ruvo.exe and ruvo-codec.exe for Windows and test
# them; fonts-wine, openbox, xdotool and ImageMagick drive the window on a virtual screen.
set -e
PKGS="cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev \
qt6-base-dev libgl-dev xvfb xauth clang libclang-rt-14-dev libcli11-dev nlohmann-json3-dev \
pybind11-dev python3-pybind11 python3-pytest python3-dev dpkg-dev binutils groff-base file \
g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 \
fonts-wine openbox xdotool imagemagick"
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
