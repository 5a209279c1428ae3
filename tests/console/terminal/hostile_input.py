#!/usr/bin/env python3
"""Hostile input: a program on a pseudo-terminal gets, for a while, random
bytes, escape sequences of every kind, kitty keyboard forms (press, repeat,
release, modifier keys, when the protocol was set up and when it was not),
invalid UTF-8, SGR mouse reports of any position (on the screen, 0,
negative, past 80x25, cut short), floods it may never read, and resizes of
its terminal; then ALT X. It must end with status 0 and leave the terminal
as it found it: the terminal modes (stty -g) the same, the alternate screen
left, the cursor shown, the mouse reports off, the kitty flags popped.

    hostile_input.py PROGRAM [--seconds S] [--seed N] [--terminal xterm|kitty]

Keys that end a program by design are never sent: ALT X itself before the
end, and the terminal's signal keys (Ctrl+C, Ctrl+\\, Ctrl+Z, in any form).
"""
import argparse
import atexit
import os
import random
import shlex
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import FRAME, XTERM, XTERM_ANSWERS, Pty, fail, start_kitty  # noqa: E402

ap = argparse.ArgumentParser()
ap.add_argument("program")
ap.add_argument("--seconds", type=float, default=5)
ap.add_argument("--seed", type=int, default=None)
ap.add_argument("--terminal", choices=("xterm", "kitty"), default="xterm")
args = ap.parse_args()
seed = args.seed if args.seed is not None else random.randrange(1 << 30)
rnd = random.Random(seed)
name = os.path.basename(args.program)
print("%s on %s for %g s, seed %d" % (name, args.terminal, args.seconds, seed))
kitty = args.terminal == "kitty"

SIGNAL_BYTES = b"\x03\x1a\x1c"  # Ctrl+C, Ctrl+Z, Ctrl+\ (the terminal's signals)
SIGNAL_CODES = {99, 67, 122, 90, 92, 124}  # c C z Z \ | with Ctrl, as kitty reports them
MODIFIERS = list(range(57441, 57453))  # Shift, Ctrl, Alt, Super, Hyper, Meta; left and right
FINALS = b"ABCDEFGHPQRSZ~u@`abcdfghlmnpqrstx"


def kitty_key():
    kind = rnd.random()
    if kind < 0.35:
        code = rnd.choice(MODIFIERS)
    elif kind < 0.5:
        code = rnd.choice([57358, 57359, 57360, 27, 13, 9, 127, 57399, 57414])
    else:
        code = rnd.randrange(32, 127)
    mods = rnd.choice([1, 1, 2, 3, 5, 9, 4, 6, 7]) if rnd.random() < 0.7 else rnd.randrange(1, 256)
    ctrl = (mods - 1) & 4
    if ctrl and code in SIGNAL_CODES:
        mods = 1
    if code in (120, 88) and (mods - 1) & 2:  # ALT X
        mods = 1
    event = rnd.choice([1, 1, 2, 3, 3])
    text = ""
    if rnd.random() < 0.2 and not ctrl:
        text = ";" + ":".join(str(rnd.choice([rnd.randrange(32, 0x11000), 121]))
                              for _ in range(rnd.randrange(1, 4)))
        if (mods - 1) & 2:
            text = text.replace(";120", ";121").replace(":120", ":121").replace(";88", ";89").replace(":88", ":89")
    alt = ":%d" % rnd.randrange(32, 127) if rnd.random() < 0.1 and not ctrl else ""
    tail = b"u" if rnd.random() < 0.85 else bytes([rnd.choice(b"ABCDFHPQRS~")])
    return ("\x1b[%d%s;%d:%d%s" % (code, alt, mods, event, text)).encode() + tail


def csi():
    params = ";".join(
        rnd.choice(["", str(rnd.randrange(0, 70000)), "1:2:3", "?1049", ">1", "-5", "9" * 30])
        for _ in range(rnd.randrange(0, 5)))
    mid = rnd.choice(["", "", "$", " ", "?", "<"])
    return b"\x1b[" + params.encode() + mid.encode() + bytes([rnd.choice(FINALS)])


