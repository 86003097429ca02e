# Arranges the usage text of `ruvo --help` for help2man, which makes the manual page of
# it: the synopsis one line a command ("Usage:", then "or:"), and the commands and the
# options as tagged paragraphs under headings of their own. Words are left as they are.
BEGIN { part = "start" }
/^usage: / { part = "synopsis"; line = substr($0, 8); next }
part == "synopsis" && /^ +ruvo / { syn[++n] = line; sub(/^ +/, ""); line = $0; next }
part == "synopsis" && /^ +/ { sub(/^ +/, " "); line = line $0; next }
part == "synopsis" {
  syn[++n] = line
  print "Usage: " syn[1]
  for (i = 2; i <= n; i++) print "  or:  " syn[i]
  part = "gap"
}
/^  -/ && part != "options" { print ""; print "Options:"; part = "options" }
part != "options" && /^[a-z]+  / {
  if (part != "commands") { print ""; print "Commands:" }
  part = "commands"
  print "  " $0
  next
}
part == "commands" && /^ +/ { print "  " $0; next }
part == "options" && /^[^ ]/ && !closing { print ""; closing = 1 }
{ print }
