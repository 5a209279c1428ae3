#!/usr/bin/env python3
"""A long paste arrives whole, and a flood ends on one ALT X.

10,000 characters pasted at once (bracketed, as terminals paste) into a
program that does a little work for every key: it must read every one of
them, however far it falls behind the terminal; then one ALT X ends it.
A sequence the program stopped reading in the middle of (64 KiB held while
the terminal is too small, its last byte an ESC) is one key once the rest is
read, however long the terminal held the rest back: Alt+B stays Alt+B, and
ALT X ends the program. The showcase's slide show flooded with keys until
the terminal holds them back (as a minute of flood does): one ALT X typed
after them ends it.

    paste_test.py TTYDEMO SHOWCASE
"""
import os
import select
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import XTERM, XTERM_ANSWERS, Pty, fail, start_kitty  # noqa: E402

DEMO, SHOWCASE = sys.argv[1], sys.argv[2]
COUNT = 7  # the row of ttydemo's count of keys read
KEYS = 10000
# Letters and digits, but none of the keys ttydemo acts on (a, e).
TEXT = bytes(b"bcdfghijklmnopqrstuvwxyz0123456789"[i % 34] for i in range(KEYS))

for terminal in ("xterm", "kitty"):
    if terminal == "kitty":
        t = start_kitty([DEMO], b"ttydemo")
    else:
        t = Pty([DEMO], XTERM, XTERM_ANSWERS)
        t.expect(b"ttydemo")
    t.quiet(0.3)
    t.send(b"\x1b[200~" + TEXT + b"\x1b[201~")
    t.shows(COUNT, "Keys read:    %d" % KEYS, timeout=120)
    t.send(b"\x1b[57443u\x1b[120;3u\x1b[120;3:3u\x1b[57443;3:3u" if terminal == "kitty" else b"\x1bx")
    status = t.wait_exit()
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        fail("%s: ALT X after the paste ended with status %r" % (terminal, status))
    print("%s: %d pasted keys read" % (terminal, KEYS))

# Input held while the terminal is too small fills the program's 64 KiB of
# pending input up to the ESC of an Alt key; the terminal holds its letter
# back (a write held for a second) until the terminal fits again. The ESC
# and its letter stay one key, however long that took.
HELD = 1 << 16
for key, what in ((b"b", "Alt+B"), (b"x", "ALT X")):
    t = Pty([DEMO], XTERM, XTERM_ANSWERS)
    t.expect(b"ttydemo")
    t.quiet(0.3)
    t.resize(24, 80)
    t.expect(b"Please make the terminal")
    left = b"c" * (HELD - 1) + b"\x1b" + key + b"c" * (HELD // 2)
    # Until a write is held back for a second: what is left waits here.
    end = time.monotonic() + 60
    while left and time.monotonic() < end:
        _, w, _ = select.select([], [t.fd], [], 1)
        if not w:
            break
        try:
            left = left[os.write(t.fd, left[:4096]):]
        except BlockingIOError:
            pass
        t.read(0)
    if len(left) > HELD:
        fail("%s: the program took nothing held back for the ESC's key" % what)
    t.resize(25, 80)
    if key == b"x":
        status = t.wait_exit()
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            fail("ALT X cut by the held-back input: status %r" % status)
    else:
        t.send(left, timeout=60)
        keys = (HELD + HELD // 2) % 65536  # ttydemo counts in 16 bits
        t.shows(COUNT, "Keys read:    %5d" % keys, timeout=60)
        t.send(b"\x1bx")
        t.wait_exit()
    print("%s cut by the held-back input: one key" % what)

# A quicker title, as in the end-to-end test: the slides keep the frame rate.
t = Pty([SHOWCASE], dict(XTERM, ZEM_DELAY_STEP_NS="1000"), XTERM_ANSWERS)
t.expect(b"Any key stop/start", timeout=120)
flooded = 0
# More than the program holds pending and the terminal buffers, then until
# a write is held back (a terminal that reads it all would take a megabyte
# and more).
while flooded < 1 << 20 and (t.write(b"z" * 4096, timeout=0.25) or flooded < 96 << 10):
    flooded += 4096
    t.trim(1 << 16)
t.write(b"\x1bx", timeout=90)
status = t.wait_exit(timeout=90)
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("showcase: ALT X after a flood ended with status %r" % status)
print("showcase: a flood of %d keys and more, then one ALT X: ended" % flooded)
