#!/bin/sh
# The Windows programs tested under wine: the command-line tool ruvo.exe, the window
# ruvo-codec.exe and the block browser ruvo-blocks.exe.
#
# Cross-builds them (cmake/mingw-w64.cmake) into their own build folder (the default
# target first, as the README builds it by hand), then the windows' behaviour tests for
# Win32, and checks that none needs a DLL beyond Windows'
# own. ruvo.exe runs under wine on scratch files: round trips, a block at an address, the
# error table and exit codes, refusing to overwrite, pipes (bytes 0x0A, 0x0D and 0x1A
# pass unchanged), Unicode and backslash names, the temporary file removed on Ctrl-C,
# and that it writes the same bytes and messages as the Linux build (build-test/bin/ruvo).
# Then the Linux build's own tests of the program as a process (cli_tests beside it) run
# against ruvo.exe, but for the POSIX-only ones. Then the window: its behaviour tests
# (the bodies the Linux build runs on Qt) under wine's null graphics driver, with no
# screen; and one run on a virtual screen driven by real keys and the real dialogs
# (window.sh), which saves a screenshot. The block browser likewise: its behaviour tests
# under the null driver, then one driven run on a virtual screen (tests/browser/driven.sh:
# wait for the scan, Ctrl+A, Ctrl+E, a typed folder, Enter) whose folder must equal what
# the Linux ruvo extract writes, saving BUILD/blocks-wine.png.
#
# The wine prefix lives in the build folder and is made once (wineboot -i), then kept,
# with wine's own fonts copied in. One wine server serves each kind of run, the command
# line and the null driver's, and is ended before the virtual screen's, which must not
# share it. Skips with a message when the MinGW-w64 compiler or wine is missing.
#
# Usage: sh tests/windows/run.sh [build-folder, default build-win]
# RUVO_LINUX names the Linux build's ruvo (default: build-test/bin/ruvo, the build of
# scripts/test.sh, else build/bin/ruvo); without it the comparisons with Linux are skipped.
set -u
cd "$(dirname "$0")/../.." || exit 1
TOP=$(pwd)
BUILD=${1:-build-win}
LINUX=${RUVO_LINUX:-$TOP/build-test/bin/ruvo}
[ -n "${RUVO_LINUX:-}" ] || [ -x "$LINUX" ] || LINUX=$TOP/build/bin/ruvo

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  echo "windows: the MinGW-w64 compiler (g++-mingw-w64-x86-64-posix) is missing; skipped"
  exit 0
fi
if ! command -v wine >/dev/null 2>&1; then
  echo "windows: wine is missing; skipped"
  exit 0
fi

started=$(date +%s)
LOG=$(mktemp)
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DRUVO_BUILD_WINE_TESTS=ON >"$LOG" 2>&1 &&
  cmake --build "$BUILD" -j"$(nproc)" >>"$LOG" 2>&1 &&
  cmake --build "$BUILD" -j"$(nproc)" -t window_behaviour_tests blocks_behaviour_tests \
    >>"$LOG" 2>&1 || {
  tail -n 40 "$LOG"
  rm -f "$LOG"
  echo "windows: the cross build of ruvo.exe, ruvo-codec.exe and ruvo-blocks.exe failed"
  exit 1
}
rm -f "$LOG"
BUILD=$(cd "$BUILD" && pwd)
EXE=$BUILD/bin/ruvo.exe
WINDOW=$BUILD/bin/ruvo-codec.exe
BLOCKS=$BUILD/bin/ruvo-blocks.exe
echo "windows: built $EXE, $WINDOW and $BLOCKS in $(($(date +%s) - started)) s"

failed=0
passed=0
fail() {
  echo "windows: FAIL: $*"
  failed=$((failed + 1))
}
ok() { passed=$((passed + 1)); }
# check DESCRIPTION COMMAND...: the command must succeed.
check() {
  what=$1
  shift
  if "$@"; then ok; else fail "$what"; fi
}

