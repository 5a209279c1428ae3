#!/usr/bin/python3
"""What a user's network carries: zem-serve beside a browser terminal.

Runs the same program, with the same keys at the same times, on this
machine at the same time, under zem-serve (the served console) and under
peer_terminal.py (xterm.js over Python's pty, the program on zem's terminal
console), both with WebSocket compression (permessage-deflate) on, and
reads each of them two ways:

  client    a WebSocket client of our own (offering permessage-deflate as
            browsers do, and to zem-serve the "zem-deflate" stream as its
            page does) that counts the bytes on its socket after the
            upgrade, inflates the messages and times each key's echo (from
            sending the key until the next message);
  chromium  headless Chromium opening the page, through a proxy that counts
            every byte between the two (the page's load included); keys
            come as the keyboard's, through the DevTools protocol.

For each server: bytes from the server (the page's load apart), processor
time of the server and of the programs it started, their memory at the end
(proportional set size). Prints a table and `name: value` lines.

  wire_bench.py --serve ZEM_SERVE --xterm DIR --showcase PROG --example PROG
                --keys FILE [--seconds S] [--gap MS] [--no-chromium]
                [--only showcase|example] [--texts RUN=SOURCE]... [--no-texts]
"""
import argparse
import atexit
import base64
import os
import re
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "serve"))

# ==== Keys ====================================================================
# name -> (scan code, E0, US character, terminal bytes, DevTools code, key, vk)
KEYS = {
    "Enter": (0x1C, False, 13, b"\r", "Enter", "Enter", 13),
    "Backspace": (0x0E, False, 8, b"\x7f", "Backspace", "Backspace", 8),
    "Tab": (0x0F, False, 9, b"\t", "Tab", "Tab", 9),
    "Esc": (0x01, False, 27, b"\x1b", "Escape", "Escape", 27),
    "F1": (0x3B, False, 0, b"\x1bOP", "F1", "F1", 112),
    "Up": (0x48, True, 0, b"\x1b[A", "ArrowUp", "ArrowUp", 38),
    "Down": (0x50, True, 0, b"\x1b[B", "ArrowDown", "ArrowDown", 40),
    "Left": (0x4B, True, 0, b"\x1b[D", "ArrowLeft", "ArrowLeft", 37),
    "Right": (0x4D, True, 0, b"\x1b[C", "ArrowRight", "ArrowRight", 39),
}
# Printable characters of the US layout: (scan, shifted, DevTools code, vk).
PLAIN = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./ "
SHIFTED = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>? "
SCANS = list(range(0x02, 0x0E)) + list(range(0x10, 0x1C)) + list(range(0x1E, 0x2A)) + \
    [0x2B] + list(range(0x2C, 0x36)) + [0x39]
CODES = ["Digit" + d for d in "1234567890"] + ["Minus", "Equal"] + \
    ["Key" + c.upper() for c in "qwertyuiop"] + ["BracketLeft", "BracketRight"] + \
    ["Key" + c.upper() for c in "asdfghjkl"] + ["Semicolon", "Quote", "Backquote", "Backslash"] + \
    ["Key" + c.upper() for c in "zxcvbnm"] + ["Comma", "Period", "Slash", "Space"]
VKS = [ord(c) for c in "1234567890"] + [189, 187] + [ord(c) for c in "QWERTYUIOP"] + [219, 221] + \
    [ord(c) for c in "ASDFGHJKL"] + [186, 222, 192, 220] + [ord(c) for c in "ZXCVBNM"] + \
    [188, 190, 191, 32]


def char_key(c):
    for table, shifted in ((PLAIN, False), (SHIFTED, True)):
        i = table.find(c)
        if i >= 0:
            return SCANS[i], shifted, CODES[i], VKS[i]
    return None


