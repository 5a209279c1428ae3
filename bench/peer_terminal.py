#!/usr/bin/python3
"""A browser terminal to set zem-serve beside: xterm.js over Python's pty.

Serves one page (xterm.js, 80x25) and, on /ws, one program per WebSocket in
a pseudo-terminal of its own: the terminal's output goes to the page as
binary messages, what xterm.js sends (text messages) is written to the
terminal. The WebSocket is Debian's python3-websockets, which negotiates
permessage-deflate by default; the page and xterm.js go gzip-compressed
when the browser accepts it. The first line on the standard error is the
address to open.

  peer_terminal.py --xterm DIR [--listen HOST:PORT] -- PROGRAM [ARGS...]

DIR holds xterm.js's package (lib/xterm.js, css/xterm.css).
"""
import argparse
import asyncio
import fcntl
import gzip
import os
import signal
import struct
import subprocess
import sys
import termios

import http

import websockets

PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,"><title>terminal</title>
<link rel="stylesheet" href="/xterm.css">
<style>html, body { margin: 0; height: 100%; background: #000; }</style>
</head><body><div id="t"></div>
<script src="/xterm.js"></script>
<script>
const term = new Terminal({cols: 80, rows: 25});
term.open(document.getElementById("t"));
term.focus();
const ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
ws.binaryType = "arraybuffer";
ws.onopen = () => { window.peerReady = true; };
ws.onmessage = (e) => term.write(new Uint8Array(e.data));
term.onData((d) => ws.send(d));
term.onBinary((d) => ws.send(d));
</script></body></html>
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--xterm", required=True)
    ap.add_argument("--listen", default="127.0.0.1:0")
    ap.add_argument("program", nargs="+")
    args = ap.parse_args()

    files = {
        "/": ("text/html; charset=utf-8", PAGE.encode()),
        "/xterm.js": ("text/javascript", open(os.path.join(args.xterm, "lib/xterm.js"), "rb").read()),
        "/xterm.css": ("text/css", open(os.path.join(args.xterm, "css/xterm.css"), "rb").read()),
    }
    packed = {k: gzip.compress(v[1], 9, mtime=0) for k, v in files.items()}

    async def process_request(path, headers):
        path = path.split("?")[0]
        if path == "/ws":
            return None
        if path not in files:
            return (http.HTTPStatus.NOT_FOUND, [("Content-Type", "text/plain")], b"not found\n")
        kind, body = files[path]
        out = [("Content-Type", kind), ("Cache-Control", "no-store")]
        if "gzip" in headers.get("Accept-Encoding", ""):
            body = packed[path]
            out.append(("Content-Encoding", "gzip"))
        return (http.HTTPStatus.OK, out, body)

    async def session(ws, path):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", ZEM_CONSOLE="terminal")

        def child():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen(args.program, stdin=slave, stdout=slave, stderr=slave, env=env,
                                preexec_fn=child, close_fds=True)
        os.close(slave)
        os.set_blocking(master, False)
        loop = asyncio.get_running_loop()
        out = asyncio.Queue()
        reading = True

        def readable():
            nonlocal reading
            try:
                data = os.read(master, 65536)
            except BlockingIOError:
                return
            except OSError:
                data = b""
            out.put_nowait(data)
            if not data or out.qsize() > 16:
                loop.remove_reader(master)
                reading = False

        async def pump():
            nonlocal reading
            while True:
                data = await out.get()
                if not data:
                    await ws.close()
                    return
                await ws.send(data)
                if not reading and out.qsize() < 4:
                    reading = True
                    loop.add_reader(master, readable)

        loop.add_reader(master, readable)
        sender = asyncio.ensure_future(pump())
        try:
            async for msg in ws:
                os.write(master, msg.encode() if isinstance(msg, str) else msg)
        except websockets.ConnectionClosed:
            pass
        finally:
            if reading:
                loop.remove_reader(master)
            sender.cancel()
            try:
                os.killpg(proc.pid, signal.SIGHUP)
            except ProcessLookupError:
                pass
            await loop.run_in_executor(None, proc.wait)
            os.close(master)

    host, port = args.listen.rsplit(":", 1)

    async def serve():
        stop = asyncio.get_running_loop().create_future()
        for sig in (signal.SIGINT, signal.SIGTERM):
            asyncio.get_running_loop().add_signal_handler(sig, stop.set_result, None)
        async with websockets.serve(session, host, int(port), process_request=process_request,
                                    ping_interval=None, max_size=1 << 16) as server:
            bound = server.sockets[0].getsockname()
            print("http://%s:%d/" % (bound[0], bound[1]), file=sys.stderr, flush=True)
            await stop

    asyncio.run(serve())


if __name__ == "__main__":
    main()
