#!/usr/bin/env python3
"""The PC keyboard of the browser page, in a real headless chromium.

ttydemo, served by zem-serve, shows the BIOS word of every key it reads:
the keypad gives the PC/AT BIOS's words (keypad * is 372Ah); ALT held over
keypad 1, 9, 7 types C5h when it is let go; Print Screen
downloads the screen as zem-YYYYMMDD-HHMMSS.png (the canvas: the renderer's
pixels) and .txt (the screen's text), and the program never sees the key;
a paste of 10,000 characters is read whole; a fatal error's screen, which
goes with the page, reaches the standard error too. The example, served
too: ALT down, then the page loses the focus: no lone ALT, the option bar
stays shut and the keys go on to the form. Exits 77 (skipped) when chromium is not installed.
"""
import argparse
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

MOD_CTRL = 2
# (code, key, windowsVirtualKeyCode, location) of the keys used.
KP_STAR = ("NumpadMultiply", "*", 106, 3)
KP_SLASH = ("NumpadDivide", "/", 111, 3)
KP_MINUS = ("NumpadSubtract", "-", 109, 3)
KP_ENTER = ("NumpadEnter", "Enter", 13, 3)
CTRL = ("ControlLeft", "Control", 17, 1)
ALT = ("AltLeft", "Alt", 18, 1)
MOD_ALT = 1
KP_DIGITS = {d: ("Numpad%d" % d, str(d), 96 + d, 3) for d in range(10)}
PRINT = ("PrintScreen", "PrintScreen", 44, 0)
KEY_E = ("KeyE", "e", 69, 0)
PASTED = 10000  # characters of the long paste


