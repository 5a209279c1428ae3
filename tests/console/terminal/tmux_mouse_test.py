#!/usr/bin/env python3
"""Clicks through tmux: the example in a tmux pane, a tmux client attached
in a pseudo-terminal with `mouse on`, and the mouse reports an outer
terminal sends written to that client. tmux hands them on to the program
(which asked for them): a click on the bar opens a pull-down, a click on an
option picks it, a click outside closes a pull-down, and ALT X ends the
program with the terminal given back.

    tmux_mouse_test.py EXAMPLE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptyterm import XTERM, Pty, fail  # noqa: E402

EXAMPLE = sys.argv[1]
if shutil.which("tmux") is None:
    print("tmux not found (Debian package tmux): test skipped")
    sys.exit(77)

work = tempfile.mkdtemp(prefix="zem-tmux-mouse-")
conf = os.path.join(work, "tmux.conf")
with open(conf, "w") as f:
    f.write("set -g mouse on\nset -g status off\nset -sg escape-time 10\n")
env = dict(os.environ, TMUX_TMPDIR=work)
env.pop("TMUX", None)
status_file = os.path.join(work, "status")


def tm(*args, check=True):
    return subprocess.run(["tmux", "-L", "zm", "-f", conf] + list(args), env=env, check=check,
                          capture_output=True, text=True)


def cleanup():
    tm("kill-server", check=False)
    shutil.rmtree(work, True)


def pane():
    return tm("capture-pane", "-p", "-t", "zm", check=False).stdout.split("\n")


def shows(row, text):
    until = time.monotonic() + 30
    while time.monotonic() < until:
        rows = pane()
        if len(rows) >= row and text in rows[row - 1]:
            return
        client.read(0.05)
    fail("row %d never showed %r:\n%s" % (row, text, "\n".join(pane())))


def click(col, row):
    return b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (col, row, col, row)


try:
    tm("new-session", "-d", "-x", "80", "-y", "25", "-s", "zm",
       "sh -c '\"$0\"; echo $? > %s; sleep 1000' %s" % (status_file, EXAMPLE))
    client = Pty(["/usr/bin/env", "tmux", "-L", "zm", "-f", conf, "attach", "-t", "zm"],
                 dict(XTERM, TMUX_TMPDIR=work))
    shows(9, "Enter name:")
    client.quiet(0.5)  # start-up throws away what comes before it ends

    print("== a click on the bar opens a pull-down; one on an option picks it")
    client.send(click(12, 1))  # "Other"
    shows(3, "These options have no")
    client.send(click(20, 4))
    shows(10, "function for functions assigned to them.")

    print("== a click outside an open pull-down closes it")
    client.send(click(5, 1))  # "Update"
    shows(3, "Update customer file")
    client.send(click(60, 20))
    until = time.monotonic() + 30
    while "Update customer file" in pane()[2]:
        if time.monotonic() > until:
            fail("the pull-down stayed open:\n%s" % "\n".join(pane()))
        client.read(0.05)

    print("== ALT X")
    tm("send-keys", "-t", "zm", "M-x")
    until = time.monotonic() + 30
    while not (os.path.exists(status_file) and open(status_file).read().strip()):
        if time.monotonic() > until:
            fail("ALT X did not end the program")
        client.read(0.05)
    if open(status_file).read().strip() != "0":
        fail("the program ended with status %s" % open(status_file).read().strip())
    print("clicks through tmux work")
finally:
    cleanup()
