#!/usr/bin/env bash
# The example in a real window (ZEM_CONSOLE=window) on an X server of its own
# (Xvfb), typed at with xdotool as a person types: after each step the
# window's pixels (xwd) must show the screen that the same keys give on the
# headless console, drawn by the pixel renderer. Then ALT X must end the
# program with status 0, and closing the window must end it as a hang-up.
# Last, clicks, the wheel and a drag on the option bar and its pull-downs
# must show what the same clicks give headless.
#
#   window_xvfb_test.sh PROGRAM XWIN_TOOL WORKDIR
#
# First, without a display, the program must refuse with one line. Exits
# 77 (skipped) when Xvfb, xdotool or xwd is missing.
set -uo pipefail
prog=$1 tool=$2 work=$3
mkdir -p "$work"
# The X libraries keep some memory to the end; not the program's leak.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

# No display: a one-line error and status 1, not a window nobody sees.
env -u DISPLAY -u WAYLAND_DISPLAY ZEM_CONSOLE=window "$prog" >/dev/null 2>"$work/no-display.txt"
status=$?
if [ "$status" -ne 1 ] || [ "$(wc -l <"$work/no-display.txt")" -ne 1 ]; then
  echo "FAIL: without a display: status $status, error: $(cat "$work/no-display.txt")"
  exit 1
fi
echo "ok: without a display: $(cat "$work/no-display.txt")"

for cmd in Xvfb xdotool xwd; do
  if ! command -v "$cmd" >/dev/null; then
    echo "window test skipped: $cmd is missing (scripts/deps test installs xvfb, xdotool, x11-apps)"
    exit 77
  fi