def read_png(path):
    """The RGBA pixels of an 8-bit RGB or RGBA PNG file, and its size."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "only 8-bit RGB and RGBA are read"
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, out, prev = zlib.decompress(idat), bytearray(), bytearray(w * bpp)
    stride = w * bpp
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        for x in range(w):
            out += line[x * bpp:x * bpp + 3] + b"\xff"
        prev = line
    return w, h, bytes(out)


class Test:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        self.downloads = tempfile.mkdtemp(prefix="zem-page-downloads-")
        self.serve, self.url = self.start(args.ttydemo)
        self.serve_example, self.example_url = self.start(args.example)
        self.browser = cdp.Browser(args.chromium)

    def start(self, program):
        serve = subprocess.Popen([self.args.serve, "--listen", "127.0.0.1:0", "--", program],
                                 stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        url = serve.stderr.readline().strip()
        if not url.startswith("http://"):
            raise RuntimeError("zem-serve printed no address: %r" % url)
        return serve, url

    def check(self, ok, what):
        print(("ok     " if ok else "FAILED ") + what, flush=True)
        if not ok:
            self.failures += 1

    def close(self):
        self.browser.close()
        for serve in (self.serve, self.serve_example):
            serve.terminate()
            try:
                serve.wait(10)
            except subprocess.TimeoutExpired:
                serve.kill()
        shutil.rmtree(self.downloads, ignore_errors=True)

    def row(self, r):
        s = self.browser.eval("window.zemScreen()")
        return "".join(chr(c & 0xFF) for c in s["cells"][r * 80:(r + 1) * 80])

    def wait_row(self, r, text, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.row(r):
                return True
            time.sleep(0.05)
        return False

    def key(self, kind, k, modifiers=0, text=None):
        self.browser.key(kind, k[0], k[1], k[2], modifiers=modifiers, location=k[3], text=text)

    def tap(self, k, modifiers=0, text=None):
        self.key("keyDown", k, modifiers, text)
        self.key("keyUp", k, modifiers)

    def run(self):
        b = self.browser
        b.open(self.url)
        b.wait_for("typeof window.zemScreen === 'function'")
        if not self.wait_row(3, "Last key:"):
            self.check(False, "ttydemo's screen shows")
            return
        # The keypad: the BIOS word ttydemo read is on row 5.
        cases = [("keypad *", KP_STAR, 0, "*", "372A"),
                 ("keypad /", KP_SLASH, 0, "/", "352F"),
                 ("keypad Enter", KP_ENTER, 0, "\r", "1C0D"),
                 ("Ctrl+keypad -", KP_MINUS, MOD_CTRL, None, "8E00")]
        for name, k, mods, text, word in cases:
            if mods:
                self.key("keyDown", CTRL, MOD_CTRL)
            self.tap(k, mods, text)
            if mods:
                self.key("keyUp", CTRL)
            self.check(self.wait_row(4, "  " + word), "%s gives %s (row 5: %r)" %
                       (name, word, self.row(4).strip()))

        # ALT and keypad 1, 9, 7: 197 when ALT goes up, nothing before.
        self.key("keyDown", ALT, MOD_ALT)
        for d in (1, 9, 7):
            self.tap(KP_DIGITS[d], MOD_ALT)
        self.key("keyUp", ALT)
        self.check(self.wait_row(4, "  00C5"), "ALT with keypad 1, 9, 7 types C5h (row 5: %r)" %
                   self.row(4).strip())

        # Print Screen: two downloads, and no key for the program.
        b.call("Browser.setDownloadBehavior", session=False, behavior="allow",
               downloadPath=self.downloads)
        # (Once the screen is still: Ctrl let go shows in the flags.)
        self.check(self.wait_row(5, "flags:  0000 0000 "), "no shift key is held (%r)" %
                   self.row(5).strip())
        keys_read = self.row(6)
        self.tap(PRINT)
        deadline = time.time() + 20
        pngs = txts = []
        while time.time() < deadline:
            pngs = glob.glob(os.path.join(self.downloads, "*.png"))
            txts = glob.glob(os.path.join(self.downloads, "*.txt"))
            if pngs and txts:
                break
            time.sleep(0.1)
        self.check(len(pngs) == 1 and len(txts) == 1,
                   "Print Screen downloads a picture and a text: %r" %
                   os.listdir(self.downloads))
        if not (pngs and txts):
            return
        name = os.path.basename(pngs[0])[:-4]
        self.check(re.fullmatch(r"zem-\d{8}-\d{6}", name) is not None and
                   os.path.basename(txts[0]) == name + ".txt",
                   "the files are named by the time: %s.png, .txt" % name)
        s = b.eval("window.zemScreen()")
        want = "".join(bytes([c & 0xFF]).decode("cp437") for c in s["cells"])
        text = open(txts[0], encoding="utf-8").read()
        lines = text.split("\n")
        self.check(len(lines) == 26 and lines[25] == "" and all(len(x) == 80 for x in lines[:25])
                   and lines[3] == want[240:320],
                   "the text is the screen, one line a row (row 4: %r)" % lines[3:4])
        w, h, rgba = read_png(pngs[0])
        canvas = bytes(b.eval("Array.from(document.getElementById('screen').getContext('2d')"
                              ".getImageData(0, 0, 720, 400).data)"))
        # Outside the blinking cell and the cursor (their phase is the page's
        # clock's), the picture is the canvas.
        same = (w, h) == (720, 400)
        cursor = s["row"] * 80 + s["col"]
        for i in range(2000) if same else []:
            if i == cursor or s["cells"][i] & 0x8000:
                continue
            r, c = divmod(i, 80)
            for y in range(16):
                o = ((r * 16 + y) * 720 + c * 9) * 4
                if rgba[o:o + 36] != canvas[o:o + 36]:
                    same = False
                    break
        self.check(same, "the picture is the canvas, 720x400 (%dx%d)" % (w, h))
        # The next key read is counted as the one after those before it.
        count = int(keys_read.split(":")[1].split()[0])
        self.tap(KP_SLASH, 0, "/")
        self.check(self.wait_row(6, "read:%9d" % (count + 1)),
                   "the program never sees Print Screen (%r, before %r)" %
                   (self.row(6).strip(), keys_read.strip()))

        # 10,000 characters pasted at once reach the program whole (none
        # of them a key ttydemo acts on).
        count = int(self.row(6).split(":")[1].split()[0])
        text = "".join("bcdfghijklmnopqrstuvwxyz0123456789"[i % 34] for i in range(PASTED))
        b.eval("(() => { const d = new DataTransfer(); d.setData('text/plain', %s);"
               " document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: d,"
               " bubbles: true})); })()" % json.dumps(text))
        self.check(self.wait_row(6, "read:%9d" % (count + PASTED), timeout=120),
                   "a paste of %d characters is read whole (%r, before %d)" %
                   (PASTED, self.row(6).strip(), count))

        # 'e': ttydemo's fatal error. Its screen goes to zem-serve's standard
        # error, which the program shares.
        self.tap(KEY_E, 0, "e")
        try:
            note = b.wait_for("window.zemScreen().note")
        except AssertionError:
            note = ""
        self.check(note.startswith("Session ended"), "the fatal error ends the session: %r" % note)
        self.serve.terminate()
        said = self.serve.communicate(timeout=20)[1]
        found = "error --> demo error" in said
        self.check(found, "the fatal error's screen is on the standard error" +
                   ("" if found else ": %r" % said[-300:]))

        # The example: ALT goes down, then the page loses the focus (at
        # once, as Alt+Tab does), then ALT comes up elsewhere.
        b.open(self.example_url)
        b.wait_for("typeof window.zemScreen === 'function'")
        if not self.wait_row(24, "Update customer file"):
            self.check(False, "the example's form shows")
            return
        b.eval("window.dispatchEvent(new KeyboardEvent('keydown', {code: 'AltLeft', key: 'Alt',"
               " altKey: true, location: 1})); window.dispatchEvent(new Event('blur'))")
        self.key("keyUp", ALT)
        self.tap(("KeyS", "S", 83, 0), 0, "S")
        self.check(self.wait_row(8, "Enter name:  S"),
                   "after the focus went with ALT held, keys go to the form (row 9: %r)" %
                   self.row(8).strip())
        self.check("Update customer file" in self.row(24),
                   "the option bar stayed shut (row 25: %r)" % self.row(24).strip())

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serve", required=True)
    ap.add_argument("--ttydemo", required=True)
    ap.add_argument("--example", required=True)
    args = ap.parse_args()
    if not cdp.chromium_or_skip(args):
        return 77
    return cdp.run_test(Test(args))


if __name__ == "__main__":
    sys.exit(main())
