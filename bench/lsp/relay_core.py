#!/usr/bin/python3
"""Relays N messages through `zarvo --headless` to a framed echo server and back as events, keeping
WINDOW messages in flight (sent with "send_lsp_message", not yet back as "lsp-server-message").

relay_core.py ZARVO ECHO_SERVER N SIZE WINDOW
prints: wall=SECONDS messages=N p50=MICROSECONDS p99=MICROSECONDS

SIZE is the length of the text inside each JSON-RPC notification; the latency of a message runs
from the write of its request line to the read of its event line (the echo keeps the order).

Requests are written without blocking and events are read while a write waits: with large bodies
both pipes fill, and a driver blocked in a write while the core waits for it to read would hang.
"""
import collections
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

zarvo, echo, count, size, window = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
home = tempfile.mkdtemp(prefix="zarvo-lsp-bench-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
           ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="1")
core = subprocess.Popen([zarvo, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
in_fd, out_fd = core.stdin.fileno(), core.stdout.fileno()
os.set_blocking(in_fd, False)
pending = bytearray()  # output read and not yet taken as lines
EVENT = b'{"event":"lsp-server-message"'


def fill():
    chunk = os.read(out_fd, 1 << 20)
    if not chunk:
        raise SystemExit("zarvo ended its output")
    pending.extend(chunk)


def write(data):
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(in_fd, view):]
        except BlockingIOError:
            readable, _, _ = select.select([out_fd], [in_fd], [])
            if readable:
                fill()


def read_line():
    searched = 0
    while True:
        end = pending.find(b"\n", searched)
        if end >= 0:
            line = bytes(pending[:end])
            del pending[:end + 1]
            return line
        searched = len(pending)
        fill()


def answer(id_):
    while True:
        message = json.loads(read_line())
        if message.get("id") == id_:
            return message


def next_event():
    """The next message event's line; answers to sends are checked and skipped."""
    while True:
        line = read_line()
        if line.startswith(EVENT):
            return line
        if b'"err"' in line:
            raise SystemExit("send failed: " + line.decode())


write((json.dumps({"id": 1, "cmd": "start_lsp_server",
                   "args": {"command": echo, "args": [], "rootUri": None, "language": "bench"}}) + "\n").encode())
started = answer(1)
if "ok" not in started:
    raise SystemExit("start_lsp_server failed: " + json.dumps(started))
server = started["ok"]["server_id"]
body = json.dumps({"jsonrpc": "2.0", "method": "bench/echo", "params": {"text": "x" * size}})
tail = (',"cmd":"send_lsp_message","args":{"serverId":' + json.dumps(server) + ',"message":' + json.dumps(body) +
        "}}\n").encode()


def request(i):
    return b'{"id":' + str(2 + i).encode() + tail


sent_at = collections.deque()
latencies = []
start = time.perf_counter()
first = min(window, count)
batch = b"".join(request(i) for i in range(first))
now = time.perf_counter()
sent_at.extend([now] * first)
write(batch)
sent = first
last = b""
for received in range(count):
    last = next_event()
    now = time.perf_counter()
    latencies.append(now - sent_at.popleft())
    if sent < count:
        sent_at.append(time.perf_counter())
        write(request(sent))
        sent += 1
wall = time.perf_counter() - start
echoed = json.loads(last)["payload"]
if echoed["message"] != body or echoed["server_id"] != server:
    raise SystemExit("the echo differs from the message sent")
core.stdin.close()
core.wait()
shutil.rmtree(home, ignore_errors=True)
latencies.sort()
p50 = latencies[len(latencies) // 2] * 1e6
p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))] * 1e6
print(f"wall={wall:.4f} messages={count} p50={p50:.1f} p99={p99:.1f}")
