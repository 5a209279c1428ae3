#!/usr/bin/env python3
"""Signals give the terminal back, on a pretend xterm and a pretend kitty.

Every signal whose default action ends the process, the real-time ones
included, ends the program by that signal with the terminal as it was: its
line discipline (the termios of a fresh pseudo-terminal), the alternate
screen left, no mouse reports asked for, autowrap and the cursor on, xterm's Alt-sends-Esc and kitty's
keyboard flags given back. An application's own handlers are kept: one
installed before start-up runs after the terminal is given back (and when
it returns the program goes on in its screen), one installed after it runs
as the application installed it and may call zem_leave_console(); a
signal ignored before start-up stays ignored.

    signal_test.py TTYDEMO SIGNAL_APP
"""
import os
import re
import resource
import signal
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import XTERM, XTERM_ANSWERS, Pty, fail, start_kitty  # noqa: E402

DEMO, APP = sys.argv[1], sys.argv[2]
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT, SIGSEGV ...: no core files

S = signal.Signals
ENDING = [S.SIGHUP, S.SIGINT, S.SIGQUIT, S.SIGILL, S.SIGTRAP, S.SIGABRT, S.SIGBUS, S.SIGFPE,
          S.SIGUSR1, S.SIGSEGV, S.SIGUSR2, S.SIGPIPE, S.SIGALRM, S.SIGTERM, S.SIGSTKFLT,
          S.SIGXCPU, S.SIGXFSZ, S.SIGVTALRM, S.SIGPROF, S.SIGIO, S.SIGPWR, S.SIGSYS,
          signal.SIGRTMIN, signal.SIGRTMIN + 7, signal.SIGRTMAX]
_, fresh = os.openpty()
FRESH = termios.tcgetattr(fresh)  # the modes of a terminal nobody has changed
os.close(_)
os.close(fresh)

MODE = re.compile(rb"\x1b\[\?([\d;]+)([hl])")
KITTY_FLAGS = re.compile(rb"\x1b\[([<>])\d*u")
ON_AT_START = {b"7", b"25"}  # autowrap and the cursor; every other mode starts off


def check_given_back(t, what):
    """The terminal's modes as the program found them: the line discipline,
    every private mode it set put back, the kitty flags it pushed popped."""
    if termios.tcgetattr(t.fd) != FRESH:
        fail("%s: the line discipline was not given back" % what)
    modes = {}
    for m in MODE.finditer(t.out):
        for n in m.group(1).split(b";"):
            modes[n] = m.group(2) == b"h"
    if b"\x1b[?1002;1006h" not in t.out:
        fail("%s: the mouse reports were never asked for" % what)
    for n, on in modes.items():
        if on != (n in ON_AT_START):
            fail("%s: mode ?%s left %s" % (what, n.decode(), "set" if on else "reset"))
    depth = sum(1 if m.group(1) == b">" else -1 for m in KITTY_FLAGS.finditer(t.out))
    if depth != 0:
        fail("%s: %d kitty keyboard flags left pushed" % (what, depth))


def start(argv, terminal, shown):
    if terminal == "kitty":
        return start_kitty(argv, shown)
    t = Pty(argv, XTERM, XTERM_ANSWERS)
    t.expect(shown)
    return t


def killed_by(t, sig, what):
    status = t.wait_exit()
    if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != sig:
        fail("%s: ended with status %r, not by the signal" % (what, status))


def exited(t, code, what):
    status = t.wait_exit()
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != code:
        fail("%s: ended with status %r, not exit %d" % (what, status, code))


for terminal in ("xterm", "kitty"):
    print("== %s: each signal ends the program and gives the terminal back" % terminal)
    # All started at once, then one signal each: the runs take no longer
    # than the slowest.
    runs = [(sig, start([DEMO], terminal, b"ttydemo")) for sig in ENDING]
    for sig, t in runs:
        os.kill(t.pid, sig)
    for sig, t in runs:
        what = "%s, %s" % (terminal, signal.Signals(sig).name if sig in S.__members__.values()
                           else "SIGRTMIN+%d" % (sig - signal.SIGRTMIN))
        killed_by(t, sig, what)
        check_given_back(t, what)

    print("== %s: the application's handlers" % terminal)
    t = start([APP], terminal, b"signal app")
    os.kill(t.pid, signal.SIGUSR2)  # ignored before start-up: nothing happens
    os.kill(t.pid, signal.SIGUSR1)  # its handler returns: the program goes on
    t.expect(b"app: SIGUSR1 with the terminal given back")
    t.shows(3, "SIGUSR1 1")
    if termios.tcgetattr(t.fd)[3] & termios.ICANON:
        fail("%s: the program went on after SIGUSR1 without its terminal modes" % terminal)
    leave_at = t.out.rindex(b"\x1b[?1049l")
    if t.out.find(b"\x1b[?1049h", leave_at) < 0:
        fail("%s: the program went on after SIGUSR1 off its screen" % terminal)
    os.kill(t.pid, signal.SIGTERM)
    t.expect(b"app: SIGTERM with the terminal given back")
    exited(t, 42, terminal + ", SIGTERM")
    check_given_back(t, terminal + ", SIGTERM to the application's handler")

    t = start([APP], terminal, b"signal app")
    os.kill(t.pid, signal.SIGHUP)  # installed after start-up: as the application wrote it
    t.expect(b"app: SIGHUP with the terminal still raw")
    t.expect(b"app: left with the terminal given back")
    exited(t, 43, terminal + ", SIGHUP")
    check_given_back(t, terminal + ", zem_leave_console()")
print("all signal checks passed")