# Only Windows' own DLLs: no C or C++ runtime, threads or zlib DLL of MinGW's.
for program in "$EXE" "$WINDOW" "$BLOCKS"; do
  name=$(basename "$program")
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  echo "windows: $name imports:" $dlls
  for dll in $dlls; do
    case $dll in
    kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | ntdll.dll | ws2_32.dll | \
      gdi32.dll | comctl32.dll | comdlg32.dll | api-ms-win-*.dll) ok ;;
    *) fail "$name needs $dll, which Windows does not have" ;;
    esac
  done
done
# No thread-local object with a destructor: MinGW-w64 emulates thread-local storage and
# frees it at a thread's end before such destructors run, which then free memory twice
# (seen as a crash in the heap during the browser's stepped scan, which starts and ends
# threads at every step). Such objects register through __cxa_thread_atexit.
for program in "$EXE" "$WINDOW" "$BLOCKS"; do
  check "$(basename "$program"): no thread-local object with a destructor" sh -c \
    "x86_64-w64-mingw32-nm '$program' >'$BUILD/symbols.txt' && [ -s '$BUILD/symbols.txt' ] &&
     ! grep -q __cxa_thread_atexit '$BUILD/symbols.txt'"
done
# The windows carry their icon, manifest and version among their resources.
for program in "$WINDOW" "$BLOCKS"; do
  check "$(basename "$program"): the window's resources" sh -c \
    "x86_64-w64-mingw32-objdump -h '$program' | grep -q rsrc"
done

# The prefix: made once, then kept in the build folder.
export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # wineboot returns before the prefix is on disk; the server writes it when it ends.
  wineboot -i >/dev/null 2>&1
  wineserver -w
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "windows: wine cannot make a prefix here (wineboot -i failed); skipped"
    exit 0
  fi
fi
# wine's own fonts, which the window's labels are measured in; the null graphics driver
# where there is no screen (DISPLAY unset), and wine's own classic window frame.
if [ -d /usr/share/wine/fonts ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/ms_sans_serif.ttf" ]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
fi
cat >"$BUILD/wine-settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="x11,null"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
REG
wine regedit /S "$BUILD/wine-settings.reg" >/dev/null 2>&1
wineserver -w
wineserver -p 2>/dev/null # one server for the command-line run
echo "windows: wine prefix ready at $(($(date +%s) - started)) s"

W=$BUILD/wine-tests
rm -rf "$W"
mkdir -p "$W"
cd "$W" || exit 1
trap 'wineserver -k 2>/dev/null; cd "$TOP"; rm -rf "$W"' EXIT
if ! wine "$EXE" --version >version.txt 2>&1; then
  cat version.txt
  echo "windows: wine cannot run ruvo.exe here; skipped"
  exit 0
fi
check "--version" grep -q '^ruvo ' version.txt

ruvo() { wine "$EXE" "$@"; }
have_linux=0
[ -x "$LINUX" ] && have_linux=1
[ $have_linux = 1 ] || echo "windows: no Linux ruvo at $LINUX; comparisons with Linux skipped"
# Leftover temporary files in the scratch folder.
leftovers() { find . -name '.ruvo-*' | grep -q . && return 1 || return 0; }

# Inputs: text, bytes that text mode would change, random bytes, runs, a program.
head -c 40000 /usr/share/common-licenses/GPL-3 >text.bin
{
  printf 'line\nline\r\nend\032after\r\r\n\n\032\015\012'
  head -c 30000 /dev/urandom
  printf '\r\n\032'
} >crlf.bin
head -c 20000 /dev/urandom >random.bin
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "%c%c%c", 65 + i % 7, 10, 13 }' >runs.bin
: >empty.bin
head -c 300000 "$EXE" >binary.bin

# Round trips through files, exact and optimal; the same blocks as the Linux build.
for f in text crlf random runs binary empty; do
  rm -f $f.packed
  check "compress $f" ruvo compress -q $f.bin
  check "decompress $f" ruvo decompress -q $f.packed -o $f.back
  check "round trip $f" cmp -s $f.bin $f.back
  check "optimal $f" ruvo compress -q --optimal $f.bin -o $f.opt
  check "optimal round trip $f" sh -c "wine '$EXE' decompress -q $f.opt -o - | cmp -s - $f.bin"
  if [ $have_linux = 1 ]; then
    "$LINUX" compress -q $f.bin -o $f.linux
    "$LINUX" compress -q --optimal $f.bin -o $f.linux-opt
    check "$f: the same exact block as on Linux" cmp -s $f.packed $f.linux
    check "$f: the same optimal block as on Linux" cmp -s $f.opt $f.linux-opt
  fi
