#!/bin/sh
# Makes game.rom, the example image every walk-through of the README uses: 64 KiB of
# $FF with a name at $0000, a table of two 32-bit little-endian pointers at $0100 (to
# $1000 and $6000), and two packed blocks: the first 12288 bytes of the GPL-3 text at
# $1000 and the first 6000 bytes of the Apache-2.0 text at $6000, both from Debian's
# /usr/share/common-licenses. The same texts give the same image, byte for byte.
# Usage: sh scripts/example-image.sh [OUT, default game.rom]
# The tool is $RUVO, else build/bin/ruvo or build-test/bin/ruvo here, else ruvo on PATH.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-game.rom}
if [ -z "$RUVO" ]; then
  for RUVO in "$here/build/bin/ruvo" "$here/build-test/bin/ruvo" ruvo; do
    command -v "$RUVO" >/dev/null 2>&1 && break
  done
fi
gpl=/usr/share/common-licenses/GPL-3
apache=/usr/share/common-licenses/Apache-2.0
for f in $gpl $apache; do
  [ -r "$f" ] || { echo "example-image: $f is missing (Debian's base-files has it)" >&2; exit 1; }
done
[ "$(cksum <$gpl)" = "2501997530 35149" ] && [ "$(cksum <$apache)" = "1627374496 11358" ] ||
  echo "example-image: the licence texts here differ from Debian 12's; the README's figures will too" >&2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
head -c 12288 $gpl | "$RUVO" compress -q -c - >"$tmp/a"
head -c 6000 $apache | "$RUVO" compress -q -c - >"$tmp/b"
fill() { head -c "$1" /dev/zero | tr '\0' '\377'; }
size() { wc -c <"$1" | tr -d ' '; }
{
  printf 'EXAMPLE GAME ROM'              # $0000
  fill $((0x100 - 16))
  printf '\000\020\000\000\000\140\000\000' # $0100: $00001000, $00006000 (le32)
  fill $((0x1000 - 0x108))
  cat "$tmp/a"                           # $1000
  fill $((0x6000 - 0x1000 - $(size "$tmp/a")))
  cat "$tmp/b"                           # $6000
  fill $((0x10000 - 0x6000 - $(size "$tmp/b")))
} >"$tmp/image"
mv "$tmp/image" "$out"
echo "made $out: 65536 bytes, blocks at \$1000 and \$6000, pointers to them at \$0100"