done
mkdir -p "$work"
# (The display file goes first: the shell that starts Xvfb empties it only
# after the check below may have read an old one.)
rm -f "$work"/*.xwd "$work"/*.txt "$work"/*.png "$work/display"

# An X server of its own; -displayfd tells the display it took. Its screen
# fits the window at scale 2, no more. -noreset: without it the server
# resets when its last client leaves, and a program started during the
# reset (the next one, after ALT X) finds no display.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# Xvfb names its display before it answers on it: wait until it does.
for _ in $(seq 600); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "Xvfb does not answer"; cat "$work/xvfb.log"; exit 1; }

fail() {
  echo "FAIL: $*"
  exit 1
}

# start: runs the program in a window and waits for it to show.
start() {
  ZEM_CONSOLE=window "$prog" >"$work/stdout.txt" 2>"$work/stderr.txt" &
  app=$!
  win=
  # The bounds of the waits here only stop a run gone wrong: on a busy
  # machine a window can take long to come.
  for _ in $(seq 1200); do
    win=$(xdotool search --pid "$app" --onlyvisible 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended at start: $(cat "$work/stderr.txt")"
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "windows on $DISPLAY: $(xdotool search --name . 2>&1 | tr '\n' ' ')"
    echo "the program's standard error: $(cat "$work/stderr.txt")"
    echo "Xvfb's: $(cat "$work/xvfb.log")"
    fail "no window appeared in 120 s"
  fi
  xdotool windowfocus --sync "$win"
}

# ---- The window --------------------------------------------------------------------
start
title=$(xdotool getwindowname "$win")
[ "$title" = "$(basename "$prog")" ] || fail "the window's title is \"$title\", not the program's name"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 1440 ] && [ "$HEIGHT" = 800 ] ||
  fail "the window is ${WIDTH}x$HEIGHT, not the largest integer scale that fits (1440x800)"
echo "ok: the window is the program's, at scale 2"

# expect NAME KEYS: the window comes to show what KEYS (the whole script so
# far, in the notation of ZEM_KEYS) give headless.
expect() {
  local name=$1 keys=$2
  ZEM_HEADLESS=1 ZEM_KEYS="<wait 10>$keys" ZEM_SCREEN_OUT="$work/$name.txt" "$prog" >/dev/null 2>&1
  local out=
  for _ in $(seq 300); do
    xwd -silent -id "$win" -out "$work/$name.xwd" 2>/dev/null &&
      out=$("$tool" compare "$work/$name.xwd" "$work/$name.txt" --diff "$work/$name.diff.png") &&
      { echo "ok: $name"; return 0; }
    sleep 0.2
  done
  "$tool" png "$work/$name.xwd" "$work/$name.window.png"
  fail "$name: $out; see $work/$name.window.png and $work/$name.diff.png"
}

# ---- Keys as typed ---------------------------------------------------------------
expect start ""
xdotool type --delay 30 "Smith"
expect letters "Smith"
xdotool key Alt_L                        # a lone ALT: the option bar
expect lone-alt "Smith<Alt>"
xdotool key Right Return                 # the second group's pull-down
expect pull-down "Smith<Alt><Right><Enter>"
xdotool key Escape Escape
expect closed "Smith<Alt><Right><Enter><Esc><Esc>"
xdotool key alt+u                        # Alt+letter: the Update group's pull-down
expect alt-letter "Smith<Alt><Right><Enter><Esc><Esc><Alt+u>"
xdotool key Escape Escape
xdotool key F1                           # the help window
expect f1 "Smith<Alt><Right><Enter><Esc><Esc><Alt+u><Esc><Esc><F1>"
xdotool key Escape Down Down             # arrows: to the third field
expect arrows "Smith<Alt><Right><Enter><Esc><Esc><Alt+u><Esc><Esc><F1><Esc><Down><Down>"
xdotool keydown Shift_R                  # the right Shift, held over a letter
xdotool key x
xdotool keyup Shift_R
expect right-shift "Smith<Alt><Right><Enter><Esc><Esc><Alt+u><Esc><Esc><F1><Esc><Down><Down><hold RShift>X<release RShift>"
xdotool keydown Alt_L                    # ALT held: the bar, as long as it is held
expect alt-held "Smith<Alt><Right><Enter><Esc><Esc><Alt+u><Esc><Esc><F1><Esc><Down><Down><hold RShift>X<release RShift><hold Alt>"
xdotool keyup Alt_L
expect alt-released "Smith<Alt><Right><Enter><Esc><Esc><Alt+u><Esc><Esc><F1><Esc><Down><Down><hold RShift>X<release RShift><hold Alt><release Alt>"
xdotool key Escape

xdotool key alt+x                        # ALT X: the program ends with status 0
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "ALT X did not end the program"
wait "$app"
status=$?
app=
[ "$status" -eq 0 ] || fail "ALT X ended the program with status $status: $(cat "$work/stderr.txt")"
echo "ok: ALT X ends with status 0"

# ---- Closing the window ------------------------------------------------------------
start
expect start-again ""
"$tool" close "$win"
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "closing the window did not end the program"
wait "$app"
status=$?
app=
[ "$status" -eq 129 ] || fail "closing the window ended the program with status $status, not as a hang-up (SIGHUP)"
echo "ok: closing the window ends the program as a hang-up"

# ---- The mouse ---------------------------------------------------------------------
# Clicks, the wheel and a drag on the option bar and its pull-downs (xdotool's
# real X events): after each, the window shows what the same clicks give
# headless. At scale 2 with no letterbox, cell (row, column), counted from 1,
# has its middle at (18 column - 9, 32 row - 16).
start
expect mouse-start ""
x_of() { echo $((18 * $1 - 9)); }
y_of() { echo $((32 * $1 - 16)); }
click() { xdotool mousemove --window "$win" "$(x_of "$2")" "$(y_of "$1")" click "${3:-1}"; }
click 1 12                               # the title "Other": its pull-down
expect click-title "<click 1,12>"
click 20 60                              # outside: closed, as ESC
expect click-outside "<click 1,12><click 20,60>"
click 1 3                                # "Update", then the wheel up in it: wraps
click 5 5 4
expect click-wheel "<click 1,12><click 20,60><click 1,3><wheel up 5,5>"
# Pressed on "Other", dragged down its pull-down, let go on its second option.
xdotool mousemove --window "$win" "$(x_of 12)" "$(y_of 1)" mousedown 1 \
  mousemove --window "$win" "$(x_of 14)" "$(y_of 3)" mousemove --window "$win" "$(x_of 20)" "$(y_of 4)" \
  mouseup 1
expect click-drag "<click 1,12><click 20,60><click 1,3><wheel up 5,5><drag 1,12 4,20>"
xdotool key alt+x
for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "ALT X after the clicks did not end the program"
wait "$app"
app=
echo "ok: clicks, the wheel and a drag on the bar and pull-downs"
