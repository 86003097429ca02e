# After the title: no hyphenation, and no line break after a hyphen, so that no option
# of the manual page is broken over two lines (where it could not be found or copied).
/^\.TH /a\
.nh\
.cflags 0 -\\(hy