def read_script(path, gap_ms):
    """The key script (ZEM_KEYS notation) as [(time_s, key)], key a name
    of KEYS or one character; keys it cannot type on both are left out."""
    text = open(path).read()
    events, t = [], 0.0
    for m in re.finditer(r"<wait (\d+)>|<(\w+)>|([^\n<])", text):
        if m.group(1):
            t += int(m.group(1)) / 1000
        elif m.group(2):
            if m.group(2) in KEYS:
                events.append((t, m.group(2)))
                t += gap_ms / 1000
        elif char_key(m.group(3)):
            events.append((t, m.group(3)))
            t += gap_ms / 1000
    return events


def wire_key(k):
    """A key as zem's page sends it: press (with its character) and release."""
    if k in KEYS:
        scan, e0, _, _, _, _, _ = KEYS[k]
        f = 1 if e0 else 0
        return bytes([ord("P"), scan, f, 0, ord("R"), scan, f])
    scan, shifted, _, _ = char_key(k)
    press = bytes([ord("P"), scan, 2, ord(k), ord("R"), scan, 0])
    if shifted:
        return bytes([ord("P"), 0x2A, 0, 0]) + press + bytes([ord("R"), 0x2A, 0])
    return press


def tty_key(k):
    return KEYS[k][3] if k in KEYS else k.encode()


# ==== Processes =================================================================

def tree(pid):
    """pid and its descendants."""
    kids = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                stat = open("/proc/%s/stat" % p).read()
            except OSError:
                continue
            ppid = int(stat[stat.rfind(")") + 2:].split()[1])
            kids.setdefault(ppid, []).append(int(p))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def cpu_s(pid):
    try:
        f = open("/proc/%d/stat" % pid).read()
    except OSError:
        return 0.0
    rest = f[f.rfind(")") + 2:].split()
    return (int(rest[11]) + int(rest[12])) / os.sysconf("SC_CLK_TCK")


def pss_kib(pid):
    try:
        for line in open("/proc/%d/smaps_rollup" % pid):
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


class Server:
    """zem-serve or the peer, started for one run."""

    def __init__(self, kind, argv):
        self.kind = kind
        self.proc = subprocess.Popen(argv, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     text=True, start_new_session=True)
        self.url = self.proc.stderr.readline().strip()
        if not self.url.startswith("http://"):
            raise RuntimeError("%s printed no address: %r" % (argv[0], self.url))
        threading.Thread(target=self.proc.stderr.read, daemon=True).start()
        hostport = self.url.split("/")[2]
        self.host, self.port = hostport.rsplit(":", 1)[0], int(hostport.rsplit(":", 1)[1])
        self.token = self.url.split("token=")[1] if "token=" in self.url else ""
        self.cpu0 = {}

    def ws_path(self):
        # zem-serve's page has the glyphs: it says so, and so does the client.
        return "/ws?token=" + self.token + "&glyphs=0" if self.token else "/ws"

    def start_measure(self):
        self.cpu0 = {p: cpu_s(p) for p in tree(self.proc.pid)}

    def measure(self):
        """(server cpu s, programs cpu s, server KiB, programs KiB)."""
        pids = tree(self.proc.pid)
        progs = [p for p in pids if p != self.proc.pid]
        server_cpu = cpu_s(self.proc.pid) - self.cpu0.get(self.proc.pid, 0)
        prog_cpu = sum(cpu_s(p) - self.cpu0.get(p, 0) for p in progs)
        return server_cpu, prog_cpu, pss_kib(self.proc.pid), sum(pss_kib(p) for p in progs)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()


# ==== zem-serve's packed stream, as its page unpacks it ==============================

