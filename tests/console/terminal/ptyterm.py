"""A program on a pseudo-terminal, for the terminal console's end-to-end
tests: a screen that follows just enough of what the console sends, the
program's output kept whole, and helpers to wait for it."""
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


class Screen:
    """Just enough of a terminal for what the console sends: cursor moves,
    erasing, shifting a row's cells, text; colours and modes are ignored."""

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
                    while j < len(text) and not ("@" <= text[j] <= "~") and text[j] != "\x1b":
                        j += 1
                    if j >= len(text):
                        break
                    if text[j] == "\x1b":  # cut short (a signal): the next one begins
                        i = j
                        continue
                    self.csi(text[i + 1:j], text[j])
                    i = j + 1
                elif i < len(text) and text[i] in "()":
                    i += 2  # a character set chosen: drawn as text here
                else:
                    i += 1
            elif ch == "\r":
                self.c = 0
            elif ch == "\b":
                self.c = max(self.c - 1, 0)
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
        elif final == "@":  # ICH: the rest of the row moves right
            row = self.cells[self.r]
            row[self.c:self.c] = [" "] * (a or 1)
            del row[self.cols:]
        elif final == "P":  # DCH: the rest of the row moves left
            row = self.cells[self.r]
            del row[self.c:self.c + (a or 1)]
            row.extend([" "] * (self.cols - len(row)))
        elif final == "J" and a == 2:
            self.cells = [[" "] * self.cols for _ in range(self.rows)]

    def row(self, r):
        return "".join(self.cells[r - 1])


# A terminal with synchronized output (every frame between CSI ?2026h and
# CSI ?2026l, so frames can be counted) and a steady block cursor, as
# xterm answers: device attributes, the mode query, the cursor style.
XTERM = {"TERM": "xterm-256color"}
XTERM_ANSWERS = [
    (b"\x1b[c", b"\x1b[?62;22c"),
    (b"\x1b[?2026$p", b"\x1b[?2026;2$y"),
    (b"\x1bP$q q\x1b\\", b"\x1bP1$r2 q\x1b\\"),
]
FRAME = b"\x1b[?2026h"
FRAME_END = b"\x1b[?2026l"


class Pty:
    """`argv` on a terminal of its own, 80 x 25, with the extra environment
    `env`; `answers` are (query, reply) pairs the terminal answers by
    itself whenever the program sends the query."""

    def __init__(self, argv, env=None, answers=()):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            for name in ("ZEM_HEADLESS", "ZEM_CONSOLE", "TMUX", "COLORTERM", "NO_COLOR"):
                os.environ.pop(name, None)
            os.environ["LC_ALL"] = "C.UTF-8"  # the same on every machine, unless `env` says
            os.environ.setdefault("TERM", "xterm-256color")
            # Python ignores these; a shell's programs start with neither ignored.
            for sig in (signal.SIGPIPE, signal.SIGXFSZ):
                signal.signal(sig, signal.SIG_DFL)
            os.environ.update(env or {})
            try:
                os.execv(argv[0], argv)
            finally:
                os._exit(127)
        atexit.register(self.kill)  # a failed check leaves no program behind
        os.set_blocking(self.fd, False)
        self.answers = list(answers)
        self.answered = 0  # output before this has been searched for queries
        self.out = b""
        self.mark = 0  # expect() looks at output from here on
        self.screen = Screen()
        self.watch = None  # (row, text) that shows() waits for
        self.watch_hit = False

    def read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return True
        except OSError:
            return False
        self.out += data
        # Frame by frame: a screen that lasted one frame is seen by shows()
        # however late this read came.
        at = 0
        while at < len(data):
            end = data.find(FRAME_END, at)
            end = len(data) if end < 0 else end + len(FRAME_END)
            self.screen.feed(data[at:end])
            at = end
            if self.watch and self.watch[1] in self.screen.row(self.watch[0]):
                self.watch_hit = True
        self.answer()
        return bool(data)

    def answer(self):
        if not self.answers:
            return
        longest = max(len(q) for q, _ in self.answers)
        start = max(self.answered - longest + 1, 0)
        replies = []
        for q, reply in self.answers:
            at = self.out.find(q, start)
            while at >= 0:
                if at + len(q) > self.answered:
                    replies.append((at, reply))
                at = self.out.find(q, at + 1)
        self.answered = len(self.out)
        for _, reply in sorted(replies):
            self.write(reply)

    def trim(self, keep):
        """Forgets all output but the last `keep` bytes (long runs)."""
        drop = len(self.out) - keep
        if drop <= 0:
            return
        self.out = self.out[drop:]
        self.answered = max(self.answered - drop, 0)
        self.mark = max(self.mark - drop, 0)

    def frames(self, since=0):
        """Frames begun in the output from byte `since` on."""
        return self.out.count(FRAME, since)

    def quiet(self, seconds, timeout=30.0):
        """Reads until nothing has come for `seconds`."""
        end = time.monotonic() + timeout
        while self.read(seconds):
            if time.monotonic() > end:
                fail("the program never went quiet")

    def cpu_seconds(self, pid=None):
        """Processor time the program (or process `pid`) has used, user and
        system."""
        with open("/proc/%d/stat" % (pid or self.pid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def resize(self, rows, cols):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.kill(self.pid, signal.SIGWINCH)

    def write(self, data, timeout=30.0):
        """Writes all of `data`, reading the output meanwhile (a program
        that cannot write does not read either)."""
        end = time.monotonic() + timeout
        while data:
            _, w, _ = select.select([], [self.fd], [], 0.01)
            if w:
                try:
                    data = data[os.write(self.fd, data):]
                except BlockingIOError:
                    pass
            self.read(0)
            if data and time.monotonic() > end:
                return False
        return True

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
        """Waits until row `row` shows `text`, now or in any frame read from
        here on."""
        end = time.monotonic() + timeout
        self.watch, self.watch_hit = (row, text), text in self.screen.row(row)
        while not self.watch_hit:
            left = end - time.monotonic()
            if left <= 0:
                self.watch = None
                fail("row %d never showed %r: %r" % (row, text, self.screen.row(row)))
            self.read(min(left, 0.1))
        self.watch = None

    def kill(self):
        if self.pid is None:
            return
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass

    def send(self, data, timeout=30.0):
        self.mark = len(self.out)
        if not self.write(data, timeout):
            fail("the program stopped reading its terminal")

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


KITTY = {"TERM": "xterm-kitty", "COLORTERM": "truecolor"}


def start_kitty(argv, shown):
    """`argv` on a pretend kitty (Debian's 0.26.5): it answers the start-up
    queries as that kitty does and takes the flags pushed; returns once the
    output shows `shown`."""
    t = Pty(argv, KITTY)
    t.expect(b"\x1b[c")
    t.send(b"\x1b[?0u\x1b[?2026;2$y\x1b[?1036;0$y\x1b[?62;c")
    t.expect(b"\x1b[>27u")  # the flags pushed...
    t.expect(b"\x1b[c")     # ...and asked back
    t.send(b"\x1b[?27u\x1b[?62;c")
    t.expect(shown)
    return t
