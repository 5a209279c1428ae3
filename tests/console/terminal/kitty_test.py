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
import atexit
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

DEMO = sys.argv[1]


class Screen:
    """Just enough of a terminal for what the console sends: cursor moves,
    erasing, text; colours and modes are ignored."""

    def __init__(self, rows=25, cols=80):
        self.rows, self.cols = rows, cols
        self.cells = [[" "] * cols for _ in range(rows)]
        self.r = self.c = 0
        self.pending = b""

    def feed(self, data):
        data = self.pending + data
        text = data.decode("utf-8", errors="ignore") if data else ""
        # Keep an unfinished escape sequence or UTF-8 character for later.
        cut = len(data)
        esc = data.rfind(b"\x1b")
        if esc >= 0 and not any(0x40 <= b <= 0x7E for b in data[esc + 2:]) and data[esc + 1:esc + 2] in (b"[", b""):
            cut = esc
        self.pending = data[cut:]
        text = data[:cut].decode("utf-8", errors="ignore")
        i = 0
        while i < len(text):
            ch = text[i]
            i += 1
            if ch == "\x1b":
                if i < len(text) and text[i] == "[":
                    j = i + 1
                    while j < len(text) and not ("@" <= text[j] <= "~"):
                        j += 1
                    if j >= len(text):
                        break
                    self.csi(text[i + 1:j], text[j])
                    i = j + 1
                else:
                    i += 1
            elif ch == "\r":
                self.c = 0
            elif ch == "\n":
                self.r = min(self.r + 1, self.rows - 1)
            elif ch >= " ":
                self.cells[self.r][self.c] = ch
                self.c = min(self.c + 1, self.cols - 1)

    def csi(self, params, final):
        if params[:1] in ("?", ">", "<", "=") or " " in params or "$" in params:
            return
        n = [int(x) if x else 0 for x in params.split(";")] if params else []
        a = n[0] if n else 0
        if final == "H":
            self.r = (a or 1) - 1
            self.c = (n[1] if len(n) > 1 and n[1] else 1) - 1
        elif final == "C":
            self.c = min(self.c + (a or 1), self.cols - 1)
        elif final == "D":
            self.c = max(self.c - (a or 1), 0)
        elif final == "A":
            self.r = max(self.r - (a or 1), 0)
        elif final == "B":
            self.r = min(self.r + (a or 1), self.rows - 1)
        elif final == "G":
            self.c = (a or 1) - 1
        elif final == "d":
            self.r = (a or 1) - 1
        elif final == "X":
            for k in range(a or 1):
                if self.c + k < self.cols:
                    self.cells[self.r][self.c + k] = " "
        elif final == "J" and a == 2:
            self.cells = [[" "] * self.cols for _ in range(self.rows)]

    def row(self, r):
        return "".join(self.cells[r - 1])


class Pty:
    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.environ["TERM"] = "xterm-kitty"
            os.environ["COLORTERM"] = "truecolor"
            os.execv(DEMO, [DEMO])
        atexit.register(self.kill)  # a failed check leaves no program behind
        self.out = b""
        self.mark = 0  # expect() looks at output from here on
        self.screen = Screen()

    def read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.out += data
        self.screen.feed(data)
        return bool(data)

    def expect(self, what, timeout=30.0):
        end = time.monotonic() + timeout
        while what not in self.out[self.mark:]:
            left = end - time.monotonic()
            if left <= 0 or not self.read(left):
                if what in self.out[self.mark:]:
                    break
                fail("never saw %r; last output %r" % (what, self.out[-300:]))
        self.mark = self.out.index(what, self.mark) + len(what)

    def shows(self, row, text, timeout=30.0):
        end = time.monotonic() + timeout
        while text not in self.screen.row(row):
            left = end - time.monotonic()
            if left <= 0:
                fail("row %d never showed %r: %r" % (row, text, self.screen.row(row)))
            self.read(min(left, 0.1))

    def kill(self):
        if self.pid is None:
            return
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass

    def send(self, data):
        self.mark = len(self.out)
        os.write(self.fd, data)

    def wait_exit(self, timeout=30.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            while self.read(0):  # what it wrote last
                pass
            if pid:
                self.pid = None  # reaped: nothing left to kill
                return status
            time.sleep(0.02)  # (an ended terminal reads at once: no waiting there)
        fail("the program did not end")


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def start():
    t = Pty()
    # Start-up: kitty answers the flags query, the mode queries and DA1.
    t.expect(b"\x1b[c")
    t.send(b"\x1b[?0u\x1b[?2026;2$y\x1b[?1036;0$y\x1b[?62;c")
    t.expect(b"\x1b[>27u")  # the flags pushed...
    t.expect(b"\x1b[c")     # ...and asked back
    t.send(b"\x1b[?27u\x1b[?62;c")
    t.expect(b"ttydemo")
    return t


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