class Unpacker:
    """wire::Unpacker's twin (see zem/console/serve/protocol.md), bit for bit."""
    START = b"F1=Help  ALT=Select, ALT X=Exit   Press any key "
    WINDOW, LONGEST = 8192, 4147

    def __init__(self, texts=b""):
        self.win = bytearray(self.WINDOW)
        self.pos, self.state, self.reps = 0, 0, [1, 1, 1, 1]

        def probs(n):
            return [2048] * n
        self.is_end, self.is_match, self.is_rep, self.is_rep0 = (probs(12) for _ in range(4))
        self.is_rep0_long, self.is_rep1, self.is_rep2 = (probs(12) for _ in range(3))
        self.literal = [probs(0x300) for _ in range(8)]
        self.lens = [(probs(2), probs(8), probs(8), probs(256)) for _ in range(2)]  # match, rep
        self.slots = [probs(64) for _ in range(4)]
        self.special = [probs(32) for _ in range(14)]
        self.align = probs(16)
        self.take_in(self.START + texts)

    def take_in(self, data):
        for b in data:
            self.win[self.pos & (self.WINDOW - 1)] = b
            self.pos += 1

    def back(self, d):
        return self.win[(self.pos - d) & (self.WINDOW - 1)]

    def bit(self, a, i):
        v = a[i]
        p, seen = v & 4095, v >> 12
        mid = self.x1 + ((self.x2 - self.x1) >> 12) * p
        if self.x > mid:
            b, self.x1 = 1, mid + 1
        else:
            b, self.x2 = 0, mid
        while (self.x1 ^ self.x2) & 0xFF000000 == 0:
            self.x1 = self.x1 << 8 & 0xFFFFFFFF
            self.x2 = (self.x2 << 8 | 0xFF) & 0xFFFFFFFF
            self.x = (self.x << 8 | self.next()) & 0xFFFFFFFF
        shift = 2 + seen
        p = p - (p >> shift) if b else p + ((4096 - p) >> shift)
        a[i] = min(max(p, 31), 4065) | min(seen + 1, 2) << 12
        return b

    def next(self):
        self.at += 1
        return self.data[self.at - 1] if self.at <= len(self.data) else 0

    def tree(self, a, bits):
        m = 1
        for _ in range(bits):
            m = m << 1 | self.bit(a, m)
        return m - (1 << bits)

    def reverse(self, a, bits):
        m, v = 1, 0
        for k in range(bits):
            b = self.bit(a, m)
            m = m << 1 | b
            v |= b << k
        return v

    def length(self, lm):
        choice, low, mid, high = lm
        if not self.bit(choice, 0):
            return 2 + self.tree(low, 3)
        if not self.bit(choice, 1):
            return 10 + self.tree(mid, 3)
        return 18 + self.tree(high, 8)

    def unpack(self, data):
        """The message, or None for a broken stream."""
        self.data, self.at, self.x1, self.x2, self.x = data, 0, 0, 0xFFFFFFFF, 0
        for _ in range(4):
            self.x = self.x << 8 | self.next()
        out = bytearray()
        reps = self.reps
        while not self.bit(self.is_end, self.state):
            s = self.state
            if not self.bit(self.is_match, s):
                lp, sym = self.literal[self.back(1) >> 5], 1
                if s >= 7:
                    mb = self.back(reps[0])
                    while sym < 0x100:
                        mbit = mb >> 7 & 1
                        mb <<= 1
                        b = self.bit(lp, 0x100 + (mbit << 8) + sym)
                        sym = sym << 1 | b
                        if mbit != b:
                            break
                while sym < 0x100:
                    sym = sym << 1 | self.bit(lp, sym)
                if len(out) >= self.LONGEST:
                    return None
                out.append(sym & 0xFF)
                self.take_in(out[-1:])
                self.state = 0 if s < 4 else s - 3 if s < 10 else s - 6
                continue
            length, lm = 1, self.lens[1]
            if not self.bit(self.is_rep, s):
                lm = self.lens[0]
                self.state = 7 if s < 7 else 10
            elif not self.bit(self.is_rep0, s):
                if self.bit(self.is_rep0_long, s):
                    self.state = 8 if s < 7 else 11
                else:
                    lm = None
                    self.state = 9 if s < 7 else 11
            else:
                if not self.bit(self.is_rep1, s):
                    k = 1
                elif not self.bit(self.is_rep2, s):
                    k = 2
                else:
                    k = 3
                reps.insert(0, reps.pop(k))
                self.state = 8 if s < 7 else 11
            if lm is not None:
                length = self.length(lm)
            if lm is self.lens[0]:
                slot = self.tree(self.slots[min(length - 2, 3)], 6)
                dist = slot
                if slot >= 4:
                    footer = (slot >> 1) - 1
                    dist = (2 | slot & 1) << footer
                    if slot < 14:
                        dist += self.reverse(self.special[slot], footer)
                    else:
                        top = 0
                        for _ in range(footer - 4):
                            top = top << 1 | self.bit([2048], 0)
                        dist += top << 4 | self.reverse(self.align, 4)
                reps.insert(0, dist + 1)
                reps.pop()
            d = reps[0]
            if d > self.pos or d > self.WINDOW or len(out) + length > self.LONGEST:
                return None
            for _ in range(length):
                out.append(self.back(d))
                self.take_in(out[-1:])
        return bytes(out) if out else None


