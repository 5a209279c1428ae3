#!/usr/bin/env bash
# The window as a PC user meets it, on an X server of its own (Xvfb, no
# window manager), typed at with xdotool: real X key events.
#
#   window_pc_test.sh TTYDEMO EXAMPLE XWIN_TOOL ZEM_SHOT WORKDIR
#
# - ZEM_WINDOW_SCALE larger than the desktop: taken down, and said;
# - the keypad gives the PC/AT BIOS words (ttydemo shows each word read);
# - Print Screen saves a picture equal to zem-shot's of the same screen in
#   one blink phase, and the screen's text, and reaches no program;
# - full screen without a window manager covers the display, and goes back;
# - Shift+Insert types the clipboard, the middle button the selection;
# - Shift and a drag selects lines, with Ctrl a rectangle, shown inverted,
#   its text copied to the clipboard (the screen's text, from code page 437);
# - a fatal error's screen reaches the standard error and stays in the
#   window until a key, a click or the close button;
# - ALT held over keypad 1, 9, 7 types C5h;
# - with a window manager (openbox): Alt+Tab away and back leaves the
#   screen as it was, the option bar shut.
# After each step the window's pixels (xwd) must show the screen that the
# same keys give on the headless console. Exits 77 (skipped) when Xvfb,
# xdotool, xwd, xclip, openbox, xlogo or python3 is missing.
set -uo pipefail
ttydemo=$1 example=$2 tool=$3 shot=$4 work=$5
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # the X libraries' memory

for cmd in Xvfb xdotool xwd xclip openbox xlogo python3; do
  if ! command -v "$cmd" >/dev/null; then
    echo "window test skipped: $cmd is missing (scripts/deps test installs xvfb, xdotool, x11-apps, xclip, openbox, python3)"
    exit 77
  fi
done
rm -rf "$work"
mkdir -p "$work/shots"

# An X server of its own on a free display (-displayfd); -noreset keeps it
# up between the programs.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
app= helpers=()
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  for p in "${helpers[@]}"; do kill "$p" 2>/dev/null; done
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
for _ in $(seq 600); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb does not answer: $(cat "$work/xvfb.log")"

