#!/usr/bin/env python3
"""The mouse on a terminal.

The console asks for SGR mouse reports (1006) of the buttons and of moves
with a button held (1002) and gives the terminal back with every mouse mode
off: after ALT X, a fatal error, and while suspended by Ctrl+Z (on again
once continued). A click on the example's bar opens a pull-down and a click
on an option picks it; reports of positions off the 80x25 screen (0,
negative, huge, beyond a larger terminal's column 80) or cut short change
nothing but what a click there does. ZEM_MOUSE=0 asks for no reports.

    mouse_test.py TTYDEMO EXAMPLE
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import XTERM, XTERM_ANSWERS, Pty, fail  # noqa: E402

DEMO, EXAMPLE = sys.argv[1], sys.argv[2]
ALT_X = b"\x1bx"
MODE = re.compile(rb"\x1b\[\?([\d;]+)([hl])")
MOUSE_MODES = [b"9", b"1000", b"1001", b"1002", b"1003", b"1005", b"1006", b"1015", b"1016"]


def modes(out):
    """Each private mode as the output last left it: True set, False reset."""
    state = {}
    for m in MODE.finditer(out):
        for n in m.group(1).split(b";"):
            state[n] = m.group(2) == b"h"
    return state


def mouse_on(out):
    st = modes(out)
    return st.get(b"1002") is True and st.get(b"1006") is True


def mouse_off(out, what):
    st = modes(out)
    left = [n.decode() for n in MOUSE_MODES if st.get(n)]
    if left:
        fail("%s: mouse modes left on: %s" % (what, ", ".join(left)))


def sgr(button, col, row, final=b"M"):
    return b"\x1b[<%d;%d;%d%s" % (button, col, row, final)


def click(col, row):
    return sgr(0, col, row) + sgr(0, col, row, b"m")


def exited(t, code, what):
    status = t.wait_exit()
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != code:
        fail("%s: ended with status %r, not exit %d" % (what, status, code))


def example():
    t = Pty([EXAMPLE], XTERM, XTERM_ANSWERS)
    t.shows(9, "Enter name:")
    t.quiet(0.3)  # start-up throws away what comes before it ends
    if not mouse_on(t.out):
        fail("no SGR mouse reports asked for: %r" % modes(t.out))
    return t


print("== the example: clicks on the bar and a pull-down")
t = example()
t.send(click(12, 1))  # "Other"
t.shows(3, "These options have no")
t.send(click(20, 4))  # its second option
t.shows(10, "function for functions assigned to them.")

print("== reports off the screen or cut short change nothing")
t.quiet(0.3)
before = [t.screen.row(r) for r in range(1, 26)]
t.send(click(0, 0) + click(5, 0) + b"\x1b[<0;-5;3M\x1b[<0;-5;3m" + click(500, 1) +
       click(99999999999, 3) + b"\x1b[<0;12M\x1b[<0;12;m\x1b[<;;M" + sgr(64, 0, 0) +
       sgr(65, 3000, 2) + sgr(35, 7, 7) + b"\x1b[<0;12;")
t.quiet(0.6)  # the report cut short waits, then is dropped
after = [t.screen.row(r) for r in range(1, 26)]
if after != before:
    fail("the screen changed: %r" % [(r + 1, a) for r, (a, b) in enumerate(zip(after, before)) if a != b])
t.send(click(5, 1))  # still taken: "Update"
t.shows(3, "Update customer file")

print("== beyond column 80 of a larger terminal is outside: the pull-down closes")
t.resize(30, 100)
t.quiet(0.3)
t.send(click(90, 5))
t.quiet(0.3)
if "Update customer file" in t.screen.row(3):
    fail("a click at column 90 left the pull-down open")
t.send(ALT_X)
exited(t, 0, "ALT X")
mouse_off(t.out, "ALT X")

print("== a fatal error gives the mouse back")
t = Pty([DEMO], XTERM, XTERM_ANSWERS)
t.expect(b"ttydemo")
if not mouse_on(t.out):
    fail("ttydemo: no SGR mouse reports asked for")
t.send(b"e")
t.wait_exit()
mouse_off(t.out, "a fatal error")

print("== Ctrl+Z gives the mouse back; continued, the program takes it again")
# Under a shell with job control: a session leader's own stop would be
# thrown away (its process group is orphaned).
t = Pty(["/bin/bash", "-m", "-c", '"$0"; echo "stopped $?"; fg; echo "status $?"', DEMO], XTERM,
        XTERM_ANSWERS)
t.expect(b"ttydemo")
t.quiet(0.3)
t.send(b"\x1a")
t.expect(b"stopped ")
stopped = t.out.rindex(b"stopped ")  # fg may have continued it already
mouse_off(t.out[:stopped], "Ctrl+Z")
since = stopped
t.mark = stopped
t.expect(b"\x1b[?1002;1006h")  # fg: on again
t.quiet(0.3)
t.send(ALT_X)
t.expect(b"status 0")
mouse_off(t.out, "ALT X after Ctrl+Z")
if not mouse_on(t.out[since:t.out.rindex(b"\x1b[?1002;1006l")]):
    fail("continued after Ctrl+Z, the program did not ask for the mouse again")

print("== ZEM_MOUSE=0 leaves the mouse to the terminal")
t = Pty([DEMO], dict(XTERM, ZEM_MOUSE="0"), XTERM_ANSWERS)
t.expect(b"ttydemo")
t.send(ALT_X)
exited(t, 0, "ZEM_MOUSE=0")
if any(modes(t.out[:t.out.rindex(b"\x1b[?1049l")]).get(n) for n in MOUSE_MODES) or \
        b"\x1b[?1002;1006h" in t.out:
    fail("ZEM_MOUSE=0: mouse reports were asked for")
print("all mouse checks passed")