# ==== A WebSocket client that counts its socket's bytes ==============================

class Client:
    def __init__(self, server, binary_keys):
        self.sock = socket.create_connection((server.host, server.port), timeout=10)
        self.binary = binary_keys
        key = base64.b64encode(os.urandom(16)).decode()
        origin = "http://%s:%d" % (server.host, server.port)
        req = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: %s\r\n"
               "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n%s\r\n"
               % (server.ws_path(), server.host, server.port, key, origin,
                  "Sec-WebSocket-Protocol: zem-pack, zem-deflate\r\n" if binary_keys else ""))
        self.sock.sendall(req.encode())
        buf = b""
        while b"\r\n\r\n" not in buf:
            d = self.sock.recv(4096)
            if not d:
                raise RuntimeError("%s closed the upgrade" % server.kind)
            buf += d
        head, self.buf = buf.split(b"\r\n\r\n", 1)
        self.upgrade = len(head) + 4  # the upgrade's answer, not counted in `down`
        self.zem = binary_keys
        self.t0 = time.monotonic()
        self.parts = {}  # where the bytes go: part -> [messages, bytes on the wire]
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("%s refused the upgrade: %r" % (server.kind, head[:80]))
        self.deflate = b"permessage-deflate" in head.lower()
        # zem-serve's own stream, as its page asks for it: every message
        # deflated in one stream, each prefixed with its length.
        self.stream = b"sec-websocket-protocol: zem-deflate" in head.lower()
        # Or its packed stream, as its page asks for it first: the messages
        # are kept as they come and unpacked after the run (unpacking here
        # takes far longer than the page's does, and would count in the
        # key's echo).
        self.pack = b"sec-websocket-protocol: zem-pack" in head.lower()
        self.packed = []  # (message, bytes on the wire, in the first second)
        self.texts = getattr(server, "texts", b"")
        self.deflate = self.deflate or self.stream or self.pack
        self.inflate = zlib.decompressobj(-15)
        if self.stream:  # it starts with zem's own texts, as the page's does
            self.take_in(b"F1=Help  ALT=Select, ALT X=Exit   Press any key ")
        self.down = len(self.buf)  # bytes after the upgrade's answer
        self.up = 0
        self.messages = 0
        self.payload = 0  # message bytes once inflated
        self.last_msg = 0.0
        self.lock = threading.Lock()
        self.closed = False

    def _frames(self):
        """Takes the whole frames in buf; returns the data messages' count."""
        got = 0
        while len(self.buf) >= 2:
            b0, b1 = self.buf[0], self.buf[1]
            n, at = b1 & 0x7F, 2
            if n == 126:
                if len(self.buf) < 4:
                    break
                n, at = int.from_bytes(self.buf[2:4], "big"), 4
            elif n == 127:
                if len(self.buf) < 10:
                    break
                n, at = int.from_bytes(self.buf[2:10], "big"), 10
            if len(self.buf) < at + n:
                break
            payload, self.buf = self.buf[at:at + n], self.buf[at + n:]
            op = b0 & 0x0F
            self.heads = getattr(self, "heads", 0) + at
            if op in (8, 9, 10):
                self._count("control frames", at + n)
            if op == 9:
                self._send(0xA, payload)
            elif op == 8:
                self.closed = True
            elif op in (0, 1, 2):
                if b0 & 0x40 or getattr(self, "compressed", False):
                    self.compressed = not b0 & 0x80
                    payload = self.inflate.decompress(payload + (b"\x00\x00\xff\xff" if b0 & 0x80 else b""))
                elif self.pack:
                    self.packed.append((payload, at + n, time.monotonic() - self.t0 < 1.0))
                    payload = None
                elif self.stream and len(payload) > 1 and not payload[0] & 1:
                    payload = self.inflate.decompress(payload + b"\x00\x00\xff\xff")[2:]
                elif self.stream:
                    # What was typed goes into the stream as a stored block.
                    typed = payload[1:] if payload[:1] == b"C" else \
                        payload if len(payload) == 1 and payload[0] >= 32 and payload != b"B" else b""
                    if typed:
                        self.take_in(typed)
                if payload is not None:
                    self.payload += len(payload)
                    self._count(self._part(payload), at + n)
                if b0 & 0x80:
                    got += 1
        return got

    def take_in(self, data):
        """Bytes into the inflater's window as a stored block, left out."""
        n = len(data)
        self.inflate.decompress(bytes([0, n & 255, n >> 8, ~n & 255, ~n >> 8 & 255]) + data)

    def _count(self, part, n):
        p = self.parts.setdefault(part, [0, 0])
        p[0] += 1
        p[1] += n

    def unpack_all(self):
        """The packed stream's messages, unpacked and counted."""
        u = Unpacker(self.texts)
        for data, n, first in self.packed:
            if len(data) == 1:
                m = data
                if data[0] >= 32 and data != b"B":
                    u.take_in(data)  # what was typed
            else:
                m = u.unpack(data)
                if m is None:
                    self._count("broken", n)
                    continue
            self.payload += len(m)
            self._count(self._part(m, first), n)

    def _part(self, m, first=None):
        """What a message (inflated) is, for the breakdown."""
        if first is None:
            first = time.monotonic() - self.t0 < 1.0  # before the first key
        if not self.zem:
            return "first second" if first else "later"
        if not m:
            return "other"
        frame = len(m) == 1 and m != b"B" or chr(m[0]) in "SEDCc"
        if frame and first:
            return "first second"
        if len(m) == 1:
            return "kept frame again" if m[0] < 32 else "bell" if m == b"B" else "typed character"
        return {"C": "typed character", "c": "rubbed out", "E": "edits", "S": "full screen",
                "G": "glyphs", "K": "secret", "X": "end"}.get(chr(m[0]), "other")

    def _send(self, op, data):
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x80 | op])
        if n < 126:
            head += bytes([0x80 | n])
        else:
            head += bytes([0x80 | 126]) + n.to_bytes(2, "big")
        body = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        with self.lock:
            self.sock.sendall(head + mask + body)
            self.up += len(head) + 4 + n

    def send_key(self, k):
        self._send(2 if self.binary else 1, wire_key(k) if self.binary else tty_key(k))

    def poll(self, timeout):
        """Reads what comes within timeout; returns the messages completed."""
        r, _, _ = select.select([self.sock], [], [], max(0, timeout))
        if not r:
            return 0
        d = self.sock.recv(65536)
        if not d:
            self.closed = True
            return 0
        self.down += len(d)
        self.buf += d
        got = self._frames()
        self.messages += got
        if got:
            self.last_msg = time.monotonic()
        return got