# start PROG [VAR=VALUE ...]: runs PROG in a window, waits for it to show.
start() {
  prog=$1
  shift
  env "$@" ZEM_CONSOLE=window ZEM_SHOT_DIR="$work/shots" "$prog" >"$work/stdout.txt" \
    2>"$work/stderr.txt" &
  app=$!
  win=
  for _ in $(seq 1200); do
    win=$(xdotool search --pid "$app" --onlyvisible 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$app" 2>/dev/null || fail "$prog ended at start: $(cat "$work/stderr.txt")"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window of $prog in 120 s: $(cat "$work/stderr.txt")"
  xdotool windowfocus --sync "$win"
}

# ended STATUS WHAT: the program ends, with STATUS.
ended() {
  for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "$2 did not end the program"
  wait "$app"
  local status=$?
  app=
  [ "$status" -eq "$1" ] || fail "$2 ended the program with status $status, not $1"
}

# dump NAME KEYS: the screen that KEYS give headless, as $work/NAME.txt.
dump() {
  ZEM_HEADLESS=1 ZEM_KEYS="<wait 10>$2" ZEM_SCREEN_OUT="$work/$1.txt" "$prog" >/dev/null 2>&1
}

# shows NAME: the window comes to show the screen of $work/NAME.txt.
shows() {
  local name=$1 out=
  for _ in $(seq 300); do
    xwd -silent -id "$win" -out "$work/$name.xwd" 2>/dev/null &&
      out=$("$tool" compare "$work/$name.xwd" "$work/$name.txt" --diff "$work/$name.diff.png") &&
      { echo "ok: $name"; return 0; }
    sleep 0.2
  done
  "$tool" png "$work/$name.xwd" "$work/$name.window.png"
  fail "$name: $out; see $work/$name.window.png and $work/$name.diff.png"
}

# expect NAME KEYS: the window comes to show what KEYS give headless.
expect() {
  dump "$1" "$2"
  shows "$1"
}

geometry() { xdotool getwindowgeometry --shell "$win" | tr '\n' ' '; }

# ---- A scale larger than the desktop ----------------------------------------------
start "$ttydemo" ZEM_WINDOW_SCALE=16
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" = 1440 ] && [ "$HEIGHT" = 800 ] || fail "ZEM_WINDOW_SCALE=16: the window is ${WIDTH}x$HEIGHT"
[ "$(cat "$work/stderr.txt")" = "zem: ZEM_WINDOW_SCALE=16 does not fit the desktop (1600x1000): the window opens at scale 2" ] ||
  fail "ZEM_WINDOW_SCALE=16: the standard error says: $(cat "$work/stderr.txt")"
echo "ok: ZEM_WINDOW_SCALE=16 opens at scale 2, saying so"
expect start ""

# ---- The keypad -------------------------------------------------------------------
# Num Lock is off: the keypad's cursor words; then on: its digits.
xdotool key KP_Multiply
expect kp-star "<0x372A>"
xdotool key KP_Divide KP_Enter ctrl+KP_Subtract KP_Home
expect kp-keys "<0x372A><0x352F><0x1C0D><0x8E00><0x4700>"
xdotool key Num_Lock KP_Home
expect kp-num-lock "<0x372A><0x352F><0x1C0D><0x8E00><0x4700><Num><0x4737>"
keys="<0x372A><0x352F><0x1C0D><0x8E00><0x4700><Num><0x4737>"

# ---- Print Screen -----------------------------------------------------------------
xdotool key Print
# The files are whole once the program says where it saved them.
for _ in $(seq 300); do grep -q "zem: the screen is saved in\|zem: Print Screen:" "$work/stderr.txt" && break; sleep 0.1; done
png=$(ls "$work/shots"/*.png 2>/dev/null | head -1)
[ -n "$png" ] || fail "Print Screen saved no picture: $(cat "$work/stderr.txt")"
base=${png%.png}
[[ "$(basename "$base")" =~ ^zem-[0-9]{8}-[0-9]{6}$ ]] || fail "Print Screen's file is named $png"
dump shot "$keys"
sed -n '2,26p' "$work/shot.txt" | cmp -s - "$base.txt" || fail "the text saved is not the screen: $base.txt"
same=
for phase in "" --text-off --cursor-off --blink-off; do
  # shellcheck disable=SC2086  # an empty phase is no argument
  "$shot" "$work/shot.txt" "$work/shot$phase.png" $phase || fail "zem-shot failed"
  cmp -s "$png" "$work/shot$phase.png" && same=1
done
[ -n "$same" ] || fail "the picture saved is not zem-shot's of the screen in any blink phase: $png"
expect after-print "$keys"  # the key reached no program: "Keys read" did not count it
echo "ok: Print Screen saves $(basename "$base").png and .txt"

# ---- Full screen without a window manager ------------------------------------------
before=$(geometry)
xdotool key Menu
for _ in $(seq 300); do [[ "$(geometry)" == *"WIDTH=1600 HEIGHT=1000"* ]] && break; sleep 0.1; done
[[ "$(geometry)" == *"X=0 Y=0 WIDTH=1600 HEIGHT=1000"* ]] || fail "full screen: the window is $(geometry)"
expect full-screen "$keys"
xdotool key Menu
for _ in $(seq 300); do [ "$(geometry)" = "$before" ] && break; sleep 0.1; done
[ "$(geometry)" = "$before" ] || fail "out of full screen the window is $(geometry), not $before"
expect windowed-again "$keys"

# ---- A fatal error ----------------------------------------------------------------
# ttydemo ends with one on 'e': the window keeps the screen, until a key, a
# click, or the close button.
xdotool key e
expect fatal "${keys}e"
grep -q "error --> demo error" "$work/stderr.txt" || fail "the fatal error is not on the standard error: $(cat "$work/stderr.txt")"
kill -0 "$app" 2>/dev/null || fail "the window of the fatal error went at once"
xdotool key space
ended 1 "a key after the fatal error"
echo "ok: a fatal error shows until a key"
for answer in click close; do
  start "$ttydemo"
  # (Num Lock is still on, from above; keys typed before start-up ends are
  # not kept.)
  expect "fatal-$answer-start" "<Num>"
  xdotool key e
  expect "fatal-$answer" "<Num>e"
  if [ "$answer" = click ]; then
    xdotool mousemove --window "$win" 100 100 click 1
  else
    "$tool" close "$win"
  fi
  ended 1 "a $answer after the fatal error"
  echo "ok: a fatal error shows until a $answer"
done

# ---- Paste ------------------------------------------------------------------------
start "$example"
expect paste-start ""
# offer SELECTION TEXT: xclip holds TEXT as the selection until it is killed.
offer() {
  printf '%b' "$2" | xclip -quiet -selection "$1" -i >/dev/null 2>&1 &
  helpers+=($!)
  for _ in $(seq 300); do
    [ "$(xclip -o -selection "$1" 2>/dev/null)" = "$(printf '%b' "$2")" ] && return 0
    sleep 0.1
  done
  fail "xclip does not hold the $1 selection"
}
offer clipboard 'Smith\r\n4830 Elm'
xdotool key shift+Insert
expect paste "Smith<Enter>4830 Elm"
# With no clipboard, the selection; the middle button is no key.
kill "${helpers[0]}"
for _ in $(seq 300); do xclip -o -selection clipboard >/dev/null 2>&1 || break; sleep 0.1; done
offer primary 'Jones'
xdotool mousemove --window "$win" 100 100 click 2
expect paste-primary "Smith<Enter>4830 ElmJones"
xdotool key alt+x
ended 0 "ALT X"
echo "ok: Shift+Insert and the middle button paste"

# ---- Selecting and copying the screen's text -----------------------------------------
# Shift and a drag selects lines, with Ctrl too a rectangle, shown inverted;
# on release the text is on the clipboard. The window is at scale 2 with no
# letterbox: cell (r, c) is 18 x 32 pixels at (18c, 32r).
start "$example"
expect select-start ""
# dump_of NAME R0 C0 R1 C1 [rect]: $work/NAME.txt is select-start's screen
# with the selection's cells inverted, and $work/NAME.clip the selection's
# text, as the clipboard should have it.
dump_of() {
  python3 - "$work/select-start.txt" "$work/$1" "${@:2}" <<'PY'
import sys
src, out, r0, c0, r1, c1 = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
rect = len(sys.argv) > 7
lines = open(src, encoding="utf-8").read().split("\n")
rows, fg, bg = lines[1:26], lines[27:52], lines[53:78]
def cols(r):
    if rect:
        return range(min(c0, c1), max(c0, c1) + 1) if min(r0, r1) <= r <= max(r0, r1) else []
    (a, ac), (b, bc) = sorted([(r0, c0), (r1, c1)])
    return range(ac if r == a else 0, (bc if r == b else 79) + 1) if a <= r <= b else []
text = []
for r in range(25):
    if min(r0, r1) <= r <= max(r0, r1):
        text.append("".join(rows[r][c] for c in cols(r)).rstrip(" "))
    f, b = list(fg[r]), list(bg[r])
    for c in cols(r):
        x, y = int(f[c], 16) & 7, int(b[c], 16) & 7
        x, y = (y, x) if x != y else ((7, 0) if y == 7 else (0, 7))
        f[c], b[c] = "%X" % x, "%X" % y
    fg[r], bg[r] = "".join(f), "".join(b)
lines[27:52], lines[53:78] = fg, bg
open(out + ".txt", "w", encoding="utf-8").write("\n".join(lines))
open(out + ".clip", "w", encoding="utf-8").write("\n".join(text))
PY
}
# drag MODIFIERS X0 Y0 X1 Y1: the left button from one point of the window
# to another, with the modifier keys held.
drag() {
  xdotool keydown "$1" mousemove --window "$win" "$2" "$3" mousedown 1 \
    mousemove --window "$win" $((($2 + $4) / 2)) $((($3 + $5) / 2)) \
    mousemove --window "$win" "$4" "$5" mouseup 1 keyup "$1"
}
# clipboard NAME: the clipboard comes to hold $work/NAME.clip.
clipboard() {
  for _ in $(seq 300); do
    xclip -o -selection clipboard >"$work/$1.got" 2>/dev/null && cmp -s "$work/$1.got" "$work/$1.clip" &&
      return 0
    sleep 0.1
  done
  fail "$1: the clipboard holds $(head -c 300 "$work/$1.got"), not $(head -c 300 "$work/$1.clip")"
}
# A rectangle from row 9, column 8 up to row 4, column 30 ("Note:" ...
# "Enter name:"), shown inverted while the program goes on.
dump_of rect 8 7 3 29 rect
drag shift+ctrl $((7 * 18 + 9)) $((8 * 32 + 16)) $((29 * 18 + 9)) $((3 * 32 + 16))
clipboard rect
shows rect
echo "ok: Shift+Ctrl and a drag select a rectangle, shown inverted, copied"
# Lines, over the whole screen, dragged beyond the window's corner: the
# clipboard holds the screen's text.
dump_of all 0 0 24 79
drag shift 2 2 1500 870
clipboard all
sed -n '2,26p' "$work/select-start.txt" | sed 's/ *$//' | head -c -1 | cmp -s - "$work/all.clip" ||
  fail "the whole screen's selection is not the screen's text"
shows all
echo "ok: Shift and a drag select lines, the whole screen's text copied"
# A click takes the selection away.
xdotool mousemove --window "$win" 700 300 click 1
expect select-cleared ""
xdotool key alt+x
ended 0 "ALT X"

# ---- Alt and the keypad's digits ---------------------------------------------------
# ALT held over keypad 1, 9, 7 types character 197 (C5h) when ALT goes up.
start "$ttydemo"
expect alt-digits-start "<Num>"
xdotool keydown Alt_L key KP_End KP_Prior KP_Home keyup Alt_L
expect alt-digits "<Num><0x00C5>"
xdotool key alt+x
ended 0 "ALT X"

# ---- The focus lost while ALT is held (a window manager: openbox) -------------------
# Alt+Tab to another window and back: the ALT that went with the focus is
# no lone ALT, the option bar stays shut.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
helpers+=($!)
xlogo &
helpers+=($!)
start "$example"
# (Once openbox manages the window: it gives the focus.)
for _ in $(seq 300); do
  xdotool windowactivate "$win" 2>/dev/null
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && break
  sleep 0.1
done
[ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] || fail "openbox does not give the window the focus"
expect focus-start ""
other=
for _ in $(seq 300); do
  other=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -1)
  [ -n "$other" ] && break
  sleep 0.1
done
[ -n "$other" ] || fail "xlogo's window did not show"
# alt_tab WINDOW: Alt+Tab, until WINDOW has the focus.
alt_tab() {
  for _ in $(seq 20); do
    xdotool keydown Alt_L key Tab keyup Alt_L
    for _ in $(seq 20); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0; sleep 0.05; done
  done
  fail "Alt+Tab does not give window $1 the focus"
}
alt_tab "$other"
alt_tab "$win"
expect focus-back ""
xdotool type --delay 30 "Smith"  # and the keys go on to the form
expect focus-typing "Smith"
xdotool key alt+x
ended 0 "ALT X"
echo "ok: the focus lost with ALT held leaves the option bar shut"
