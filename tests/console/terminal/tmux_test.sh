#!/usr/bin/env bash
# End to end on a real terminal: programs run in an 80x25 tmux pane, get
# keys through send-keys, and must give the terminal back as they found it
# (stty -g the same before and after) however they end.
#
#   tmux_test.sh TTYDEMO [EXAMPLE [SHOWCASE]]
set -u
export LC_ALL=C.UTF-8  # the pane's text is UTF-8; lengths count characters
demo=$1
example=${2:-}
showcase=${3:-}

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux not found (Debian package tmux): end-to-end terminal test skipped"
  exit 77
fi

work=$(mktemp -d)
# Every start gets a tmux server of its own, on a socket of its own in a
# folder of this run's: a new client never meets a server that is still going
# away, nor another run's.
mkdir -p "$work/tmux"
export TMUX_TMPDIR="$work/tmux"
unset TMUX
starts=0
sock=none
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  for s in $(seq "$starts"); do tmux -L "zt$s" -f /dev/null kill-server >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT

pane() { tm capture-pane -p -t zt 2>/dev/null; }
fail() {
  echo "FAIL: $*"
  echo "---- pane ----"
  pane
  echo "--------------"
  exit 1
}

# start PROGRAM [REDIRECT]: a fresh 80x25 pane runs the program between two
# stty -g; its pid, exit status and the stty outputs land in $work.
start() {
  tm kill-server >/dev/null 2>&1  # the last start's server: its program is done with
  starts=$((starts + 1))
  sock=zt$starts
  rm -f "$work"/before "$work"/after "$work"/pid "$work"/status "$work"/stdout
  cat >"$work/run.sh" <<EOF
trap : INT QUIT  # the shell lives on when Ctrl+C ends the program
stty -g > "$work/before"
sh -c 'echo \$\$ > "$work/pid"; exec \$0 "\$@"' $1 ${2:-}
echo \$? > "$work/status"
stty -g > "$work/after"
sleep 1000
EOF
  tm new-session -d -x 80 -y 25 -s zt "sh $work/run.sh" || fail "tmux would not start"
  wait_file pid
}

# The waits below end as soon as what they wait for is there; their bound
# (30 s) only stops a run that has gone wrong, however busy the machine is.
wait_file() {
  for _ in $(seq 600); do
    [ -s "$work/$1" ] && return 0
    sleep 0.05
  done
  fail "no $1 file"
}

wait_for() {  # wait_for TEXT: the pane shows TEXT
  for _ in $(seq 600); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "the pane never showed: $1"
}

wait_gone() {  # wait_gone TEXT
  for _ in $(seq 600); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  fail "the pane still shows: $1"
}

keys() {  # what the keys do is waited for by the checks after them
  tm send-keys -t zt "$@"
}

ended() {  # ended STATUS: the program ended with it and the terminal is as before
  wait_file status
  [ "$(cat "$work/status")" = "$1" ] || fail "exit status $(cat "$work/status"), expected $1"
  wait_file after
  cmp -s "$work/before" "$work/after" || fail "stty -g differs: $(cat "$work/before") / $(cat "$work/after")"
}

title="ttydemo - the zem terminal console"

echo "== keys, glyphs and ALT X"
start "$demo"
wait_for "$title"
wait_for "Start-up probe: screen found"  # the standard output reached the screen
wait_for "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
wait_for "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
keys F5
wait_for "AH=3F AL=00  3F00"
keys Up
wait_for "AH=48 AL=00  4800"
keys S-F1
wait_for "Shift+F1"
keys q
wait_for "AH=10 AL=71  1071"
keys Home End
wait_for "AH=4F AL=00  4F00"
# The animation tests for a key between its 80 steps: one step per display
# frame (its pace is measured by the benchmarks, not judged here); its
# trail shows on the way and the row is blank again at its end.
tm send-keys -t zt a
wait_for "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"
wait_gone "▒▒▒▒▒▒▒▒▒▒"
keys M-x
ended 0
wait_for "ttydemo: goodbye"  # what the exit function wrote stays on the normal screen
pane | grep -qF "$title" && fail "the program's screen stayed"

echo "== SIGTERM"
start "$demo"
wait_for "$title"
kill -TERM "$(cat "$work/pid")"
ended 143

echo "== Ctrl+C (SIGINT from the terminal)"
start "$demo"
wait_for "$title"
keys C-c
ended 130

