#!/usr/bin/env python3
"""Keys typed ahead are taken as fast as the program reads them.

A paste of 200 keys into the example's name field (letters with a
Backspace after each, then "ZQ") must end with "ZQ" in the field, every key
taken, and in a handful of frames: only showing the screen is paced to the
display, never the reading of keys waiting in the buffer.

    typeahead_test.py EXAMPLE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import XTERM, XTERM_ANSWERS, Pty, fail  # noqa: E402

EXAMPLE = sys.argv[1]
NAME = 9  # the name field's row
KEYS = 200
# One frame per key would be some 200; a few frames is what pacing gives a
# paste read in a few milliseconds, and a busy machine may add a few.
MOST_FRAMES = 40

t = Pty([EXAMPLE], XTERM, XTERM_ANSWERS)
t.shows(NAME, "Enter name:")
t.quiet(0.3)
paste = b""
for i in range((KEYS - 2) // 2):
    paste += bytes([ord("a") + i % 26]) + b"\x7f"
paste += b"ZQ"
assert len(paste) == KEYS
since = len(t.out)
t.send(paste)
t.shows(NAME, "ZQ ")
t.quiet(0.3)
frames = t.frames(since)
field = t.screen.row(NAME).split("Enter name:")[1].strip(" │")
if field != "ZQ":
    fail("the name field shows %r, not 'ZQ'" % field)
print("%d keys pasted: %d frames" % (KEYS, frames))
if frames > MOST_FRAMES:
    fail("the paste took %d frames: keys are paced to the display" % frames)
t.send(b"\x1bx")  # ALT X
status = t.wait_exit()
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("ALT X ended with status %r" % status)
print("typed-ahead keys are taken at once")