def run_client(server, events, seconds, result):
    c = Client(server, server.kind == "zem-serve")
    server.start_measure()
    start = time.monotonic()
    latencies, i, waiting = [], 0, None
    while time.monotonic() - start < seconds and not c.closed:
        now = time.monotonic() - start
        if waiting is None and i < len(events) and now >= events[i][0]:
            c.send_key(events[i][1])
            waiting = time.monotonic()
            i += 1
        nxt = events[i][0] if i < len(events) and waiting is None else seconds
        got = c.poll(min(nxt - (time.monotonic() - start), 0.05))
        if waiting is not None and got:
            latencies.append((time.monotonic() - waiting) * 1000)
            waiting = None
        elif waiting is not None and time.monotonic() - waiting > 1.0:
            waiting = None  # a key that shows nothing (none of ours should)
    result["measure"] = server.measure()
    c.unpack_all()
    result.update(down=c.down, up=c.up, messages=c.messages, payload=c.payload,
                  deflate=c.deflate, latencies=latencies, keys=i, parts=c.parts,
                  upgrade=c.upgrade, heads=getattr(c, "heads", 0))


# ==== Chromium through a counting proxy ===============================================

class Proxy:
    """Forwards 127.0.0.1:port to the server, counting the bytes each way."""

    def __init__(self, server):
        self.server = server
        self.lsock = socket.socket()
        self.lsock.bind(("127.0.0.1", 0))
        self.lsock.listen(16)
        self.port = self.lsock.getsockname()[1]
        self.page_down = 0  # on connections that never upgraded
        self.ws_down = 0  # after the upgrade's answer
        self.up = 0
        self.lock = threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                a, _ = self.lsock.accept()
            except OSError:
                return
            b = socket.create_connection((self.server.host, self.server.port))
            threading.Thread(target=self.pipe, args=(a, b), daemon=True).start()

    def pipe(self, a, b):
        head, upgraded = b"", False
        socks = [a, b]
        try:
            while True:
                r, _, _ = select.select(socks, [], [])
                for s in r:
                    d = s.recv(65536)
                    if not d:
                        return
                    (b if s is a else a).sendall(d)
                    with self.lock:
                        if s is a:
                            self.up += len(d)
                        elif upgraded:
                            self.ws_down += len(d)
                        else:
                            head += d
                            if b" 101 " in head[:16] and b"\r\n\r\n" in head:
                                upgraded = True
                                self.ws_down += len(head.split(b"\r\n\r\n", 1)[1])
                                self.page_down += len(head.split(b"\r\n\r\n", 1)[0]) + 4
                            elif b" 101 " not in head[:16]:
                                self.page_down += len(d)
                                head = head[:16]
        except OSError:
            return  # reset by either end: the connection is over
        finally:
            a.close()
            b.close()