def mouse():
    """An SGR mouse report at any position: on the screen, 0, negative,
    past 80 x 25, huge, empty; sometimes cut short."""
    def pos(n):
        return rnd.choice(["0", "-3", "", str(rnd.randrange(1, n + 1)), str(rnd.randrange(1, n + 1)),
                           str(rnd.randrange(n + 1, 400)), "9" * 12])
    button = rnd.choice([0, 0, 0, 1, 2, 3, 32, 34, 35, 64, 65, 66, 96, 128, 300])
    s = "\x1b[<%d;%s;%s%s" % (button, pos(80), pos(25), rnd.choice("MmMm"))
    if rnd.random() < 0.15:
        s = s[:rnd.randrange(3, len(s))]
    return s.encode()


def escape():
    k = rnd.random()
    if k < 0.3:
        return csi()
    if k < 0.5:
        return b"".join(mouse() for _ in range(rnd.randrange(1, 6)))
    if k < 0.6:
        return b"\x1bO" + bytes([rnd.randrange(0x20, 0x7F)])
    if k < 0.7:  # strings, terminated or not
        body = bytes(rnd.randrange(0x20, 0x7F) for _ in range(rnd.randrange(0, 40)))
        end = rnd.choice([b"\x1b\\", b"\x07", b""])
        return rnd.choice([b"\x1b]", b"\x1bP", b"\x1b_", b"\x1b^"]) + body + end
    if k < 0.8:  # replies nobody asked for
        return rnd.choice([b"\x1b[?62;22c", b"\x1b[?1u", b"\x1b[?27u", b"\x1b[?2026;2$y",
                           b"\x1bP1$r2 q\x1b\\", b"\x1b[24;80R", b"\x1b[?1036;1$y"])
    if k < 0.9:
        return b"\x1b" * rnd.randrange(1, 4) + bytes([rnd.randrange(0x20, 0x7F)])
    return b"\x1b[" + bytes(rnd.randrange(0x20, 0x40) for _ in range(rnd.randrange(0, 300)))


def bad_utf8():
    return rnd.choice([b"\xc3", b"\xe2\x82", b"\xff", b"\xfe", b"\xc0\xaf", b"\xed\xa0\x80",
                       b"\xf4\x90\x80\x80", b"\xf0\x9f\x98", b"\x80\x80", b"\xe2\x82\xac",
                       b"\xc3\xa9", "\u2500\u00e9\U0001f600".encode()])