done

# A block at an address: the seven-byte block of "abababab" at $1388 inside an image.
{
  head -c 5000 /dev/zero | tr '\0' '\167'
  printf '\040\050\300\141\142\200\077'
  head -c 300 /dev/zero | tr '\0' '\231'
} >image.rom
for address in '$1388' 5000 0x1388; do
  rm -f plain
  ruvo decompress -s "$address" image.rom -o plain 2>line.txt
  check "decompress -s $address: exit 0" test $? = 0
  check "decompress -s $address: the line" \
    test "$(cat line.txt)" = 'start $00001388 end $0000138F packed 7 plain 8'
  check "decompress -s $address: the plain bytes" test "$(cat plain)" = abababab
done

# The error table: exit code, the message (the Linux build's, word for word), no output.
head -c 100 /dev/zero >zeros.bin
printf '\377\377\377\377\377\377\377\377\377\377' >small.bin
while IFS='|' read -r code says line; do
  rm -f out
  # shellcheck disable=SC2086
  ruvo $line 2>err.txt
  got=$?
  check "'$line': exit $code (got $got: $(cat err.txt))" test "$got" = "$code"
  check "'$line': says '$says'" grep -qF -- "$says" err.txt
  check "'$line': no output" test ! -e out
  if [ $have_linux = 1 ]; then
    # shellcheck disable=SC2086
    "$LINUX" $line 2>linux-err.txt
    check "'$line': the message as on Linux ($(cat err.txt) / $(cat linux-err.txt))" \
      cmp -s err.txt linux-err.txt
  fi
done <<'EOF'
1|missing.bin: No such file or directory|decompress missing.bin -o out
1|missing.bin: No such file or directory|compress missing.bin -o out
2|small.bin: start address '12z' is no number|decompress -s 12z small.bin -o out
1|small.bin: start address $0000000A lies beyond|decompress -s 10 small.bin -o out
1|zeros.bin: no well-formed packed block at $00000000|decompress zeros.bin -o out
1|small.bin: no well-formed packed block|decompress small.bin -o out
1|.: is a folder|compress . -o out
2|no command given|
2|more than one input file|verify -s 0 a b c
2|-o names one output|compress small.bin zeros.bin -o out
2|unknown option -z|decompress -z small.bin
1|--max-plain|decompress --max-plain 4 text.packed -o out
EOF
check "no temporary file left after the errors" leftovers

# Refusing to overwrite, and refusing to write over the input in any spelling.
cp text.packed text.block
printf 'old' >text.packed
ruvo compress text.bin 2>err.txt
check "an existing output: exit 1" test $? = 1
check "an existing output: the message" grep -qF 'text.packed: already exists (use -f to overwrite)' err.txt
check "an existing output: unchanged" test "$(cat text.packed)" = old
check "-f replaces it" ruvo compress -q -f text.bin
check "-f replaced it with the block" cmp -s text.packed text.block
cp text.bin keep.bin
for out in text.bin ./text.bin TEXT.BIN '.\text.bin'; do
  ruvo compress -f text.bin -o "$out" 2>err.txt
  check "output $out is the input: exit 1" test $? = 1
  check "output $out is the input: the message" grep -qF 'is the input file itself' err.txt
  check "output $out is the input: unchanged" cmp -s text.bin keep.bin
done
check "no temporary file left after refusing" leftovers

# A device name is written into with -f, and is not replaced.
ruvo compress -q text.bin -o NUL 2>err.txt
check "NUL without -f: refused" grep -qF 'NUL: already exists' err.txt
check "NUL with -f: written into" ruvo compress -q -f text.bin -o NUL
check "NUL with -f: no file made" test ! -e NUL