def cdp_key(browser, k):
    if k in KEYS:
        _, _, ch, _, code, key, vk = KEYS[k]
        text = {"Enter": "\r", "Tab": "\t", "Backspace": "\b", "Esc": "\x1b"}.get(k)
        browser.key("keyDown", code, key, vk, text=text)
        browser.key("keyUp", code, key, vk)
        return
    _, shifted, code, vk = char_key(k)
    mods = 8 if shifted else 0
    if shifted:
        browser.key("keyDown", "ShiftLeft", "Shift", 16, modifiers=mods, location=1)
    browser.key("keyDown", code, k, vk, text=k, modifiers=mods)
    browser.key("keyUp", code, k, vk, modifiers=mods)
    if shifted:
        browser.key("keyUp", "ShiftLeft", "Shift", 16, location=1)


def run_chromium(server, chromium, events, seconds, result):
    import cdp
    proxy = Proxy(server)
    browser = cdp.Browser(chromium)
    try:
        url = "http://127.0.0.1:%d/%s" % (proxy.port, "?token=" + server.token if server.token else "")
        server.start_measure()
        start = time.monotonic()
        browser.open(url)
        browser.wait_for("!!(window.zemScreen || window.peerReady)", timeout=30)
        for t, k in events:
            delay = t - (time.monotonic() - start)
            if delay > 0:
                time.sleep(delay)
            cdp_key(browser, k)
        rest = seconds - (time.monotonic() - start)
        if rest > 0:
            time.sleep(rest)
        result["measure"] = server.measure()
        result.update(page=proxy.page_down, down=proxy.ws_down, up=proxy.up)
    finally:
        browser.close()
        proxy.lsock.close()


# ==== The program's texts ============================================================

TEXTS_DIR = None  # where the texts files are, for the run's length


