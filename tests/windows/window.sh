#!/bin/sh
# The window for Windows driven as a person would: ruvo-codec.exe under wine on a
# virtual screen (Xvfb) with a window manager (openbox), real keys from xdotool and the
# system's real Open and Save dialogs. The start address is typed over the field's
# selection, Decompress is pressed by Enter, the dialogs are answered by typing; the saved
# plain bytes must equal the Linux build's decode of the same block. Then the window,
# showing the end address, is saved as a picture: BUILD/window-wine.png.
#
# Run by tests/windows/run.sh with its prefix (WINEPREFIX) and its wine server ended:
# wine's X11 driver and its null driver must not share one server. Waits for windows by
# their titles, never for fixed times. Skips when Xvfb, openbox, xdotool or ImageMagick's
# import is missing.
# Usage: sh tests/windows/window.sh BUILD   (RUVO_LINUX: the Linux ruvo, for the decode)
set -u
BUILD=$(cd "${1:?usage: window.sh BUILD}" && pwd)
EXE=$BUILD/bin/ruvo-codec.exe
LINUX=${RUVO_LINUX:-}
NAME=window
. "$(dirname "$0")/../screen.sh"
screen_tools Xvfb openbox xdotool import

W=$(mktemp -d)
APP=
finish() {
  [ -n "$APP" ] && kill "$APP" 2>/dev/null
  wineserver -k 2>/dev/null
  screen_stop
  rm -rf "$W"
}
trap finish EXIT
fail() {
  echo "window: FAIL: $*"
  [ -f "$W/app.log" ] && tail -n 20 "$W/app.log"
  [ -n "${DISPLAY:-}" ] && import -window root "$BUILD/window-wine-failed.png" 2>/dev/null &&
    echo "window: the screen at the failure: $BUILD/window-wine-failed.png"
  [ -f "$W/out.bin" ] && cp "$W/out.bin" "$BUILD/window-wine-failed.out" &&
    echo "window: the saved bytes: $BUILD/window-wine-failed.out"
  exit 1
}

screen_start

# A host file with a packed block at $1000 between other bytes, and its independent
# decode.
head -c 4096 /dev/urandom >"$W/host.bin"
head -c 30000 /usr/share/common-licenses/GPL-3 >"$W/plain.txt"
if [ -x "$LINUX" ]; then
  "$LINUX" compress -q "$W/plain.txt" -o "$W/block.packed" || fail "the Linux ruvo cannot compress"
else
  wine "$BUILD/bin/ruvo.exe" compress -q "$W/plain.txt" -o "$W/block.packed" >/dev/null 2>&1 ||
    fail "ruvo.exe cannot compress"
fi
cat "$W/block.packed" >>"$W/host.bin"
head -c 777 /dev/urandom >>"$W/host.bin"
if [ -x "$LINUX" ]; then
  "$LINUX" decompress -q -s 0x1000 "$W/host.bin" -o "$W/expected.bin" || fail "no independent decode"
else
  cp "$W/plain.txt" "$W/expected.bin"
fi
host=$(echo "Z:$W/host.bin" | tr / '\\')

started=$(date +%s)
wine "$EXE" >"$W/app.log" 2>&1 &
APP=$!
win=$(wait_window '^RUVO CODEC v1\.01$') || fail "the window did not show"
activate "$win" || fail "the window does not take the keyboard"
# The focus starts on Compress; Tab, Tab reach the start address with all of it selected.
xdotool key --delay 100 Tab Tab
xdotool type --delay 60 '$1000'
xdotool key --delay 100 shift+Tab Return
open=$(wait_window '^Open$') || fail "no Open dialog after Enter on Decompress"
activate "$open" || fail "the Open dialog does not take the keyboard"
xdotool type --delay 20 "$host"
xdotool key Return
save=$(wait_window '^Save As$') || fail "no Save dialog after the Open dialog"
activate "$save" || fail "the Save dialog does not take the keyboard"
xdotool type --delay 20 'out.bin'
xdotool key Return
# The saved file: there, and no longer growing.
i=0
last=-1
while [ $i -lt 300 ]; do
  size=-1
  [ -f "$W/out.bin" ] && size=$(wc -c <"$W/out.bin")
  [ "$size" -gt 0 ] && [ "$size" = "$last" ] && break
  last=$size
  sleep 0.2
  i=$((i + 1))
done
[ -s "$W/out.bin" ] || fail "no file saved"
cmp -s "$W/out.bin" "$W/expected.bin" || fail "the saved bytes differ from the independent decode"

screen_shot "$win" "$BUILD/window-wine.png" || fail "no screenshot"
close_window "$win" "$APP" || fail "the window did not close"
APP=
echo "window: driven on $DISPLAY in $(($(date +%s) - started)) s: \$1000 typed over the selection," \
  "Enter on Decompress, the real Open and Save dialogs; the saved bytes equal the decode;" \
  "screenshot $BUILD/window-wine.png"