# Pipes: standard input and output carry the bytes as they are.
for f in crlf text empty; do
  check "pipe compress $f" sh -c "wine '$EXE' compress -q - <$f.bin >$f.piped"
  check "pipe compress $f: the file's block" cmp -s $f.piped $f.packed
  check "pipe round trip $f" sh -c \
    "cat $f.bin | wine '$EXE' compress - -o - 2>/dev/null | wine '$EXE' decompress -q - -o - >$f.pipeback"
  check "pipe round trip $f: the bytes" cmp -s $f.pipeback $f.bin
done

# Unicode names: in, default out, messages.
name='Ωmega-日本-é'
cp crlf.bin "$name.bin"
check "compress a Unicode name" ruvo compress -q "$name.bin"
check "the Unicode default output" cmp -s "$name.packed" crlf.packed
check "decompress to a Unicode name" ruvo decompress -q "$name.packed" -o "ünï-$name.out"
check "the Unicode round trip" cmp -s "ünï-$name.out" crlf.bin
ruvo compress "ñö-$name.bin" 2>err.txt
check "a Unicode name in a message" grep -qF "ruvo: ñö-$name.bin: No such file or directory" err.txt

# Backslashes and drive letters, in names and in the default output names.
mkdir -p old.d
cp text.bin old.d/image
check "compress 'old.d\\image'" ruvo compress -q 'old.d\image'
check "the default output beside it" cmp -s old.d/image.packed text.packed
winpath=$(echo "Z:$W/old.d/image" | tr / '\\')
check "compress a drive path ($winpath) to stdout" sh -c "wine '$EXE' compress -q '$winpath' -o - >drive.packed"
check "the drive path's block" cmp -s drive.packed text.packed
check "decompress a drive path" ruvo decompress -q -f "$winpath.packed"
check "the drive path's default output" cmp -s old.d/image.packed.unpacked text.bin

# The block commands: scan to standard output (no CR added), extract into a new folder.
{
  head -c 4096 random.bin
  cat text.packed
  head -c 3000 random.bin
} >game.rom
ruvo scan game.rom >scan.txt 2>err.txt
check "scan: exit 0" test $? = 0
check "scan: the block" grep -q "^start \\\$00001000 end .* packed $(wc -c <text.block) plain $(wc -c <text.bin) identical\$" scan.txt
check "scan: no CR in the listing" sh -c "! tr -d -c '\r' <scan.txt | grep -q ."
if [ $have_linux = 1 ]; then
  "$LINUX" scan game.rom >linux-scan.txt 2>/dev/null
  check "scan: the Linux listing" cmp -s scan.txt linux-scan.txt
  ruvo scan --json game.rom >scan.json 2>/dev/null
  "$LINUX" scan --json game.rom >linux-scan.json 2>/dev/null
  check "scan --json: the Linux JSON" cmp -s scan.json linux-scan.json
fi
mkdir blocks
check "extract into a new folder" ruvo extract -q game.rom -d 'blocks\new'
check "extract: the plain file" cmp -s blocks/new/00001000.bin text.bin
check "extract: the manifest" test -s blocks/new/manifest.json
ruvo extract -q game.rom -d 'blocks\new' 2>err.txt
check "extract again: refused" grep -qF 'already exists' err.txt

# Ctrl-C while the output is written (wine passes SIGINT on as a Ctrl-C event): the
# temporary file goes, the old output stays, and the exit code is Windows' own for it
# (STATUS_CONTROL_C_EXIT, of which the low byte is 58). --synchronous keeps the
# temporary file there while it is flushed to the disk, long enough to be caught.
head -c 33554432 /dev/zero >zeros.bin
ruvo compress -q zeros.bin -o zeros.packed
caught=0
attempt=0
while [ $caught = 0 ] && [ $attempt -lt 3 ]; do
  attempt=$((attempt + 1))
  printf 'old' >out
  wine "$EXE" decompress -q -f --synchronous zeros.packed -o out &
  pid=$!
  while kill -0 $pid 2>/dev/null; do
    if find . -maxdepth 1 -name '.ruvo-*' | grep -q .; then
      kill -INT $pid
      caught=1
      break
    fi
    sleep 0.01
  done
  wait $pid
  code=$?
done
if [ $caught = 1 ]; then
  check "Ctrl-C: the exit code of a Ctrl-C (got $code)" test $code = 58
  check "Ctrl-C: no temporary file left" leftovers
  check "Ctrl-C: the old output kept" test "$(cat out)" = old
