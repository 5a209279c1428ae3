#!/usr/bin/env python3
"""The kitty keyboard protocol end to end, against a pretend kitty.

A program runs on a pseudo-terminal whose other side answers the console's
start-up queries as Debian's kitty 0.26.5 does and then types in the
protocol's own forms: modifier keys pressed and released (with that
version's old modifier-field meaning), Caps Lock, Alt+X, Ctrl+C. The console
must push its flags, take the shift flags from these events, and pop the
flags before it leaves the alternate screen, however the program ends.

    kitty_test.py TTYDEMO
"""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import fail, start_kitty  # noqa: E402

DEMO = sys.argv[1]


def start():
    return start_kitty([DEMO], b"ttydemo")


def check_restored(t):
    tail = t.out[t.out.rindex(b"\x1b[?1049h"):] if b"\x1b[?1049h" in t.out else t.out
    pop, leave = tail.rfind(b"\x1b[<u"), tail.rfind(b"\x1b[?1049l")
    if pop < 0 or leave < 0 or pop > leave:
        fail("the kitty flags were not popped before leaving the alternate screen")


print("== modifier keys and locks give the shift flags")
t = start()
FLAGS = 6  # the row of the shift flags
t.send(b"\x1b[57443u")                  # left ALT down
t.shows(FLAGS, "0000 1000  ALT held")
t.send(b"\x1b[57443;3:3u")              # and up (0.26.5: the state before the event)
t.shows(FLAGS, "0000 0000       ")
t.send(b"\x1b[57441u")                  # left Shift down
t.shows(FLAGS, "0000 0010")
t.send(b"\x1b[57441;2:3u\x1b[57358u\x1b[57358;65:3u")  # Shift up, Caps Lock tap
t.shows(FLAGS, "0100 0000")
t.send(b"\x1b[57449u\x1b[57449;3:3u")   # a right ALT tap too short for any poll
t.shows(FLAGS, "0100 1000  ALT held")
t.shows(FLAGS, "0100 0000       ")
t.send(b"\x1b[1;1P")                    # F1 in the protocol's form
t.shows(5, "AH=3B AL=00  3B00")
t.send(b"\x1b[97;65u")                  # 'a' while Caps Lock is on, no text field
t.shows(5, "AH=1E AL=41  1E41")
print("== ALT X ends the program")
t.send(b"\x1b[57443u\x1b[120;3u")
status = t.wait_exit()
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("ALT X ended with status %r" % status)
check_restored(t)
if b"ttydemo: goodbye" not in t.out[t.out.rindex(b"\x1b[?1049l"):]:
    fail("the final rows are not on the normal screen")

print("== Ctrl+C, sent as a key by the protocol, interrupts")
t = start()
t.send(b"\x1b[99;5u")
status = t.wait_exit()
if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != signal.SIGINT:
    fail("Ctrl+C ended with status %r" % status)
check_restored(t)

print("all kitty protocol checks passed")