echo "== a crash signal"
start "$demo"
wait_for "$title"
kill -SEGV "$(cat "$work/pid")"
ended 139

echo "== the fatal error exit"
start "$demo"
wait_for "$title"
keys e
wait_file status
[ "$(cat "$work/status")" != 0 ] || fail "the fatal error ended with status 0"
wait_file after
cmp -s "$work/before" "$work/after" || fail "stty -g differs after the fatal error"
wait_for " error --> demo error"

echo "== Ctrl+Z where no stop can happen"
# The pane's command is its session's leader: its process group is
# orphaned, and the kernel discards the stop. The program stays in its
# screen and modes, and goes on reading keys.
start "$demo"
wait_for "$title"
keys C-z
keys F6
wait_for "AH=40 AL=00  4000"
pane | grep -qF -- "$title" || fail "the program left its screen on Ctrl+Z"
keys b
wait_for "'b'"
keys M-x
ended 0

echo "== resizing"
start "$demo"
wait_for "$title"
tm resize-window -t zt -x 60 -y 20
wait_for "at least 80x25"
tm resize-window -t zt -x 100 -y 30
wait_for "$title"
keys F7
wait_for "AH=41 AL=00  4100"
# Nothing beyond column 80 or row 25.
n=0
while IFS= read -r line; do
  n=$((n + 1))
  if [ "${#line}" -gt 80 ] || { [ "$n" -gt 25 ] && [ -n "$line" ]; }; then
    fail "something drawn outside the 80x25 screen (line $n)"
  fi
done < <(pane)
keys M-x
ended 0

echo "== standard output redirected"
start "$demo" "> $work/stdout"
wait_for "$title"
grep -qF "ab" "$work/stdout" || fail "the start-up probe did not go to the file"
keys M-x
ended 0

if [ -n "$example" ]; then
  echo "== the example program: F10 opens the bar"
  start "$example"
  wait_for "ALT=Select"
  keys F10
  wait_for "ESC returns"
  keys Enter
  wait_for "Description to"
  keys Escape
  wait_gone "Description to"
  wait_for "ALT=Select"
  keys M-x
  ended 0

  echo "== the example program: ALT+key on the open bar closes it and reaches the field"
  # The terminal sends ALT+Q as ESC q: its ALT is still down when the bar
  # reads the key, so the bar closes, as a PC's does, and the form goes on.
  start "$example"
  wait_for "ALT=Select"
  keys F10
  wait_for "ESC returns"
  keys Right
  keys M-q
  wait_gone "ESC returns"
  wait_for "ALT=Select"
  tm send-keys -t zt -l z
  wait_for "Enter name:  z "
  keys M-x
  ended 0

  echo "== the example program: keys typed just before F10 or ALT+letter stay in the field"
  # Sent at once, as a fast typist's keys come: every letter was typed
  # before the ALT, so none is read with ALT held.
  name_is() { pane | grep -qE -- "Enter name:  $1 " || fail "the name field does not hold exactly $1"; }
  start "$example"
  wait_for "ALT=Select"
  tm send-keys -t zt -l abcdefghij
  keys F10
  wait_for "ESC returns"
  name_is abcdefghij
  keys Escape
  wait_for "ALT=Select"
  name_is abcdefghij
  keys M-x
  ended 0
  start "$example"
  wait_for "ALT=Select"
  tm send-keys -t zt -l abcdef
  keys M-o
  wait_for "functions assigned"
  name_is abcdef
  keys Escape
  wait_gone "functions assigned"
  name_is abcdef
  keys M-x
  ended 0
fi

if [ -n "$showcase" ]; then
  echo "== the showcase's slide show (ALT switched off) still ends on ALT X"
  start "env ZEM_DELAY_STEP_NS=1000 $showcase"  # a quicker title: slides keep the frame rate
  wait_for "Any key stop/start"
  keys M-x
  ended 0
fi

echo "== no terminal at all"
if command -v setsid >/dev/null 2>&1; then
  setsid -w "$demo" </dev/null >"$work/none.out" 2>"$work/none.err"
  status=$?
  [ "$status" != 0 ] || fail "started without a terminal and ended with status 0"
  [ "$(wc -l <"$work/none.err")" = 1 ] || fail "not one line on stderr: $(cat "$work/none.err")"
fi

echo "all end-to-end checks passed"