def program_texts(source, run):
    """What zem-serve --texts takes for a program: the string literals of its
    sources (comma-separated; what it draws: menus, labels, help), each once, in their order,
    at most 4096 bytes; made from the program, never from a session."""
    seen, out = set(), b""
    code = "".join(open(f, encoding="utf-8").read() for f in source.split(","))
    for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', code):
        t = m.group(1).replace('\\"', '"').replace("\\'", "'").replace("\\\\", "\\")
        if len(t) < 4 or "\\" in t or "%" in t or t in seen or t.endswith(".h"):
            continue
        seen.add(t)
        b = t.encode("cp437", "replace") + b" "
        if len(out) + len(b) > 4096:
            break
        out += b
    global TEXTS_DIR
    if TEXTS_DIR is None:
        TEXTS_DIR = tempfile.mkdtemp(prefix="zem-wire-texts-")
        atexit.register(shutil.rmtree, TEXTS_DIR, True)
    path = os.path.join(TEXTS_DIR, run)
    with open(path, "wb") as f:
        f.write(out)
    return path


# ==== The runs ===================================================================

def one_run(name, args, program, events, seconds, results):
    """zem-serve and the peer, each read by the client and by Chromium, all
    four at once."""
    servers, threads = [], []
    for how in ["client"] + ([] if args.no_chromium else ["chromium"]):
        for kind in ("zem-serve", "peer"):
            if kind == "zem-serve":
                argv = [args.serve, "--listen", "127.0.0.1:0", "--idle-minutes", "0"]
                texts = args.texts.get(name)
                argv += (["--texts", texts] if texts else []) + ["--", program]
            else:
                argv = [sys.executable, os.path.join(HERE, "peer_terminal.py"), "--xterm",
                        args.xterm, "--", program]
            s = Server(kind, argv)
            if kind == "zem-serve" and args.texts.get(name):
                s.texts = open(args.texts[name], "rb").read()
            servers.append(s)
            r = results.setdefault((name, how, kind), {})
            if how == "client":
                t = threading.Thread(target=run_client, args=(s, events, seconds, r))
            else:
                t = threading.Thread(target=run_chromium,
                                     args=(s, args.chromium, events, seconds, r))
            threads.append(t)
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for s in servers:
        s.stop()


