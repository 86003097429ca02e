# Shell functions for driving a window on a virtual screen, sourced by the driven runs
# (tests/browser/driven.sh, tests/windows/window.sh). The caller sets W (its scratch
# folder) and NAME (its name in messages) and defines fail().
#   screen_tools T...   exits 0 with a note when a tool the run needs is missing
#   screen_start        Xvfb on a free display, openbox on it, DISPLAY exported; returns
#                       once the window manager answers
#   screen_stop         ends both
#   activate ID         gives window ID the keyboard and waits until it has it (5 s)
#   wait_window RE      waits (60 s) for a visible window whose title matches RE; prints
#                       its id
#   screen_windows      prints the titles of the windows on the screen, for a failure
#   screen_shot ID PNG  saves window ID as a picture
#   close_window ID PID closes window ID as a person does (Alt+F4, which the window
#                       manager turns into a close request) and waits (10 s) for process
#                       PID to end; fails when it does not

XPID=
WMPID=

screen_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$NAME: $tool is missing; the driven run is skipped"
      exit 0
    fi
  done
}

screen_start() {
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$W/display" >"$W/xvfb.log" 2>&1 &
  XPID=$!
  i=0
  while [ ! -s "$W/display" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -s "$W/display" ] || fail "Xvfb did not start"
  DISPLAY=:$(cat "$W/display")
  export DISPLAY
  openbox >"$W/openbox.log" 2>&1 &
  WMPID=$!
  # A window mapped while the window manager is still starting may stay unmapped: wait
  # until it answers for the desktops it manages.
  i=0
  until xdotool get_num_desktops >/dev/null 2>&1; do
    [ $i -lt 100 ] || fail "openbox did not start"
    sleep 0.1
    i=$((i + 1))
  done
}

screen_stop() {
  [ -n "$WMPID" ] && kill "$WMPID" 2>/dev/null
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null
  WMPID=
  XPID=
}

activate() {
  i=0
  while [ $i -lt 50 ]; do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
    xdotool windowactivate "$1" 2>/dev/null
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

wait_window() {
  i=0
  while [ $i -lt 600 ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

screen_windows() {
  [ -n "${DISPLAY:-}" ] || return 0
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "$NAME: a window on the screen: $(xdotool getwindowname "$id")"
  done
}

screen_shot() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}

close_window() {
  activate "$1" || return 1
  xdotool key alt+F4
  i=0
  while kill -0 "$2" 2>/dev/null && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  ! kill -0 "$2" 2>/dev/null
}
