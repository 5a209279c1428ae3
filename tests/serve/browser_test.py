#!/usr/bin/env python3
"""The example served by zem-serve, in a real headless chromium.

The page is refused without its token and opens with it; while the
program starts it says so and keeps the keys typed; the canvas shows the
example's start screen (packed, from a stream that starts with some of its
texts), cell for cell as the pixel renderer draws it; the
tab is titled with the program's name; the page's text holds the rows and
reads out what changed; a lone ALT (down, then up) opens the option bar;
typing into the form shows the text, and so does pasting; below 1x no thin
row of a glyph is lost; ALT X ends the program and the page says so, and
Enter starts a new session. A reload gets the same program and screen
back, a second page with the session takes it over (the first says so), a
closed page's program is gone after the grace period. On a phone (390x844
at device scale 3, touch) the screen fills the width, the device's
keyboard types, a lost connection is made again with the session kept, and
the on-screen ALT opens the bar. Screenshots go to --shots. Exits 77 (skipped) when
chromium is not installed.
"""
import argparse
import json
import math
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
        # Some of the example's own texts, which the page's stream starts with.
        texts = os.path.join(args.shots, "texts")
        with open(texts, "w") as f:
            f.write("Update customer file  Enter name:  street:  city:  F1 is reserved for help.")
        self.serve = subprocess.Popen(
            [args.serve, "--listen", "127.0.0.1:0", "--resume-minutes", str(GRACE_S / 60),
             "--texts", texts, "--", args.example],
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

    def serve_token(self):
        return self.url.split("token=")[1]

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

    def programs(self):
        """The process ids of the programs zem-serve runs."""
        path = "/proc/%d/task/%d/children" % (self.serve.pid, self.serve.pid)
        with open(path) as f:
            return sorted(int(p) for p in f.read().split())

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

    # ---- Scaling ---------------------------------------------------------------------
    def check_rows_kept(self, s, width, height):
        """In a window smaller than the screen, every thin line of ink in the glyphs of
        rows 1 and 25 still shows: a row of pixels that has ink where the rows above and
        below have none is found again, however faintly, where it lands."""
        b = self.browser
        b.metrics(width, height)
        b.wait_for("document.getElementById('screen').getBoundingClientRect().width < 720")
        time.sleep(0.3)
        x0, y0, w, h = b.eval("(() => { const r = document.getElementById('screen')"
                              ".getBoundingClientRect(); return [r.x, r.y, r.width, r.height];"
                              " })()")
        sc = w / 720
        ref = self.reference(s)
        lost = []
        checked = 0
        for r in (0, 24):
            top = int(y0 + r * 16 * sc)
            band = int(16 * sc) + 3
            got = b.pixels(int(x0), top, int(w), band)
            gw = int(w)
            for y in range(r * 16 + 1, r * 16 + 15):
                for x in range(1, 719):
                    ink = ref[(y * 720 + x) * 3:(y * 720 + x) * 3 + 3]
                    paper = ref[((y - 1) * 720 + x) * 3:((y - 1) * 720 + x) * 3 + 3]
                    if ink == paper or any(
                            ref[((y + dy) * 720 + x + dx) * 3:((y + dy) * 720 + x + dx) * 3 + 3]
                            != paper for dy in (-1, 1) for dx in (-1, 0, 1)):
                        continue
                    checked += 1
                    want = sum(abs(i - p) for i, p in zip(ink, paper)) / 8
                    found = False
                    # The pixels the source pixel covers once scaled.
                    for yy in range(math.floor(y0 + y * sc) - top,
                                    math.ceil(y0 + (y + 1) * sc) - top):
                        for xx in range(math.floor(x * sc), math.ceil((x + 1) * sc)):
                            if 0 <= yy < band and 0 <= xx < gw:
                                o = (yy * gw + xx) * 3
                                if sum(abs(g - p) for g, p in zip(got[o:o + 3], paper)) >= want:
                                    found = True
                    if not found:
                        lost.append((r, x, y))
        self.check(checked > 50 and not lost,
                   "at %dx%d every thin row of a glyph shows (%d checked%s)" %
                   (width, height, checked, ", lost at %r" % (lost[:3],) if lost else ""))
        b.screenshot(os.path.join(self.args.shots, "example_%dx%d.png" % (width, height)))

    def reference(self, s):
        data = bytes(b for c in s["cells"] for b in (c & 0xFF, c >> 8)) + bytes([25, 0])
        return subprocess.run([self.args.pixels], input=data, stdout=subprocess.PIPE,
                              check=True).stdout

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

        # With it: the page says it is starting the program while its connection opens
        # (held here until the test lets it), and keeps what is typed meanwhile.
        hold = {}
        b.open(self.url, setup=lambda: hold.update(script=b.before_load(HOLD_CONNECTION)))
        b.wait_for("typeof window.zemScreen === 'function'")
        note = b.wait_for("window.zemScreen().note")
        self.check(note.startswith("Starting the program"), "while it starts: %r" % note)
        self.type("Sm")
        b.not_before_load(hold["script"])
        b.eval("window.zemTestConnect()")
        s = self.wait_row(24, "Update customer file")
        if s is None:
            return
        s = self.wait_row(8, "Enter name:  Sm")
        if s is None:
            return
        self.check(self.screen()["note"] == "", "the note goes once the screen is there")
        self.check(self.screen()["protocol"] == "zem-pack",
                   "the screen comes packed: %r" % self.screen()["protocol"])
        self.check(self.row(s, 0).startswith("  Update  Other"), "the option bar is on row 1")
        self.check((s["row"], s["col"]) == (8, 23), "the cursor is in the name field (%d, %d)" %
                   (s["row"], s["col"]))
        self.check_pixels()
        b.screenshot(os.path.join(self.args.shots, "example_start.png"))

        # The tab: the program's name and an icon drawn from its glyphs.
        self.check(b.eval("document.title") == os.path.basename(self.args.example),
                   "the title is the program's name: %r" % b.eval("document.title"))
        self.check(b.eval("document.getElementById('icon').href").startswith(
            "data:image/png"), "the tab has an icon")

        # The screen as text, for screen readers and the browser's find.
        s = self.screen()
        want = [bytes(c & 0xFF for c in s["cells"][r * 80:(r + 1) * 80]).decode("cp437").rstrip()
                for r in range(25)]
        try:
            rows = b.wait_for("document.getElementById('text').textContent === %s && 1" %
                              json.dumps("\n".join(want)), timeout=10) and want
        except AssertionError:
            rows = b.eval("document.getElementById('text').textContent").split("\n")
        self.check(rows == want, "the page's text holds the 25 rows%s" %
                   ("" if rows == want else ": %r" % (rows[:3],)))
        self.check(b.eval("window.find('Update customer file')"), "the browser's find finds the "
                   "screen's text")

        # The start is read out (the rows typed on after it, once more, later).
        b.wait_for("document.getElementById('live').textContent.includes('street:')")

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
        self.type("ith")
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
        # What changed is read out once: the row, not each key.
        try:
            told = b.wait_for("(() => { const t = document.getElementById('live').textContent;"
                              " return t.includes('Smith Jr.') && t; })()", timeout=10)
        except AssertionError:
            told = b.eval("document.getElementById('live').textContent")
        self.check("Enter name:  Smith Jr." in told and "street:" not in told,
                   "the changed row is read out, and only what changed: %r" % told)

        # A reload: the same program, with its screen as it was.
        before = self.programs()
        b.reload()
        b.wait_for("typeof window.zemScreen === 'function'")
        if self.wait_row(8, "Enter name:  Smith Jr.") is not None:
            self.check(self.programs() == before and len(before) == 1,
                       "a reload gets the same program back (%r, then %r)" %
                       (before, self.programs()))
        b.screenshot(os.path.join(self.args.shots, "example_resumed.png"))
        # A second page with the session (a copy of the tab, its storage with it)
        # takes it over, and the first says so.
        key = "zem-session " + b.eval("location.pathname")
        secret = b.eval("sessionStorage.getItem(%s)" % json.dumps(key))
        self.check(bool(secret) and self.serve_token() not in secret and secret not in
                   self.url, "the tab keeps a secret of its own")
        first = (b.session, b.target)
        copy = {}
        b.open(self.url, setup=lambda: copy.update(script=b.before_load(
            "sessionStorage.setItem(%s, %s)" % (json.dumps(key), json.dumps(secret)))))
        b.wait_for("typeof window.zemScreen === 'function'")
        b.not_before_load(copy["script"])
        second = (b.session, b.target)
        if self.wait_row(8, "Enter name:  Smith Jr.") is not None:
            self.check(self.programs() == before, "the second page has the same program")
        b.session, b.target = first
        try:
            note = b.wait_for("window.zemScreen().note")
        except AssertionError:
            note = ""
        self.check("taken over" in note, "the first page says so: %r" % note)
        b.close_tab()
        b.session, b.target = second

        # Scaling: whole steps from 1x, smoothly below it.
        width = b.eval("document.getElementById('screen').getBoundingClientRect().width")
        self.check(width == 720, "at 1000x700 the screen is drawn 1:1 (%r px wide)" % width)
        self.check_rows_kept(self.screen(), 700, 380)
        b.metrics(1000, 700)

        # Full screen, from its button.
        b.click(*b.centre("#full"))
        try:
            b.wait_for("document.fullscreenElement !== null", timeout=5)
            self.check(True, "the button makes the page full screen")
        except AssertionError:
            self.check(False, "the button makes the page full screen")
        b.eval("document.fullscreenElement && document.exitFullscreen()")
        b.eval("document.getElementById('screen').focus()")

        # ALT X ends the program, and the page says so, the last screen kept; Enter
        # starts a new session, with a new program.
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
        self.check(note.startswith("Session ended") and "start again" in note,
                   "ALT X ends the session: %r" % note)
        self.check(b.eval("document.title").endswith("(ended)"), "the title says it has ended")
        b.screenshot(os.path.join(self.args.shots, "example_ended.png"))
        enter = ("Enter", "Enter", 13)
        self.down(enter, text="\r")
        self.up(enter)
        b.wait_for("typeof window.zemScreen === 'function' && !window.zemScreen().ended")
        if self.wait_row(8, "Enter name:") and self.wait_row(24, "Update customer file"):
            s = self.screen()
            self.check(not s["ended"] and "Smith" not in self.row(s, 8),
                       "Enter starts a new session: %r" % self.row(s, 8))
        # A page that goes for good: its program is gone after the grace period.
        left = self.programs()
        b.close_tab()
        deadline = time.time() + GRACE_S + 30
        while time.time() < deadline and self.programs():
            time.sleep(0.1)
        self.check(len(left) == 1 and not self.programs(),
                   "the program of a closed page is gone after the grace period")

        self.phone()

    def phone(self):
        """A phone: 390x844 CSS pixels at device scale 3, a touch screen."""
        b = self.browser
        b.open(self.url, setup=lambda: (b.metrics(390, 844, 3, True), b.before_load(KEEP_SOCKETS)))
        b.wait_for("typeof window.zemScreen === 'function'")
        if self.wait_row(8, "Enter name:") is None:
            return
        width = b.eval("document.getElementById('screen').getBoundingClientRect().width")
        self.check(width >= 0.9 * 390, "on a phone the screen fills the width (%r px)" % width)
        b.touch(*b.centre("#screen"))
        self.check(b.eval("document.activeElement.id") == "type",
                   "a tap on the screen brings up the device's keyboard")
        b.insert_text("Jones")
        self.wait_row(8, "Enter name:  Jones")
        # The device's Backspace takes a character out of the field.
        b.eval("(() => { const t = document.getElementById('type'); t.value = t.value.slice(0, -1);"
               " t.dispatchEvent(new InputEvent('input', {inputType: 'deleteContentBackward'}));"
               " })()")
        if self.wait_row(8, "Enter name:  Jone ") is not None:
            self.check(True, "what the device's keyboard types reaches the program")
        b.screenshot(os.path.join(self.args.shots, "phone_typed.png"))
        # A lost connection: the page connects again by itself and gets its session
        # back; what was typed meanwhile is delivered.
        before = self.programs()
        b.eval("window.zemTestSockets[0].close(4000)")
        b.insert_text("s")
        try:
            b.wait_for("window.zemTestSockets.length === 2")
        except AssertionError:
            pass
        if self.wait_row(8, "Enter name:  Jones") is not None:
            self.check(self.programs() == before and not self.screen()["ended"],
                       "after a lost connection the page has its session again, and what was "
                       "typed meanwhile")
        b.touch(*b.centre("#keys [data-key=ALT]"))
        if self.wait_row(24, "Select:") is not None:
            self.check(True, "the on-screen ALT opens the option bar")
        b.screenshot(os.path.join(self.args.shots, "phone_bar.png"))
        b.touch(*b.centre("#keys [data-key=Esc]"))
        self.wait_row(24, "Update customer file")
        b.metrics(844, 390, 3, True)
        time.sleep(0.3)
        b.screenshot(os.path.join(self.args.shots, "phone_landscape.png"))
        b.close_tab()


GRACE_S = 6  # zem-serve's --resume-minutes, in seconds


# Keeps the page's WebSockets in zemTestSockets.
KEEP_SOCKETS = r"""
(() => {
  const Real = window.WebSocket;
  window.zemTestSockets = [];
  window.WebSocket = function (url) {
    const w = new Real(url);
    window.zemTestSockets.push(w);
    return w;
  };
  Object.assign(window.WebSocket, {CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3});
})();
"""


# Holds the page's WebSocket until the test calls zemTestConnect().
HOLD_CONNECTION = r"""
(() => {
  const Real = window.WebSocket;
  let go;
  const gate = new Promise((r) => { go = r; });
  window.zemTestConnect = () => go();
  window.WebSocket = class {
    constructor(url, protocols) {
      this.readyState = 0;
      this.binaryType = 'blob';
      gate.then(() => {
        const w = this.w = new Real(url, protocols);
        w.binaryType = this.binaryType;
        w.onopen = (e) => { this.readyState = 1; if (this.onopen) this.onopen(e); };
        w.onmessage = (e) => { if (this.onmessage) this.onmessage(e); };
        w.onclose = (e) => { this.readyState = 3; if (this.onclose) this.onclose(e); };
      });
    }
    get protocol() { return this.w ? this.w.protocol : ''; }
    send(d) { this.w.send(d); }
    close() { if (this.w) this.w.close(); }
  };
  Object.assign(window.WebSocket, {CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3});
})();
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serve", required=True)
    ap.add_argument("--example", required=True)
    ap.add_argument("--pixels", required=True)
    ap.add_argument("--shots", required=True)
    args = ap.parse_args()
    if not cdp.chromium_or_skip(args):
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
    return cdp.run_test(Test(args))


if __name__ == "__main__":
    sys.exit(main())
