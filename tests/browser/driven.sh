#!/bin/sh
# The block browser driven as a person would: ruvo-blocks on a virtual screen (Xvfb) with
# a window manager (openbox) and real keys from xdotool. The image is opened from the
# command line; once the title no longer says "(scanning)", Ctrl+A selects every row,
# Ctrl+E asks for a folder, the folder is typed and Enter takes it. The folder written
# must hold the same files, byte for byte, as `ruvo extract IMAGE -d DIR` writes.
#
# ruvo-blocks.exe runs under wine the same way (tests/windows/run.sh gives the prefix in
# WINEPREFIX, its wine server ended): the image and the typed folder are then Windows
# names (Z:\...). With SHOT, the window is saved as a picture after the extraction.
#
# Waits for windows by their titles, never for fixed times. Skips (exit 0, says so) when
# Xvfb, openbox or xdotool (or, for SHOT, ImageMagick's import) is missing.
# Usage: sh tests/browser/driven.sh RUVO-BLOCKS RUVO [SHOT]
set -u
BLOCKS=${1:?usage: driven.sh RUVO-BLOCKS RUVO [SHOT]}
RUVO=${2:?usage: driven.sh RUVO-BLOCKS RUVO [SHOT]}
SHOT=${3:-}
BLOCKS=$(cd "$(dirname "$BLOCKS")" && pwd)/$(basename "$BLOCKS")
RUVO=$(cd "$(dirname "$RUVO")" && pwd)/$(basename "$RUVO")
[ -n "$SHOT" ] && SHOT=$(cd "$(dirname "$SHOT")" && pwd)/$(basename "$SHOT")
WINE=
case $BLOCKS in *.exe) WINE=wine ;; esac
# A name as the program takes it: a Windows name under wine.
native() {
  if [ -n "$WINE" ]; then echo "Z:$1" | tr / '\\'; else echo "$1"; fi
}
NAME=driven
. "$(dirname "$0")/../screen.sh"
screen_tools Xvfb openbox xdotool
[ -z "$SHOT" ] || screen_tools import

W=$(mktemp -d)
APP=
finish() {
  [ -n "$APP" ] && kill "$APP" 2>/dev/null
  [ -n "$WINE" ] && wineserver -k 2>/dev/null
  screen_stop
  rm -rf "$W"
}
trap finish EXIT
fail() {
  echo "driven: FAIL on ${DISPLAY:-}: $*"
  [ -f "$W/app.log" ] && tail -n 20 "$W/app.log"
  screen_windows
  [ -n "$APP" ] && kill -0 "$APP" 2>/dev/null && echo "driven: the program still runs"
  exit 1
}

# An image of random bytes with six packed blocks at uneven places, one of them twice.
i=0
head -c 3000 /dev/urandom >"$W/game.bin"
for size in 5000 300 12000 64 9000; do
  head -c $size /usr/share/common-licenses/GPL-3 | tail -c $((size / 2)) >"$W/plain"
  head -c $((i * 17 + 5)) /dev/urandom >>"$W/plain"
  "$RUVO" compress -q -c "$W/plain" >"$W/block$i" || fail "ruvo cannot compress"
  cat "$W/block$i" >>"$W/game.bin"
  head -c $((i * 1000 + 333)) /dev/urandom >>"$W/game.bin"
  i=$((i + 1))
done
cat "$W/block2" >>"$W/game.bin"
head -c 4000 /dev/urandom >>"$W/game.bin"
"$RUVO" extract -q "$W/game.bin" -d "$W/expected" || fail "ruvo extract failed"
[ -f "$W/expected/manifest.json" ] || fail "ruvo extract wrote no manifest"

screen_start

started=$(date +%s)
cd "$W" || fail "no scratch folder"
QT_QPA_PLATFORM=xcb $WINE "$BLOCKS" "$(native "$W/game.bin")" >"$W/app.log" 2>&1 &
APP=$!
# The title names the image, and says "(scanning)" until the list is complete.
win=$(wait_window '^game\.bin - RUVO Blocks$') || fail "no window, or its scan did not end"
activate "$win" || fail "the window does not take the keyboard"
xdotool key --delay 100 ctrl+a ctrl+e
prompt=$(wait_window '^Extract into$') || fail "no folder prompt after Ctrl+A, Ctrl+E"
activate "$prompt" || fail "the folder prompt does not take the keyboard"
xdotool type --delay 20 "$(native "$W/got")"
xdotool key Return
# The manifest is written last.
i=0
while [ ! -s "$W/got/manifest.json" ] && [ $i -lt 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
[ -s "$W/got/manifest.json" ] || fail "no manifest written"
sleep 0.5
diff -r "$W/expected" "$W/got" >"$W/diff" || { cat "$W/diff"; fail "the folder differs from ruvo extract's"; }
files=$(ls "$W/got" | wc -l)
[ "$files" -ge 7 ] || fail "only $files files written"

activate "$win" || fail "the window does not take the keyboard after the extract"
if [ -n "$SHOT" ]; then
  sleep 0.5 # the status line's last repaint
  screen_shot "$win" "$SHOT" || fail "no screenshot"
fi
close_window "$win" "$APP" || fail "the window did not close"
APP=
echo "driven: on $DISPLAY in $(($(date +%s) - started)) s: the scan waited for by the title," \
  "Ctrl+A, Ctrl+E, a typed folder and Enter wrote the same $files files as ruvo extract"
