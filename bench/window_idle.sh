#!/usr/bin/env bash
# Idle cost of the window console: a program waiting in a field (the
# example's first field, the cursor blinking) in a window on an X server of
# its own (Xvfb), its processor time over SECONDS (default 10) of waiting,
# and the X server's beside it.
#
#   window_idle.sh PROGRAM MODULE_DIR [SECONDS]
#
# Prints its figures as `name: value` lines; window_targets_met is 1 when
# the program used under 0.5% of one processor. Exits 77 when Xvfb or
# xdotool is missing.
set -uo pipefail
prog=$1 modules=$2 secs=${3:-10}
for cmd in Xvfb xdotool; do
  command -v $cmd >/dev/null || { echo "window idle: $cmd is missing: skipped"; exit 77; }
done
work=$(mktemp -d)
# -noreset: a server that resets when its last client leaves refuses
# connections meanwhile.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
app=
trap '[ -n "$app" ] && kill $app 2>/dev/null; kill $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
# The bounds of the waits here only stop a run gone wrong: on a busy
# machine a start can take long.
for _ in $(seq 1200); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window idle: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# Xvfb names its display before it answers on it: wait until it does.
for _ in $(seq 1200); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

ZEM_CONSOLE=window ZEM_MODULE_DIR="$modules" ZEM_WINDOW_SCALE=1 "$prog" 2>"$work/err" &
app=$!
# Processor time of a process and its threads in ns (the scheduler's count,
# finer than the clock ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%d", n }'; }

# Start-up: its window shown, then its start-up done (under 5% of a
# processor over a fifth of a second).
win=
for _ in $(seq 1200); do
  win=$(xdotool search --pid "$app" --onlyvisible 2>/dev/null | head -1)
  [ -n "$win" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app" 2>/dev/null || { echo "window idle: the program ended: $(cat "$work/err")"; exit 1; }
[ -n "$win" ] || { echo "window idle: no window appeared in 120 s"; exit 1; }
for _ in $(seq 600); do
  c0=$(cpu_ns "$app")
  sleep 0.2
  [ $(($(cpu_ns "$app") - c0)) -lt 10000000 ] && break
done
a0=$(cpu_ns "$app") x0=$(cpu_ns "$xvfb") t0=$(date +%s.%N)
sleep "$secs"
a1=$(cpu_ns "$app") x1=$(cpu_ns "$xvfb") t1=$(date +%s.%N)
awk -v a=$((a1 - a0)) -v x=$((x1 - x0)) -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0
  app = 100 * a / 1e9 / wall
  srv = 100 * x / 1e9 / wall
  printf "\nWindow console under Xvfb: waiting in a field for %.1f s (cursor blinking)\n", wall
  printf "  program: %.2f%% of one processor; X server: %.2f%%\n", app, srv
  printf "Target: the program under 0.5%% of one processor: %s\n\n", app < 0.5 ? "met" : "MISSED"
  printf "window_idle_seconds: %.1f\nwindow_idle_cpu_percent: %.3f\nwindow_idle_xserver_cpu_percent: %.3f\n", wall, app, srv
  printf "window_targets_met: %d\n", app < 0.5 ? 1 : 0
}'
