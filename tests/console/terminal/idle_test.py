#!/usr/bin/env python3
"""A program that waits for a shift key while keys wait unread sleeps.

The example on a pretend kitty: ALT goes down (the option bar, whose
pull-down waits for ALT to be let go), then a burst of keys comes that the
program does not read while ALT is held. Its polls of the shift flags find
nothing new: they must sleep as idle polls do, not spin. Judged loosely on
the processor time it uses meanwhile, never on the wall clock.

    idle_test.py EXAMPLE
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import fail, start_kitty  # noqa: E402

EXAMPLE = sys.argv[1]
SPAN = 2.0       # seconds watched
MOST_CPU = 0.25  # share of one processor; a spinning poll takes all of it

t = start_kitty([EXAMPLE], b"ALT=Select")
t.quiet(0.3)
t.send(b"\x1b[57443u")  # ALT down: the bar opens and waits for its release
t.shows(25, "ESC returns")
t.send(b"abcdefghijklmnopqrstuvwxyz" * 4)  # typed while ALT is held
t.quiet(0.3)
cpu0, wall0 = t.cpu_seconds(), time.monotonic()
while time.monotonic() - wall0 < SPAN:
    t.read(0.05)
share = (t.cpu_seconds() - cpu0) / (time.monotonic() - wall0)
print("processor share while keys wait unread: %.3f" % share)
if share > MOST_CPU:
    fail("the program spins while keys wait unread (%.0f%% of a processor)" % (100 * share))
t.send(b"\x1b[57443;3:3u\x1b[57443u\x1b[120;3u\x1b[120;3:3u\x1b[57443;3:3u")  # ALT up; ALT X
status = t.wait_exit()
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("ALT X ended with status %r" % status)
print("the waiting program sleeps")
