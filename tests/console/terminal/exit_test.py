#!/usr/bin/env python3
"""What the terminal gets back when a program ends.

The cursor shape: the console asks for it at start-up (DECRQSS) and gives
back the shape the terminal said, or the terminal's default when it did not
say. Kitty releases: the releases of the keys that ended the program (ALT X)
may come well after the presses; they must not reach the shell, neither
echoed nor left to be read.

    exit_test.py TTYDEMO
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import XTERM, XTERM_ANSWERS, Pty, fail, start_kitty  # noqa: E402

DEMO = sys.argv[1]
ALT_X = b"\x1bx"
SHAPE = re.compile(rb"\x1b\[(\d*) q")
DECRQSS = b"\x1bP$q q\x1b\\"


def ended_ok(t):
    status = t.wait_exit()
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        fail("ALT X ended with status %r" % status)


print("== the cursor shape is given back")
plain = [a for a in XTERM_ANSWERS if a[0] != DECRQSS]
for reply, want in [
    (b"\x1bP1$r2 q\x1b\\", b"2"),  # steady block
    (b"\x1bP1$r4 q\x1b\\", b"4"),  # steady underline
    (b"\x1bP1$r0 q\x1b\\", b"0"),
    (b"\x1bP0$r\x1b\\", b"0"),     # "not a valid request": the default
    (None, b"0"),                  # no answer at all: the default
]:
    answers = plain + ([(DECRQSS, reply)] if reply else [])
    t = Pty([DEMO], XTERM, answers)
    t.expect(b"ttydemo")
    t.send(ALT_X)
    ended_ok(t)
    leave = t.out.rindex(b"\x1b[?1049l")
    shapes = SHAPE.findall(t.out[:leave])
    if not shapes or shapes[-1] != want:
        fail("terminal answered %r: the cursor shape given back is %r, not %r" % (reply, shapes[-1:], want))
    if want != b"0" and b"0" in shapes:
        fail("terminal answered %r, yet ESC [ 0 q was sent" % reply)

print("== kitty: releases of ALT X that come late do not reach the shell")
# The program runs under a shell that, once it has ended, reads for half a
# second whatever input is left, with echo on as the program left it.
AFTER = b"left ["
script = ('"$0"; s=$?; stty -icanon min 0 time 5; printf "status %s\\n" "$s"; '
          'printf "left ["; dd bs=256 count=1 2>/dev/null | od -An -c | tr -d "\\n"; echo "]"')
t = start_kitty(["/bin/sh", "-c", script, DEMO], b"ttydemo")
t.send(b"\x1b[57443u\x1b[120;3u")  # ALT down, x down: ALT X
time.sleep(0.3)                     # the program ends meanwhile; the releases come now
t.send(b"\x1b[120;3:3u\x1b[57443;3:3u")
t.wait_exit()
tail = t.out[t.out.rindex(b"\x1b[?1049l"):]
if b"status 0" not in tail:
    fail("ALT X did not end the program with status 0: %r" % tail)
left = tail[tail.index(AFTER) + len(AFTER):]
if b"u" in left.split(b"]")[0] or b"57443" in tail or b"120;" in tail:
    fail("key releases reached the shell: %r" % tail)
print("all exit checks passed")
