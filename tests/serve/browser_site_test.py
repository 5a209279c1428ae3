#!/usr/bin/env python3
"""The page of a site of two zem-serve instances behind nginx
(scripts/serve-many), in a real headless chromium.

The page at the site's address is sent on to an instance's place and gets
its session there; when its connection is dropped (nginx's workers killed:
every connection through them ends at once) the page connects again, at its
place, reaches the same instance and the same program, which goes on with
what is typed. When that instance is killed the page says its session has
ended (any other instance tells it that it holds no such session), and
Enter starts a new session on the instance that is left. Exits 77
(skipped) when chromium or nginx is not installed.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

# Keeps the page's WebSockets in zemTestSockets.
KEEP_SOCKETS = r"""
(() => {
  const Real = window.WebSocket;
  window.zemTestSockets = [];
  window.WebSocket = function (url, protocols) {
    const w = new Real(url, protocols);
    window.zemTestSockets.push(w);
    return w;
  };
  Object.assign(window.WebSocket, {CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3});
})();
"""


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return sorted(int(p) for p in f.read().split())
    except OSError:
        return []


class Site:
    """scripts/serve-many, its address, instances and nginx."""

    def __init__(self, serve_many, serve, program):
        self.proc = subprocess.Popen(
            [serve_many, "--instances", "2", "--max-sessions", "4", "--", program],
            env=dict(os.environ, ZEM_SERVE=serve), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.url = self.proc.stderr.readline().strip()
        if not self.url.startswith("http://"):
            raise RuntimeError("scripts/serve-many printed no address: %r" % self.url)
        self.instances = {}  # id: process id
        self.nginx = None
        self.dir = None
        for line in self.proc.stderr:
            m = re.match(r"serve-many: instance (\S+) at \S+ \(process (\d+)\)", line)
            if m:
                self.instances[m.group(1)] = int(m.group(2))
            m = re.match(r"serve-many: nginx \(process (\d+)\) in (\S+)", line)
            if m:
                self.nginx, self.dir = int(m.group(1)), m.group(2)
                break
        # The rest of its standard error is drained, so it never blocks on it.
        threading.Thread(target=lambda: [None for _ in self.proc.stderr], daemon=True).start()

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Test:
    def __init__(self, args):
        self.failures = 0
        self.site = Site(args.serve_many, args.serve, args.program)
        self.browser = cdp.Browser(args.chromium)
        self.shots = args.shots

    def check(self, ok, what):
        print(("ok     " if ok else "FAILED ") + what, flush=True)
        if not ok:
            self.failures += 1
        return ok

    def close(self):
        self.browser.close()
        self.site.close()

    def row(self, r):
        cells = self.browser.eval("window.zemScreen().cells")
        return "".join(chr(c & 0xFF) for c in cells[r * 80:(r + 1) * 80]).rstrip()

    def wait_row(self, r, text, timeout=20):
        try:
            self.browser.wait_for("(() => { const c = window.zemScreen().cells.slice(%d, %d);"
                                  " return String.fromCharCode(...c.map((x) => x & 0xFF))"
                                  ".startsWith(%s); })()" % (r * 80, r * 80 + 80, json.dumps(text)),
                                  timeout)
            return True
        except AssertionError:
            return self.check(False, "row %d shows %r (it shows %r)" % (r + 1, text, self.row(r)))

    def type(self, text):
        for c in text:
            code, vk = ("Key" + c.upper(), ord(c.upper())) if c.isalpha() else ("Enter", 13)
            self.browser.key("keyDown", code, c if c.isalpha() else "Enter", vk,
                             text=c if c.isalpha() else "\r")
            self.browser.key("keyUp", code, c if c.isalpha() else "Enter", vk)

    def program(self):
        """The process id the echo program shows on its first row."""
        r = self.row(0)
        return int(r[5:]) if r.startswith("echo ") else -1

    def place(self):
        m = re.match(r"/i/([a-z0-9-]+)/$", self.browser.eval("location.pathname"))
        return m.group(1) if m else None

    def run(self):
        b, site = self.browser, self.site
        if not self.check(len(site.instances) == 2 and site.nginx, "the site started"):
            return
        b.open(site.url, setup=lambda: b.before_load(KEEP_SOCKETS))
        b.wait_for("typeof window.zemScreen === 'function'")
        if not self.wait_row(0, "echo "):
            return
        at = self.place()
        if not self.check(at in site.instances, "the page is sent on to an instance's place "
                          "(%r)" % b.eval("location.pathname")):
            return
        self.type("ab")
        if not self.wait_row(2, "ab"):
            return
        pid = self.program()

        # The connection is dropped: nginx's workers are killed (its master starts
        # new ones), and every connection through them ends.
        workers = children(site.nginx)
        for w in workers:
            os.kill(w, signal.SIGKILL)
        try:
            b.wait_for("window.zemTestSockets.length >= 2 && "
                       "window.zemTestSockets.at(-1).readyState === 1 && "
                       "window.zemScreen().note === ''")
        except AssertionError:
            pass
        url = b.eval("window.zemTestSockets.at(-1).url")
        self.check(len(workers) > 0 and b.eval("window.zemTestSockets.length") >= 2 and
                   "/i/%s/ws" % at in url,
                   "after a dropped connection the page connects again at its place (%s)" % url)
        self.check(self.program() == pid and self.row(2) == "ab",
                   "and has its program back with its screen (%r, %r)" % (self.row(0),
                                                                          self.row(2)))
        self.type("c")
        if self.wait_row(2, "abc"):
            self.check(self.program() == pid, "the program goes on with what is typed")
        mine = children(site.instances[at])
        mine += [g for k in mine for g in children(k)]  # in a PID namespace, its first process's
        self.check(pid in mine, "the program is that instance's (%d of %r)" % (pid, mine))

        # The instance is killed: the page says the session has ended.
        os.kill(site.instances[at], signal.SIGKILL)
        try:
            note = b.wait_for("window.zemScreen().ended && window.zemScreen().note")
        except AssertionError:
            note = b.eval("window.zemScreen().note")
        self.check("no longer running" in note and "start again" in note,
                   "when its instance is killed the page says its session has ended: %r" % note)
        self.check(b.eval("document.title").endswith("(ended)"), "the title says it has ended")
        b.screenshot(os.path.join(self.shots, "site_instance_gone.png"))
        # Enter: a new session, on the instance left.
        self.type("\r")
        try:
            b.wait_for("typeof window.zemScreen === 'function' && !window.zemScreen().ended && "
                       "window.zemScreen().note === ''")
        except AssertionError:
            pass
        if self.wait_row(0, "echo "):
            left = [i for i in site.instances if i != at]
            self.check(self.place() == left[0] and self.program() != pid,
                       "Enter starts a new session on the instance left (%r, %r)" %
                       (b.eval("location.pathname"), self.row(0)))
        b.close_tab()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--serve", required=True)
    ap.add_argument("--serve-many", required=True)
    ap.add_argument("--program", required=True, help="the echo program of the server tests")
    ap.add_argument("--shots", required=True)
    args = ap.parse_args()
    if not cdp.chromium_or_skip(args):
        return 77
    if not (shutil.which("nginx") or os.access("/usr/sbin/nginx", os.X_OK)):
        print("nginx not installed (Debian: nginx): browser test skipped")
        return 77
    os.makedirs(args.shots, exist_ok=True)
    return cdp.run_test(Test(args))


if __name__ == "__main__":
    sys.exit(main())