def report(results, seconds_by_run):
    print("%-10s %-9s %-9s %10s %9s %8s %8s %8s %8s %9s" % (
        "run", "read by", "server", "bytes", "page", "srv cpu", "prog cpu", "srv KiB",
        "prog KiB", "key ms"))
    lines = []
    for (name, how, kind), r in sorted(results.items()):
        if "measure" not in r:
            print("%-10s %-9s %-9s   failed" % (name, how, kind))
            lines.append("wire_failed_%s_%s: 1" % (name, how))
            continue
        scpu, pcpu, skib, pkib = r["measure"]
        lat = statistics.median(r["latencies"]) if r.get("latencies") else float("nan")
        print("%-10s %-9s %-9s %10d %9s %7.2fs %7.2fs %8d %8d %9.2f" % (
            name, how, kind, r["down"], r.get("page", "-"), scpu, pcpu, skib, pkib, lat))
        tag = "%s_%s_%s" % (name, how, "zem" if kind == "zem-serve" else "peer")
        lines += ["wire_bytes_%s: %d" % (tag, r["down"]),
                  "wire_cpu_s_%s: %.3f" % (tag, scpu + pcpu),
                  "wire_server_cpu_s_%s: %.3f" % (tag, scpu),
                  "wire_kib_%s: %d" % (tag, skib + pkib)]
        if "page" in r:
            lines.append("wire_page_bytes_%s: %d" % (tag, r["page"]))
        if r.get("latencies"):
            lines.append("wire_key_median_ms_%s: %.3f" % (tag, lat))
        if how == "client":
            lines.append("wire_deflate_%s: %d" % (tag, 1 if r["deflate"] else 0))
            lines.append("wire_messages_%s: %d" % (tag, r["messages"]))
            lines.append("wire_inflated_bytes_%s: %d" % (tag, r["payload"]))
    # Where the bytes go, as the client read them: each message by what it
    # is (the frame heads included; the frames of the first second, before
    # any key, apart), and the WebSocket frames' heads alone.
    for (name, how, kind), r in sorted(results.items()):
        if how != "client" or "parts" not in r:
            continue
        tag = "%s_%s" % (name, "zem" if kind == "zem-serve" else "peer")
        print("%s, %s: the upgrade's answer %d B (not counted), frame heads %d of %d B" % (
            name, kind, r["upgrade"], r["heads"], r["down"]))
        lines.append("wire_heads_%s: %d" % (tag, r["heads"]))
        for part, (count, n) in sorted(r["parts"].items(), key=lambda p: -p[1][1]):
            print("  %-18s %5d messages %7d B" % (part, count, n))
            lines.append("wire_part_%s_%s: %d" % (tag, part.replace(" ", "_"), n))
    met = True
    for name in seconds_by_run:
        for how in ("client", "chromium"):
            z, p = results.get((name, how, "zem-serve")), results.get((name, how, "peer"))
            if not z or not p or "measure" not in z or "measure" not in p:
                continue
            ratio = z["down"] / max(1, p["down"])
            cpu = (z["measure"][0] + z["measure"][1]) / max(1e-9, p["measure"][0] + p["measure"][1])
            mem = (z["measure"][2] + z["measure"][3]) / max(1, p["measure"][2] + p["measure"][3])
            lines += ["wire_ratio_bytes_%s_%s: %.2f" % (name, how, ratio),
                      "wire_ratio_cpu_%s_%s: %.2f" % (name, how, cpu),
                      "wire_ratio_memory_%s_%s: %.2f" % (name, how, mem)]
            if how == "chromium":
                lines.append("wire_ratio_page_%s: %.2f" % (name, z["page"] / max(1, p["page"])))
                met = met and ratio <= 0.5 and cpu < 1 and mem < 1 and z["page"] <= p["page"]
            if z.get("latencies") and p.get("latencies"):
                lat = statistics.median(z["latencies"]) / statistics.median(p["latencies"])
                lines.append("wire_ratio_key_median_%s: %.2f" % (name, lat))
                met = met and lat < 1
    print("\n".join(lines))
    print("wire_targets_met: %d" % (1 if met else 0))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serve", required=True)
    ap.add_argument("--xterm", required=True)
    ap.add_argument("--showcase", required=True)
    ap.add_argument("--example", required=True)
    ap.add_argument("--keys", required=True)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--gap", type=int, default=130)
    ap.add_argument("--no-chromium", action="store_true")
    ap.add_argument("--only", choices=["showcase", "example"], help="one of the two runs")
    ap.add_argument("--texts", action="append", default=[], metavar="RUN=SOURCE",
                    help="the run's program texts for zem-serve --texts, from the string "
                    "literals of its source (repeatable)")
    ap.add_argument("--no-texts", action="store_true", help="zem-serve without --texts")
    args = ap.parse_args()
    texts = {}
    # By default each program's own source, as its site would make them.
    if not args.texts and not args.no_texts:
        args.texts = ["example=" + os.path.join(HERE, "..", "example", "example.cpp"),
                      "showcase=" + ",".join(os.path.join(HERE, "..", "showcase", f) for f in
                                             ("slides.cpp", "form.cpp", "setup.cpp", "main.cpp"))]
    for spec in args.texts:
        run, _, source = spec.partition("=")
        texts[run] = program_texts(source, run)
    args.texts = texts
    args.chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not args.chromium:
        args.no_chromium = True
    events = read_script(args.keys, args.gap)
    # The example is typed at after its start screen has come (a second).
    events = [(t + 1.0, k) for t, k in events]
    example_s = max(args.seconds, events[-1][0] + 2) if args.seconds >= 60 else args.seconds
    events = [e for e in events if e[0] < example_s - 0.5]
    results = {}
    runs = {"showcase": args.seconds, "example": example_s}
    if args.only:
        runs = {args.only: runs[args.only]}
    print("the showcase for %.0f s; the example typed %d keys (%s, one every %d ms and its "
          "pauses) over %.0f s" % (args.seconds, len(events), os.path.basename(args.keys),
                                   args.gap, example_s))
    if "showcase" in runs:
        one_run("showcase", args, args.showcase, [], args.seconds, results)
    if "example" in runs:
        one_run("example", args, args.example, events, example_s, results)
    report(results, runs)


if __name__ == "__main__":
    main()
