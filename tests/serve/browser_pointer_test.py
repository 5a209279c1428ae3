#!/usr/bin/env python3
"""The mouse and touch on the browser page, in a real headless chromium.

A program that shows the pointer events it gets (the echo program): a
click, the right button and the wheel arrive as the cell under the pointer,
leaving the screen is off it; Shift and a drag selects instead, and the
program gets nothing of it. The example: Shift and a drag over the whole
screen copies the screen's text (code page 437 to Unicode), with Ctrl a
rectangle, its cells drawn inverted; a click on a title of the option bar
opens its pull-down, as the same click does headless; the full-screen
button covers no part of the screen, in a narrow window or a wide one, so
a click on F1=Help at the top right calls help. On a phone (390x844
at device scale 3, touch): a tap is a click, a touch that moves drags, a
long press and a drag selects and copies, and the on-screen keys still
type; a tap on a title opens its pull-down, the on-screen Esc closes it.
Screenshots go to --shots. Exits 77 (skipped) when chromium is not installed.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

MOD_ALT, MOD_CTRL, MOD_SHIFT = 1, 2, 8
SHIFT = ("ShiftLeft", "Shift", 16)
CTRL = ("ControlLeft", "Control", 17)


class Test:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        self.servers = []
        self.browser = cdp.Browser(args.chromium)

    def serve(self, program):
        """Serves program; returns the page's address."""
        p = subprocess.Popen([self.args.serve, "--listen", "127.0.0.1:0", "--", program],
                             stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        self.servers.append(p)
        url = p.stderr.readline().strip()
        if not url.startswith("http://"):
            raise RuntimeError("zem-serve printed no address: %r" % url)
        return url

    def check(self, ok, what):
        print(("ok     " if ok else "FAILED ") + what, flush=True)
        if not ok:
            self.failures += 1

    def close(self):
        self.browser.close()
        for p in self.servers:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()

    # ---- The page ----------------------------------------------------------------------
    def open(self, url, phone=False):
        b = self.browser
        b.open(url, setup=lambda: b.metrics(390, 844, 3, True) if phone else None)
        b.wait_for("typeof window.zemScreen === 'function'")
        origin = url.split("/?")[0]
        b.call("Browser.grantPermissions", session=False, origin=origin,
               permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])

    def screen(self):
        return self.browser.eval("window.zemScreen()")

    def row(self, s, r):
        return "".join(chr(c & 0xFF) for c in s["cells"][r * 80:(r + 1) * 80])

    def wait_row(self, r, text, timeout=20, what=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.row(self.screen(), r):
                if what:
                    self.check(True, what)
                return True
            time.sleep(0.05)
        self.check(False, "%srow %d shows %r (it shows %r)" % (
            what + ": " if what else "", r, text, self.row(self.screen(), r).rstrip()))
        return False

    def pointed(self):
        """The pointer events the echo program got: its row 7, as a list."""
        return self.row(self.screen(), 6)[len("pointer"):].split()

    def at(self, row, col):
        """The middle of cell (row, col) in the page's CSS pixels."""
        return self.browser.eval(
            "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
            " return [r.x + (%d + 0.5) * r.width / 80, r.y + (%d + 0.5) * r.height / 25]; })()"
            % (col, row))

    def mouse(self, kind, row, col, button="none", buttons=0, modifiers=0, **extra):
        x, y = self.at(row, col) if row is not None else (col[0], col[1])
        self.browser.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button=button,
                          buttons=buttons, modifiers=modifiers,
                          clickCount=1 if kind != "mouseMoved" else 0, **extra)

    def touches(self, kind, row=None, col=None):
        points = [] if row is None else [dict(zip("xy", self.at(row, col)))]
        self.browser.call("Input.dispatchTouchEvent", type=kind, touchPoints=points)

    def clipboard(self):
        return self.browser.eval("navigator.clipboard.readText()")

    def wait_clipboard(self, want, what):
        deadline = time.time() + 10
        got = None
        while time.time() < deadline:
            got = self.clipboard()
            if got == want:
                break
            time.sleep(0.05)
        self.check(got == want, what + ("" if got == want else ": %r, not %r" % (got, want)))

    def key(self, kind, k, modifiers=0):
        self.browser.key(kind, k[0], k[1], k[2], modifiers=modifiers, location=1)

    def drag(self, r0, c0, r1, c1, modifiers):
        """The left button from one cell to another, the modifiers' keys held."""
        keys = [k for k, m in ((SHIFT, MOD_SHIFT), (CTRL, MOD_CTRL)) if modifiers & m]
        for k in keys:
            self.key("keyDown", k, modifiers)
        self.mouse("mouseMoved", r0, c0, modifiers=modifiers)
        self.mouse("mousePressed", r0, c0, "left", 1, modifiers)
        self.mouse("mouseMoved", (r0 + r1) // 2, (c0 + c1) // 2, "left", 1, modifiers)
        self.mouse("mouseMoved", r1, c1, "left", 1, modifiers)
        self.mouse("mouseReleased", r1, c1, "left", 0, modifiers)
        for k in reversed(keys):
            self.key("keyUp", k)

    # ---- The tests ---------------------------------------------------------------------
    def desktop_echo(self, url):
        b = self.browser
        self.open(url)
        if not self.wait_row(0, "echo"):
            return
        self.mouse("mouseMoved", 3, 10)
        self.mouse("mousePressed", 3, 10, "left", 1)
        self.mouse("mouseReleased", 3, 10, "left", 0)
        self.wait_row(6, "pointer 3,10,0,0 3,10,1,0 3,10,0,0",
                      what="a click reaches the program as the cell under it")
        self.mouse("mouseMoved", 12, 40)
        self.mouse("mousePressed", 12, 40, "right", 2)
        self.mouse("mouseReleased", 12, 40, "right", 0)
        self.mouse("mouseWheel", 12, 40, deltaX=0, deltaY=-100)
        self.mouse("mouseWheel", 12, 40, deltaX=0, deltaY=200)
        for _ in range(4):  # a touchpad's small turns add up to a step
            self.mouse("mouseWheel", 12, 40, deltaX=0, deltaY=-30)
        self.wait_row(6, "12,40,0,0 12,40,2,0 12,40,0,0 12,40,0,1 12,40,0,-2 12,40,0,1",
                      what="the right button, and the wheel (away from the user is up)")
        # Off the screen: the black beside it.
        r = b.eval("document.getElementById('screen').getBoundingClientRect().x")
        self.mouse("mouseMoved", None, (r / 2, 300))
        self.wait_row(6, "12,40,0,1 -1,-1,0,0", what="leaving the screen is off it")
        # Shift and a drag selects: nothing of it reaches the program. (Rows 1
        # to 3 do not change with the keys the drag's Shift types.)
        self.mouse("mouseMoved", 0, 2)
        self.wait_row(6, "-1,-1,0,0 0,2,0,0")
        before = self.pointed()
        s = self.screen()
        self.drag(0, 2, 2, 3, MOD_SHIFT)
        want = "\n".join([self.row(s, 0)[2:].rstrip(), self.row(s, 1).rstrip(),
                          self.row(s, 2)[:4].rstrip()])
        self.wait_clipboard(want, "Shift and a drag copies the lines selected")
        self.check(self.pointed() == before, "the program gets nothing of the drag")
        b.close_tab()

    def desktop_example(self, url):
        b = self.browser
        self.open(url)
        if not self.wait_row(24, "Update customer file"):
            return
        s = self.screen()
        rows = [bytes(c & 0xFF for c in s["cells"][r * 80:(r + 1) * 80]).decode("cp437")
                for r in range(25)]
        self.drag(0, 0, 24, 79, MOD_SHIFT)
        self.wait_clipboard("\n".join(r.rstrip(" ") for r in rows),
                            "the whole screen selected: the clipboard holds the screen's text")
        self.drag(8, 7, 3, 29, MOD_SHIFT | MOD_CTRL)
        self.wait_clipboard("\n".join(rows[r][7:30].rstrip(" ") for r in range(3, 9)),
                            "with Ctrl, a rectangle")
        # Drawn inverted: the renderer's pixels of the screen with those cells
        # inverted.
        cells = list(s["cells"])
        for r in range(3, 9):
            for c in range(7, 30):
                v = cells[r * 80 + c]
                fg, bg = v >> 8 & 7, v >> 12 & 7
                attr = (0x07 if bg == 7 else 0x70) if fg == bg else fg << 4 | bg
                cells[r * 80 + c] = attr << 8 | (v & 0xFF)
        self.check_pixels(cells, [(3, 6), (3, 7), (3, 29), (3, 30), (8, 7), (8, 8), (8, 29),
                                  (9, 7), (5, 20)])
        b.screenshot(os.path.join(self.args.shots, "pointer_selection.png"))
        # A click on the bar's title "Other" opens its pull-down, as headless.
        self.mouse("mouseMoved", 0, 11)
        self.mouse("mousePressed", 0, 11, "left", 1)
        self.mouse("mouseReleased", 0, 11, "left", 0)
        self.same_as_headless("<click 1,12>", "a click on a title of the bar opens its pull-down")
        b.screenshot(os.path.join(self.args.shots, "pointer_menu.png"))
        b.close_tab()

    def desktop_full_button(self, url):
        """The full-screen button sits beside or above the screen, never on it: with
        margins too narrow for it (600x350, 700x380; 1500x850 at two times), the screen
        moves aside; with room for it (1000x700, 1920x1080) the screen stays centred."""
        b = self.browser
        rect = ("(() => { const r = document.getElementById(%s).getBoundingClientRect();"
                " return [r.left, r.top, r.right, r.bottom]; })()")
        for width, height, centred in ((600, 350, False), (700, 380, False),
                                       (1500, 850, False), (1000, 700, True),
                                       (1920, 1080, True)):
            size = "%dx%d" % (width, height)
            b.open(url, setup=lambda: b.metrics(width, height))
            b.wait_for("typeof window.zemScreen === 'function'")
            if not self.wait_row(24, "Update customer file"):
                b.close_tab()
                continue
            s, f = b.eval(rect % '"screen"'), b.eval(rect % '"full"')
            apart = s[2] <= f[0] or f[2] <= s[0] or s[3] <= f[1] or f[3] <= s[1]
            self.check(apart and f[2] > f[0], "at %s the full-screen button %r is off the "
                       "screen %r" % (size, f, s))
            if centred:
                self.check(abs(s[0] + s[2] - width) < 1 and abs(s[1] + s[3] - height) < 1,
                           "at %s the screen stays in the middle of the window" % size)
            # F1=Help's last cell, row 1 column 78: its click calls help.
            self.mouse("mouseMoved", 0, 77)
            self.mouse("mousePressed", 0, 77, "left", 1)
            self.mouse("mouseReleased", 0, 77, "left", 0)
            self.same_as_headless("<click 1,78>", "at %s a click on F1=Help calls help" % size)
            if width == 600:
                b.screenshot(os.path.join(self.args.shots, "pointer_narrow_help.png"))
            b.close_tab()

    def headless_rows(self, keys):
        """The example's rows after keys, headless (code page 437 as Unicode)."""
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "screen.txt")
            subprocess.run([self.args.example], env=dict(
                os.environ, ZEM_HEADLESS="1", ZEM_KEYS="<wait 10>" + keys, ZEM_SCREEN_OUT=out),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            lines = open(out, encoding="utf-8").read().split("\n")[1:26]
        return [r.replace("\xa0", " ").rstrip() for r in lines]

    def page_rows(self):
        s = self.screen()
        return [bytes(c & 0xFF for c in s["cells"][r * 80:(r + 1) * 80]).decode("cp437")
                .replace("\x00", " ").replace("\xa0", " ").rstrip() for r in range(25)]

    def same_as_headless(self, keys, what):
        want = self.headless_rows(keys)
        deadline = time.time() + 20
        while time.time() < deadline and self.page_rows() != want:
            time.sleep(0.05)
        got = self.page_rows()
        diff = [r for r in range(25) if got[r] != want[r]]
        self.check(not diff, what + ("" if not diff else ": row %d is %r, not %r" % (
            diff[0] + 1, got[diff[0]], want[diff[0]])))

    def check_pixels(self, cells, chosen):
        data = bytes(b for c in cells for b in (c & 0xFF, c >> 8)) + bytes([25, 0])
        ref = subprocess.run([self.args.pixels], input=data, stdout=subprocess.PIPE,
                             check=True).stdout
        deadline = time.time() + 10
        while True:
            bad = []
            for r, c in chosen:
                got = self.browser.eval(
                    "Array.from(document.getElementById('screen').getContext('2d')"
                    ".getImageData(%d, %d, 9, 16).data)" % (c * 9, r * 16))
                for y in range(16):
                    for x in range(9):
                        o = ((r * 16 + y) * 720 + c * 9 + x) * 3
                        if tuple(ref[o:o + 3]) != tuple(got[(y * 9 + x) * 4:(y * 9 + x) * 4 + 3]):
                            bad.append((r, c, x, y))
            if not bad or time.time() > deadline:
                break
            time.sleep(0.1)
        self.check(not bad, "the selection is drawn inverted, and only it%s" %
                   ("" if not bad else ": first difference at %r" % (bad[0],)))

    def phone_echo(self, url):
        b = self.browser
        self.open(url, phone=True)
        if not self.wait_row(0, "echo"):
            return
        self.touches("touchStart", 3, 10)
        self.touches("touchEnd")
        self.wait_row(6, "pointer 3,10,1,0 3,10,0,0", what="a tap is a click")
        self.check(b.eval("document.activeElement.id") == "type",
                   "and brings up the device's keyboard")
        self.touches("touchStart", 5, 5)
        self.touches("touchMove", 6, 12)
        self.touches("touchMove", 8, 20)
        self.touches("touchEnd")
        self.wait_row(6, "3,10,0,0 5,5,1,0 6,12,1,0 8,20,1,0 8,20,0,0",
                      what="a touch that moves drags, pressed where it began")
        # A long press, then a drag: a selection, which the program never sees.
        before = self.pointed()
        self.touches("touchStart", 0, 0)
        time.sleep(0.8)
        self.touches("touchMove", 2, 9)
        b.wait_for("window.zemScreen().selection !== ''")
        b.screenshot(os.path.join(self.args.shots, "pointer_phone_selecting.png"))
        self.touches("touchEnd")
        s = self.screen()
        want = "\n".join([self.row(s, 0).rstrip(), self.row(s, 1).rstrip(),
                          self.row(s, 2)[:10].rstrip()])
        self.wait_clipboard(want, "a long press and a drag selects, and copies")
        self.check(self.pointed() == before, "the program gets nothing of the long press")
        # The on-screen keys still type (the echo program counts the messages).
        count = self.row(self.screen(), 4).split()[1]
        b.touch(*b.centre("#keys [data-key=Down]"))
        deadline = time.time() + 10
        while time.time() < deadline and self.row(self.screen(), 4).split()[1] == count:
            time.sleep(0.05)
        self.check(self.row(self.screen(), 4).split()[1] != count and
                   self.pointed() == before, "the on-screen keys still type, and are no clicks")
        b.close_tab()

    def phone_example(self, url):
        b = self.browser
        self.open(url, phone=True)
        if not self.wait_row(24, "Update customer file"):
            return
        self.touches("touchStart", 0, 11)
        self.touches("touchEnd")
        self.same_as_headless("<click 1,12>", "on a phone, a tap on a title opens its pull-down")
        b.screenshot(os.path.join(self.args.shots, "pointer_phone_menu.png"))
        b.touch(*b.centre("#keys [data-key=Esc]"))
        self.same_as_headless("<click 1,12><Esc>", "and the on-screen Esc closes it")
        b.close_tab()

    def run(self):
        echo = self.serve(self.args.echo)
        self.desktop_echo(echo)
        example = self.serve(self.args.example)
        self.desktop_example(example)
        self.desktop_full_button(example)
        self.phone_echo(echo)
        self.phone_example(example)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serve", required=True)
    ap.add_argument("--echo", required=True)
    ap.add_argument("--example", required=True)
    ap.add_argument("--pixels", required=True)
    ap.add_argument("--shots", required=True)
    args = ap.parse_args()
    if not cdp.chromium_or_skip(args):
        return 77
    os.makedirs(args.shots, exist_ok=True)
    return cdp.run_test(Test(args))


if __name__ == "__main__":
    sys.exit(main())
