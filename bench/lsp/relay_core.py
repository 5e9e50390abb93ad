#!/usr/bin/python3
"""Relays N messages through `zarvo --headless` to a framed echo server and back as events, keeping
WINDOW messages in flight (sent with "send_lsp_message", not yet back as "lsp-server-message").

relay_core.py ZARVO ECHO_SERVER N SIZE WINDOW
prints: wall=SECONDS messages=N p50=MICROSECONDS p99=MICROSECONDS

SIZE is the length of the text inside each JSON-RPC notification; the latency of a message runs
from the write of its request line to the read of its event line (the echo keeps the order).

Requests are written without blocking and events are read while a write waits: with large bodies
both pipes fill, and a driver blocked in a write while the core waits for it to read would hang.

The output is read into one buffer that keeps its room and lines are looked at where they lie, and
a request goes out as its id and the text it shares with the others: a driver that copied every
megabyte a few times on its way (as this one did) spent more than the core relaying it, and on two
cores that time counted against the core's figure.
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
READ = 1 << 20
buffer = bytearray(4 * READ)
head = end_read = 0  # buffer[head:end_read] is output read and not yet taken as lines
EVENT = b'{"event":"lsp-server-message"'


def fill():
    global head, end_read
    if len(buffer) - end_read < READ:
        buffer[:end_read - head] = buffer[head:end_read]
        end_read -= head
        head = 0
        if len(buffer) - end_read < READ:
            buffer.extend(bytes(READ))
    got = os.readv(out_fd, [memoryview(buffer)[end_read:end_read + READ]])
    if not got:
        raise SystemExit("zarvo ended its output")
    end_read += got


def write(*parts):
    views = [memoryview(part) for part in parts]
    while views:
        try:
            written = os.writev(in_fd, views)
        except BlockingIOError:
            readable, _, _ = select.select([out_fd], [in_fd], [])
            if readable:
                fill()
            continue
        while views and written >= len(views[0]):
            written -= len(views.pop(0))
        if views:
            views[0] = views[0][written:]


def next_line():
    """Where the next line starts and ends in the buffer; it is taken, and stays there until the next read."""
    global head
    searched = 0  # relative to head: a read may move the unread bytes to the front
    while True:
        end = buffer.find(b"\n", head + searched, end_read)
        if end >= 0:
            start, head = head, end + 1
            return start, end
        searched = end_read - head
        fill()


def read_line():
    start, end = next_line()
    return bytes(buffer[start:end])


def answer(id_):
    while True:
        message = json.loads(read_line())
        if message.get("id") == id_:
            return message


def next_event():
    """Where the next message event's line starts and ends; answers to sends are checked and skipped."""
    while True:
        start, end = next_line()
        if buffer.startswith(EVENT, start, end):
            return start, end
        if buffer.find(b'"err"', start, end) >= 0:
            raise SystemExit("send failed: " + bytes(buffer[start:end]).decode())


write((json.dumps({"id": 1, "cmd": "start_lsp_server",
                   "args": {"command": echo, "args": [], "rootUri": None, "language": "bench"}}) + "\n").encode())
started = answer(1)
if "ok" not in started:
    raise SystemExit("start_lsp_server failed: " + json.dumps(started))
server = started["ok"]["server_id"]
body = json.dumps({"jsonrpc": "2.0", "method": "bench/echo", "params": {"text": "x" * size}})
shared = (',"cmd":"send_lsp_message","args":{"serverId":' + json.dumps(server) + ',"message":' + json.dumps(body) +
          "}}\n").encode()


def request_id(i):
    return b'{"id":' + str(2 + i).encode()


sent_at = collections.deque()
latencies = []
start = time.perf_counter()
first = min(window, count)
batch = b"".join(request_id(i) + shared for i in range(first))
now = time.perf_counter()
sent_at.extend([now] * first)
write(batch)
sent = first
last = b""
for received in range(count):
    at, end = next_event()
    now = time.perf_counter()
    latencies.append(now - sent_at.popleft())
    if received == count - 1:
        last = bytes(buffer[at:end])
    if sent < count:
        sent_at.append(time.perf_counter())
        write(request_id(sent), shared)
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