else
  fail "Ctrl-C: the output was always written before the signal"
fi
rm -f zeros.bin zeros.packed out

check "no temporary file left at the end" leftovers

# The Linux build's own tests of the program as a process, run against ruvo.exe: all
# but those of POSIX things (devices, FIFOs, symlinks, permission bits, signals,
# ulimit, traced system calls) and of control characters or bytes that are not UTF-8 in
# file names, which Windows does not allow.
TESTS=$(dirname "$LINUX")/cli_tests
if [ -x "$TESTS" ]; then
  posix=Tool.WritesThroughDevicesAndFifos:Tool.SymlinksAreFollowedAndKept
  posix=$posix:Tool.ForceKeepsPermissionBits:Tool.SignalsLeaveNoTemporaryFile
  posix=$posix:Tool.OutOfMemoryIsOneLineAndWritesNothing:Tool.ControlCharactersStayOnOneLine
  posix=$posix:Rooms.NamesThatAreNotUtf8:Rooms.ScanThreadsUnderAMemoryLimit
  posix=$posix:Tool.OnlySynchronousOutputsAreFlushedToTheDisk:Tool.PipesAreReadOnlyAsFarAsTheBlockNeeds
  posix=$posix:Tool.AFileIsReadFromTheStartAddressOnAsFarAsTheBlockGoes
  if RUVO_TOOL="wine '$EXE'" "$TESTS" --gtest_brief=1 \
    --gtest_filter="Tool.*:Blocks.*:Overlaps.*:Rooms.*:Iterate.*:-$posix" \
    >cli-tests.txt 2>&1; then
    ok
    echo "windows: cli_tests against ruvo.exe: $(grep '^\[  PASSED' cli-tests.txt)"
  else
    cat cli-tests.txt
    fail "cli_tests against ruvo.exe"
  fi
else
  echo "windows: no cli_tests at $TESTS; the Linux build's tests of the program skipped"
fi

# The windows' behaviour tests under the null graphics driver, no screen at all: at 96
# pixels per inch, and again at 144, where the window must come out 1.5 times its size.
# set_dpi N sets the screen's DPI in the prefix (the wine server ends, to take it up).
set_dpi() {
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$1" \
    >"$BUILD/wine-dpi.reg"
  wine regedit /S "$BUILD/wine-dpi.reg" >/dev/null 2>&1
  wineserver -k 2>/dev/null
  wineserver -w
}
# wine_tests WHAT PROGRAM: runs a GoogleTest program under wine's null graphics driver.
wine_tests() {
  if (unset DISPLAY WAYLAND_DISPLAY && wine "$2" --gtest_brief=1 >wine-tests.txt 2>&1); then
    ok
    echo "windows: $1 under wine: $(grep '^\[  PASSED' wine-tests.txt)"
  else
    cat wine-tests.txt
    fail "$1 under wine"
  fi
}
for dpi in 144 96; do
  set_dpi $dpi
  export RUVO_TEST_DPI=$dpi
  wine_tests "the window's behaviour tests at $dpi DPI" "$BUILD/bin/window_behaviour_tests.exe"
  wine_tests "the block browser's behaviour tests at $dpi DPI" "$BUILD/bin/blocks_behaviour_tests.exe"
done
wineserver -k 2>/dev/null
wineserver -w

# One run on a virtual screen, driven by real keys and the real dialogs.
if RUVO_LINUX="$LINUX" sh "$TOP/tests/windows/window.sh" "$BUILD"; then
  ok
else
  fail "the driven window run"
fi
# The block browser on a virtual screen, driven by real keys; its folder compared with
# the Linux ruvo extract's (which it needs).
if [ $have_linux = 1 ]; then
  if sh "$TOP/tests/browser/driven.sh" "$BLOCKS" "$LINUX" "$BUILD/blocks-wine.png"; then
    ok
  else
    fail "the driven block browser run"
  fi
else
  echo "windows: no Linux ruvo; the driven block browser run skipped"
fi

echo "windows: $passed checks passed, $failed failed, in $(($(date +%s) - started)) s"
[ "$failed" = 0 ]
