#!/usr/bin/env python3
"""The example served by zem-serve, in a real headless chromium.

The page is refused without its token and opens with it; the canvas shows
the example's start screen, cell for cell as the pixel renderer draws it;
a lone ALT (down, then up) opens the option bar; typing into the form shows
the text, and so does pasting; ALT X ends the program and the page says so. Screenshots go to
--shots. Exits 77 (skipped) when chromium is not installed.
"""
import argparse
import os
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

# (code, key, windowsVirtualKeyCode) of the keys used.
ALT = ("AltLeft", "Alt", 18)
SHIFT = ("ShiftLeft", "Shift", 16)
MOD_ALT, MOD_SHIFT = 1, 8


def letter(c):
    return ("Key" + c.upper(), c, ord(c.upper()))


class Test:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        self.serve = subprocess.Popen(
            [args.serve, "--listen", "127.0.0.1:0", "--", args.example],
            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        self.url = self.serve.stderr.readline().strip()
        if not self.url.startswith("http://"):
            raise RuntimeError("zem-serve printed no address: %r" % self.url)
        self.base = self.url.split("?")[0]
        self.browser = cdp.Browser(args.chromium)

    def check(self, ok, what):
        print(("ok     " if ok else "FAILED ") + what, flush=True)
        if not ok:
            self.failures += 1

    def close(self):
        self.browser.close()
        self.serve.terminate()
        try:
            self.serve.wait(10)
        except subprocess.TimeoutExpired:
            self.serve.kill()

    # ---- The page's screen ---------------------------------------------------------
    def screen(self):
        return self.browser.eval("window.zemScreen()")

    def row(self, s, r):
        return "".join(chr(c & 0xFF) for c in s["cells"][r * 80:(r + 1) * 80])

    def wait_row(self, r, text, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            s = self.screen()
            if self.row(s, r).startswith(text) or text in self.row(s, r):
                return s
            time.sleep(0.05)
        self.check(False, "row %d shows %r (it shows %r)" % (r, text, self.row(self.screen(), r)))
        return None

    # ---- Keys ------------------------------------------------------------------------
    def down(self, k, text=None, modifiers=0):
        self.browser.key("keyDown", k[0], k[1], k[2], text=text, modifiers=modifiers,
                         location=1 if k[0].endswith("Left") else 0)

    def up(self, k, modifiers=0):
        self.browser.key("keyUp", k[0], k[1], k[2], modifiers=modifiers,
                         location=1 if k[0].endswith("Left") else 0)

    def type(self, text):
        for c in text:
            if c.isupper():
                self.down(SHIFT, modifiers=MOD_SHIFT)
                k = letter(c.lower())
                k = (k[0], c, k[2])
                self.down(k, text=c, modifiers=MOD_SHIFT)
                self.up(k, modifiers=MOD_SHIFT)
                self.up(SHIFT)
            else:
                k = letter(c)
                self.down(k, text=c)
                self.up(k)
            time.sleep(0.03)

    # ---- Pixels ----------------------------------------------------------------------
    def check_pixels(self, timeout=20):
        """Chosen cells of the canvas against the pixel renderer's drawing of
        the page's screen, once the page has drawn it (a busy machine draws
        late)."""
        deadline = time.time() + timeout
        while True:
            bad = self.pixels_differ(self.screen())
            if not bad or time.time() > deadline:
                break
            time.sleep(0.1)
        self.check(not bad, "chosen cells are drawn as the renderer draws them%s" %
                   ("" if not bad else ": first difference %r" % (bad[0],)))

    def pixels_differ(self, s):
        data = bytes(b for c in s["cells"] for b in (c & 0xFF, c >> 8)) + bytes([25, 0])
        ref = subprocess.run([self.args.pixels], input=data, stdout=subprocess.PIPE,
                             check=True).stdout
        chosen = [(0, 2), (0, 71), (1, 0), (1, 40), (1, 79), (3, 3), (8, 8), (8, 30),
                  (12, 19), (23, 0), (24, 0), (24, 60)]
        cursor = s["row"] * 80 + s["col"]
        bad = []
        for r, c in chosen:
            i = r * 80 + c
            if i == cursor or s["cells"][i] & 0x8000:
                continue  # blinking: its phase is the page's clock's
            got = self.browser.eval(
                "Array.from(document.getElementById('screen').getContext('2d')"
                ".getImageData(%d, %d, 9, 16).data)" % (c * 9, r * 16))
            for y in range(16):
                for x in range(9):
                    o = ((r * 16 + y) * 720 + c * 9 + x) * 3
                    want = tuple(ref[o:o + 3])
                    have = tuple(got[(y * 9 + x) * 4:(y * 9 + x) * 4 + 3])
                    if want != have:
                        bad.append((r, c, x, y, want, have))
        return bad

    # ---- The test --------------------------------------------------------------------
    def run(self):
        b = self.browser
        # Without the token: refused, by the server and in the browser.
        try:
            urllib.request.urlopen(self.base)
            code = 200
        except urllib.error.HTTPError as e:
            code = e.code
        self.check(code == 403, "the page without its token is refused (HTTP %d)" % code)
        b.open(self.base + "?token=0000")
        text = b.wait_for("document.readyState === 'complete' && document.body && "
                          "document.body.innerText")
        self.check("token" in text and not b.eval("typeof window.zemScreen === 'function'"),
                   "the browser gets no page without the token")

        # With it: the example's start screen.
        b.open(self.url)
        b.wait_for("typeof window.zemScreen === 'function'")
        s = self.wait_row(24, "Update customer file")
        if s is None:
            return
        s = self.wait_row(8, "Enter name:")
        if s is None:
            return
        self.check(self.row(s, 0).startswith("  Update  Other"), "the option bar is on row 1")
        self.check((s["row"], s["col"]) == (8, 21), "the cursor is in the name field (%d, %d)" %
                   (s["row"], s["col"]))
        self.check_pixels()
        b.screenshot(os.path.join(self.args.shots, "example_start.png"))

        # A lone ALT opens the option bar.
        self.down(ALT, modifiers=MOD_ALT)
        time.sleep(0.1)
        self.up(ALT)
        if self.wait_row(24, "Select:"):
            self.check(True, "a lone ALT opens the option bar")
            b.screenshot(os.path.join(self.args.shots, "example_bar.png"))
        esc = ("Escape", "Escape", 27)
        self.down(esc)
        self.up(esc)
        self.wait_row(24, "Update customer file")

        # Typing into the form.
        self.type("Smith")
        if self.wait_row(8, "Enter name:  Smith"):
            self.check(True, "typed text shows in the name field")
        # Pasted text is typed, with the Ctrl of Ctrl+V let go.
        self.down(("ControlLeft", "Control", 17), modifiers=2)
        b.eval("(() => { const d = new DataTransfer(); d.setData('text/plain', ' Jr.');"
               " document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: d,"
               " bubbles: true})); })()")
        self.up(("ControlLeft", "Control", 17))
        if self.wait_row(8, "Enter name:  Smith Jr."):
            self.check(True, "pasted text is typed into the field")
        b.screenshot(os.path.join(self.args.shots, "example_typed.png"))

        # ALT X ends the program, and the page says so, the last screen kept.
        self.down(ALT, modifiers=MOD_ALT)
        time.sleep(0.05)
        x = letter("x")
        self.down(x, modifiers=MOD_ALT)
        self.up(x, modifiers=MOD_ALT)
        self.up(ALT)
        try:
            note = b.wait_for("window.zemScreen().note")
        except AssertionError:
            note = ""
        self.check(note.startswith("Session ended"), "ALT X ends the session: %r" % note)
        b.screenshot(os.path.join(self.args.shots, "example_ended.png"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serve", required=True)
    ap.add_argument("--example", required=True)
    ap.add_argument("--pixels", required=True)
    ap.add_argument("--shots", required=True)
    args = ap.parse_args()
    args.chromium = cdp.find_chromium()
    if args.chromium is None:
        print("chromium not found (Debian: chromium; scripts/deps test installs it): "
              "browser test skipped")
        return 77
    # A zem whose console has no serve back end yet says nothing of it.
    probe = subprocess.run([args.example], env=dict(os.environ, ZEM_CONSOLE="serve"),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True, timeout=30, start_new_session=True)
    if "ZEM_SERVE_FD" not in probe.stderr:
        print("the example has no ZEM_CONSOLE=serve back end (it says %r): browser test skipped"
              % probe.stderr.strip())
        return 77
    os.makedirs(args.shots, exist_ok=True)
    t = Test(args)
    try:
        t.run()
    finally:
        t.close()
    print("%d failed" % t.failures if t.failures else "all passed")
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
