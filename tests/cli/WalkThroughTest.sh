#!/bin/sh
# Runs the README's walk-throughs and compares what they print with what the README
# shows. A walk-through is a block of lines indented by four spaces whose commands open
# with "$ "; the lines after a command, up to the next command or the block's end, are
# what it prints (standard output and standard error together). All of them run in
# order in one shell, in a scratch folder beside a link to the project's scripts, with
# the tool under test first on the PATH, as a reader runs them from the project folder.
# Usage: WalkThroughTest.sh SOURCE RUVO
set -u
source=$1 ruvo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT


# The commands as one script that marks where each one's output starts, and the
# expected transcript in the same form.
awk -v script="$work/script.sh" -v expected="$work/expected.txt" '
  /^    \$ / { n++; cmd = substr($0, 7)
               printf "echo \"@@ %d: %s\"\n{ %s\n} 2>&1\n", n, "command " n, cmd >> script
               printf "@@ %d: command %d\n", n, n >> expected
               inblock = 1; next }
  inblock && /^    / { print substr($0, 5) >> expected; next }
  { inblock = 0 }
' "$source/README.md"
[ -s "$work/script.sh" ] || { echo "FAILED: no walk-through found in the README"; exit 1; }
mkdir "$work/project"
ln -s "$source/scripts" "$work/project/scripts"
(cd "$work/project" && PATH="$(dirname "$ruvo"):$PATH" RUVO="$ruvo" sh "$work/script.sh" \
  >"$work/got.txt" 2>&1)
if ! diff -u "$work/expected.txt" "$work/got.txt" >"$work/diff.txt"; then
  # Name the commands whose output differs.
  grep -n '^    \$ ' "$source/README.md" | sed 's/^\([0-9]*\):    \$ /README.md:\1: /' |
    awk '{ print "@@ " NR ": " $0 }' >"$work/names.txt"
  cat "$work/diff.txt"
  echo "FAILED: the walk-throughs print other output than the README shows; commands:"
  cat "$work/names.txt"
  exit 1
fi
echo "$(grep -c '^@@' "$work/expected.txt") walk-through commands print what the README shows"