def chunk():
    k = rnd.random()
    if k < 0.2:
        data = bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 64)))
    elif k < 0.45:
        data = b"".join(escape() for _ in range(rnd.randrange(1, 8)))
    elif k < 0.7:
        data = b"".join(kitty_key() for _ in range(rnd.randrange(1, 12)))
    elif k < 0.8:
        data = b"".join(bad_utf8() for _ in range(rnd.randrange(1, 10)))
    elif k < 0.88:  # a flood
        unit = rnd.choice([b"a", b"\x1b[A", b"\x1b[57443u", b"\x1b[97;3u", b"\xc3\xa9",
                           b"\x1b", b"\r", b"\x1b[21~", kitty_key()])
        data = unit * (rnd.randrange(500, 20000) // len(unit))
    else:
        data = bytes(rnd.randrange(32, 127) for _ in range(rnd.randrange(1, 30)))
    return bytes(b for b in data if b not in SIGNAL_BYTES)


last_sent = b""


def no_alt_x(data):
    """`data` with every ESC x, ESC X and ESC Ctrl+X (ALT X) made ESC y,
    also where ESC ended the chunk before."""
    global last_sent
    joined = last_sent[-1:] + data
    for x in (b"x", b"X", b"\x18"):  # ESC Ctrl+X is ALT X as well
        joined = joined.replace(b"\x1b" + x, b"\x1by")
    data = joined[len(last_sent[-1:]):]
    last_sent = data or last_sent
    return data


work = tempfile.mkdtemp(prefix="zem-hostile-")
atexit.register(shutil.rmtree, work, True)
q = shlex.quote
script = ('stty -g > {b}; sh -c \'echo $$ > {p}; exec "$0"\' {prog}; echo $? > {s}; '
          'stty -g > {a}').format(b=q(work + "/before"), a=q(work + "/after"),
                                  p=q(work + "/pid"), s=q(work + "/status"),
                                  prog=q(args.program))
argv = ["/bin/sh", "-c", script]
# The input begins once the program has drawn its first frame (it has
# asked the terminal what it is, and been answered). The bounds of the waits
# here only stop a run gone wrong: on a busy machine a start can take long.
if kitty:
    t = start_kitty(argv, FRAME)
else:
    t = Pty(argv, XTERM, XTERM_ANSWERS)
    t.expect(FRAME, timeout=120)
until = time.monotonic() + 120
while not (os.path.exists(work + "/pid") and open(work + "/pid").read().strip()):
    if time.monotonic() > until:
        fail("the program never started")
    time.sleep(0.01)
pid = int(open(work + "/pid").read())

# ZEM_HOSTILE_LOG=FILE writes every chunk sent and every resize, one a line,
# for finding the one that did it.
log = open(os.environ["ZEM_HOSTILE_LOG"], "w") if os.environ.get("ZEM_HOSTILE_LOG") else None

end = time.monotonic() + args.seconds
sent = resizes = blocked = 0
while time.monotonic() < end:
    if rnd.random() < 0.05:
        rows, cols = rnd.choice([(25, 80), (24, 80), (25, 79), (5, 10), (1, 1), (60, 200),
                                 (rnd.randrange(1, 120), rnd.randrange(1, 300))])
        t.resize(rows, cols)
        resizes += 1
        if log:
            log.write("resize %d %d\n" % (rows, cols))
    data = no_alt_x(chunk())
    if log:
        log.write(repr(data) + "\n")
        log.flush()
    # A write that does not get through is flow control: the program is
    # behind, or holds its input while the terminal is too small. The rest
    # of the chunk is left out; the end below finds a program that hangs.
    if not t.write(data, timeout=1):
        blocked += 1
    sent += len(data)
    if rnd.random() < 0.3:
        t.read(rnd.random() * 0.02)
    t.trim(1 << 16)
    if os.path.exists(work + "/status"):
        fail("seed %d: the program ended during the input: status %s"
             % (seed, open(work + "/status").read().strip()))
print("sent %d bytes, %d resizes, %d writes held back" % (sent, resizes, blocked))

# The end: the terminal back at 80 x 25, every key let go, then ALT X (again
# and again, until it ends). Keys typed before ALT X are read first, and a
# program may be slow to get through a full queue of them (the showcase's
# slide show takes two keys at each step of its animation, and each Alt+key
# of a terminal without the kitty protocol holds ALT for a moment): it may
# take its time as long as it is busy. A program that writes nothing for
# 15 s and has not ended hangs.
t.resize(25, 80)
if kitty:
    t.write(b"".join(b"\x1b[%d;1:3u" % m for m in MODIFIERS))
alt_x = b"\x1b[57443u\x1b[120;3u\x1b[120;3:3u\x1b[57443;3:3u" if kitty else b"\x1bx"
began = last_output = time.monotonic()
while not os.path.exists(work + "/status"):
    now = time.monotonic()
    if now - last_output > 15 or now - began > 600:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        if os.environ.get("ZEM_HOSTILE_DEBUG"):
            os.system("gdb -p %d -batch -ex 'bt' 2>/dev/null | grep '^#' | head -30" % pid)
        fail("seed %d: ALT X did not end the program (it hangs, state %s, %.2f s of processor);"
             " the screen:\n%s" % (seed, state, t.cpu_seconds(pid),
                                   "\n".join(t.screen.row(r) for r in range(1, 26))))
    t.write(alt_x)
    until = time.monotonic() + 0.5
    while time.monotonic() < until and not os.path.exists(work + "/status"):
        n = len(t.out)
        t.read(0.05)
        if len(t.out) > n:
            last_output = time.monotonic()
    t.trim(1 << 16)
t.wait_exit(timeout=30)
print("ALT X took effect after %.1f s" % (time.monotonic() - began))

status = open(work + "/status").read().strip()
if status != "0":
    fail("seed %d: the program ended with status %s" % (seed, status))
before, after = open(work + "/before").read(), open(work + "/after").read()
if before != after:
    fail("seed %d: terminal modes not restored: %s / %s" % (seed, before.strip(), after.strip()))
out = t.out
if out.rfind(b"\x1b[?1049l") < out.rfind(b"\x1b[?1049h"):
    fail("seed %d: the alternate screen was not left" % seed)
if out.rfind(b"\x1b[?25h") < out.rfind(b"\x1b[?25l"):
    fail("seed %d: the cursor was left hidden" % seed)
if out.rfind(b"\x1b[?1002;1006l") < out.rfind(b"\x1b[?1002;1006h"):
    fail("seed %d: the mouse reports were left on" % seed)
if kitty and out.rfind(b"\x1b[<u") < out.rfind(b"\x1b[>"):
    fail("seed %d: the kitty flags were not popped" % seed)
print("ended with status 0, terminal restored")
