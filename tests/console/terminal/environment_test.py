#!/usr/bin/env python3
"""What the terminal console makes of its environment and of a terminal left
in a state by an earlier program: TERM, NO_COLOR and ZEM_COLOR, the locale's
character set, mouse modes left on, a terminal too small. Each run sets its
own LC_ALL and TERM.

    environment_test.py EXAMPLE TTYDEMO
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import XTERM, XTERM_ANSWERS, Pty, fail, start_kitty  # noqa: E402

EXAMPLE, DEMO = sys.argv[1], sys.argv[2]
ALT_X = b"\x1bx"
SGR = re.compile(rb"\x1b\[([\d;]*)m")


def run(argv, env, shown):
    t = Pty(argv, dict(XTERM, **env), XTERM_ANSWERS)
    t.expect(shown)
    return t


def leave(t, what):
    t.send(ALT_X)
    status = t.wait_exit()
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        fail("%s: ALT X ended with status %r" % (what, status))


def screen_shows(t, text, timeout=30.0):
    end = time.monotonic() + timeout
    while not any(text in t.screen.row(r) for r in range(1, 26)):
        if time.monotonic() > end:
            fail("the screen never showed %r" % text)
        t.read(0.1)


print("== TERM=dumb and an unset TERM are refused with one line")
for term in ("dumb", ""):
    t = Pty([EXAMPLE], dict(XTERM, TERM=term))
    status = t.wait_exit()
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 1:
        fail("TERM=%r: status %r, not 1" % (term, status))
    lines = t.out.decode().splitlines()
    if len(lines) != 1 or not lines[0].startswith("zem: TERM") or b"\x1b" in t.out:
        fail("TERM=%r: not one line and nothing else: %r" % (term, t.out))
t = run([DEMO], {"TERM": "vt100"}, b"ttydemo")  # any other name draws
leave(t, "TERM=vt100")

print("== NO_COLOR: the monochrome looks; ZEM_COLOR still gives colours")
COLOUR = re.compile(rb"^(3[0-9]|4[0-9]|9[0-7]|10[0-7])$")


def sgr_params(t):
    return {p for m in SGR.finditer(t.out) for p in m.group(1).split(b";")}


t = run([EXAMPLE], {"NO_COLOR": "1"}, b"ALT=Select")
params = sgr_params(t)
if any(COLOUR.match(p) for p in params) or b"7" not in params:
    fail("NO_COLOR: colours sent, or no reverse bar: %r" % sorted(params))
leave(t, "NO_COLOR")
t = run([EXAMPLE], {"NO_COLOR": "1", "ZEM_COLOR": "16"}, b"ALT=Select")
if not any(COLOUR.match(p) for p in sgr_params(t)):
    fail("NO_COLOR with ZEM_COLOR=16: no colours")
leave(t, "ZEM_COLOR=16")

print("== a locale that is not UTF-8: the terminal's own characters")
# ISO 8859-1 by its name, whether or not this machine has the locale.
for locale, eight_bit in (("C", False), ("POSIX", False), ("en_US.ISO-8859-1", True)):
    t = run([DEMO], {"LC_ALL": locale}, b"ttydemo")
    t.quiet(0.3)
    leave(t, "LC_ALL=" + locale)
    high = [b for b in t.out if b >= 0x80]
    if not eight_bit and high:
        fail("LC_ALL=%s: 8-bit bytes sent: %r" % (locale, bytes(high[:20])))
    if eight_bit and (b"\xfc" not in t.out or b"\xc3\xbc" in t.out):
        fail("LC_ALL=%s: the u with diaeresis is not its one ISO 8859-1 byte" % locale)
    sets = re.findall(rb"\x1b\(([0B])", t.out)
    if b"0" not in sets or sets[-1] != b"B":
        fail("LC_ALL=%s: the box not drawn with DEC graphics, or ASCII not chosen back at the end: %r"
             % (locale, sets[-5:]))
    if b"lqqqq" not in t.out:
        fail("LC_ALL=%s: the box's top line is not lqqq... in DEC graphics" % locale)

print("== mouse reports an earlier program left on are no keys")
t = run([EXAMPLE], {}, b"ALT=Select")
if b"\x1b[?9;1000;1001;1002;1003;1005;1006;1015;1016l" not in t.out:
    fail("the mouse modes are not turned off at start")
t.send(b"Bob\x1b[M #)\x1b[M##)\x1b[M\xe0\xff\x80Al")
screen_shows(t, "Enter name:  BobAl ")
leave(t, "mouse reports")
print("== a terminal too small: the notice, keys held until it fits, ALT X leaves")
t = run([DEMO], {}, b"ttydemo")
t.resize(24, 80)
screen_shows(t, "Please make the terminal at least 80x25 (it is 80x24 now), or press ALT X to")
t.shows(2, "leave.")  # wrapped at the blank before the 80th column
t.send(b"q")
t.resize(25, 80)
t.shows(4, "'q'")  # held, and typed once it fits
t.resize(5, 10)
screen_shows(t, "leaves.")
rows = [t.screen.row(r).rstrip() for r in range(1, 26)]
if rows[:5] != ["Needs", "80x25, now", "10x5.", "ALT X", "leaves."] or any(rows[5:]):
    fail("the notice at 10x5 is not wrapped whole: %r" % rows[:6])
t.send(b"e" + ALT_X)  # e, a fatal error once typed, waits; ALT X does not
status = t.wait_exit()
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("ALT X on a terminal too small: status %r" % status)
t = start_kitty([DEMO], b"ttydemo")
t.resize(24, 80)
screen_shows(t, "80x24")
t.send(b"\x1b[99;5u")  # Ctrl+C as kitty reports it: does not wait either
status = t.wait_exit()
if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != 2:
    fail("Ctrl+C on a terminal too small (kitty): status %r" % status)
print("all environment checks passed")
