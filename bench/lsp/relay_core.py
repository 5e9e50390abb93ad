#!/usr/bin/python3
"""Relays N messages through `zarvo --headless` to a framed echo server and back as events.

relay_core.py ZARVO ECHO_SERVER N SIZE   prints wall=SECONDS messages=N
"""
import json
import os
import subprocess
import sys
import tempfile
import time

zarvo, echo, count, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
home = tempfile.mkdtemp(prefix="zarvo-lsp-bench-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
           ZARVO_SIMULATE_SHELL_ENV_TIMEOUT="1")
core = subprocess.Popen([zarvo, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
out = core.stdout


def request(id_, cmd, args):
    core.stdin.write((json.dumps({"id": id_, "cmd": cmd, "args": args}) + "\n").encode())


def answer(id_):
    for line in out:
        message = json.loads(line)
        if message.get("id") == id_:
            return message


request(1, "start_lsp_server", {"command": "/usr/bin/python3", "args": [echo, "--echo"], "rootUri": None, "language": "bench"})
server = answer(1)["ok"]["server_id"]
body = json.dumps({"jsonrpc": "2.0", "method": "bench/echo", "params": {"text": "x" * size}})
start = time.perf_counter()
lines = b"".join((json.dumps({"id": 2 + i, "cmd": "send_lsp_message", "args": {"serverId": server, "message": body}}) + "\n").encode()
                 for i in range(count))
core.stdin.write(lines)
received = 0
for line in out:
    message = json.loads(line)
    if message.get("event") == "lsp-server-message":
        received += 1
        if received == count:
            break
wall = time.perf_counter() - start
core.stdin.close()
core.wait()
print(f"wall={wall:.4f} messages={received}")
