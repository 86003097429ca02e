#!/bin/sh
# The manual page and the bash completion against the tool's usage text: every option
# that `ruvo COMMAND --help` lists is in `man ruvo`, every option the manual page names
# is listed by some command's help, and completing "-" after a command offers exactly
# that command's options (and completing the first word, every command).
# Usage: ManualTest.sh RUVO MANPAGE COMPLETION
set -e
ruvo=$1 page=$2 completion=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
options() { grep -oE -- '(^|[^-A-Za-z0-9])--?[A-Za-z][-A-Za-z]*' | sed 's/^[^-]*//' | sort -u; }

commands=$("$ruvo" --help | sed -n 's/^\(usage:\)\{0,1\} *ruvo \([a-z][a-z]*\) .*/\2/p' | sort -u)
[ "$(echo "$commands" | wc -l)" -ge 8 ] || fail "too few commands in the usage text: $commands"
: >"$work/all"
for command in $commands; do
  "$ruvo" "$command" --help | grep -E '^ +-' | sed 's/   .*//' | options >"$work/$command"
  [ -s "$work/$command" ] || fail "ruvo $command --help lists no option"
  cat "$work/$command" >>"$work/all"
done
sort -u -o "$work/all" "$work/all"

groff -man -Tascii -P-cbou "$page" 2>/dev/null | options >"$work/manual"
missing=$(comm -23 "$work/all" "$work/manual")
[ -z "$missing" ] || fail "in ruvo COMMAND --help but not in the manual page:" $missing
unknown=$(comm -13 "$work/all" "$work/manual")
[ -z "$unknown" ] || fail "in the manual page but in no ruvo COMMAND --help:" $unknown

# The completion, run by bash itself as it completes.
bash -c '
  . "$1"; shift
  PATH=$(dirname "$1"):$PATH
  complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _ruvo
    printf "%s\n" "${COMPREPLY[@]}" | sort -u; }
  complete_words ruvo "" >"$2/complete-commands"
  for command in $3; do complete_words ruvo "$command" - >"$2/complete-$command"; done
' sh "$completion" "$ruvo" "$work" "$commands"
[ "$(cat "$work/complete-commands")" = "$commands" ] ||
  fail "completing a command offers: $(cat "$work/complete-commands")"
for command in $commands; do
  cmp -s "$work/$command" "$work/complete-$command" ||
    fail "completing options of $command offers: $(cat "$work/complete-$command")"
done
echo "manual page and completion agree with the usage text of $(echo $commands | wc -w) commands"
