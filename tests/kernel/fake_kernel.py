"""A scripted FAKE kernel, not a real one: it speaks just enough of the Jupyter wire protocol to
provoke the faults a real kernel will not produce on demand.

usage: fake_kernel.py MODE CONNECTION_FILE
  bad-iopub-signature: answers kernel_info_request on shell correctly, and keeps publishing status
                       messages on iopub signed with the wrong key.
  never-ready:         binds every channel and never answers anything.
  never-ready-reporting: as never-ready, and once the first request reaches shell writes "probed PID"
                       to the named pipe that FAKE_KERNEL_REPORTS names.
  exit:                ends at once without binding anything.
  odd-messages:        answers kernel_info_request; answers complete_request with an inspect_reply;
                       answers each execute_request with a message type no client knows, a stream
                       without a parent, and an execute_reply "aborted" without execution_count.
  dies-on-request:     answers kernel_info_request; dies on any other request, leaving it unanswered.
  floods-while-stopped: answers kernel_info_request; for an execute_request whose code is "N PID",
                       PID being its parent (the client's process), stops that process, publishes N
                       stream lines of about 1 KiB, resumes the process and ends the execution. Its
                       own socket holds almost nothing and never drops: a line that finds no room
                       waits for it, up to 30 s, and then ends the flood early, so the client sees
                       exactly what its side could hold.
  exits-after-run:     answers kernel_info_request; for an execute_request whose code is "N PID", PID
                       being its parent (the client's process), stops that process, publishes busy,
                       N stream lines "line I" and idle, sends the execute_reply, closes its sockets
                       once all of that is on the wire, resumes the process and exits.
  ready-once:          answers kernel_info_request on its first launch; launched again on the same
                       connection file (a restart), writes CONNECTION_FILE.relaunched and behaves as
                       never-ready.
  subscribes-late:     answers every kernel_info_request on shell at once, but like a kernel that has
                       not yet taken the client's iopub subscription publishes nothing until it has
                       answered three; runs any execute_request as a cell printing "first output".
"""
import hashlib
import hmac
import json
import os
import signal
import sys
import uuid
from datetime import datetime, timezone

import zmq

mode, path = sys.argv[1], sys.argv[2]
reports = None
if mode == "never-ready-reporting":
    mode, reports = "never-ready", os.environ["FAKE_KERNEL_REPORTS"]
if mode == "ready-once":
    # Launched again on the same connection file (a restart), it never answers.
    marker = path + ".launched"
    if os.path.exists(marker):
        mode = "never-ready"
        open(path + ".relaunched", "w").close()
    else:
        open(marker, "w").close()
if mode == "exit":
    sys.exit(3)
with open(path) as f:
    conn = json.load(f)
key = conn["key"].encode()
iopub_key = b"not-the-key" if mode == "bad-iopub-signature" else key


def url(port):
    return f"tcp://{conn['ip']}:{port}"


def frames(msg_type, content, parent, signing_key):
    header = {"msg_id": str(uuid.uuid4()), "msg_type": msg_type, "session": "fake", "username": "fake",
              "date": datetime.now(timezone.utc).isoformat(), "version": "5.3"}
    parts = [json.dumps(p).encode() for p in (header, parent, {}, content)]
    mac = hmac.new(signing_key, digestmod=hashlib.sha256)
    for p in parts:
        mac.update(p)
    return [b"<IDS|MSG>", mac.hexdigest().encode()] + parts


ctx = zmq.Context()
shell = ctx.socket(zmq.ROUTER)
shell.bind(url(conn["shell_port"]))
control = ctx.socket(zmq.ROUTER)
control.bind(url(conn["control_port"]))
stdin = ctx.socket(zmq.ROUTER)
stdin.bind(url(conn["stdin_port"]))
iopub = ctx.socket(zmq.PUB)
if mode == "floods-while-stopped":
    iopub.setsockopt(zmq.SNDHWM, 1)
    iopub.setsockopt(zmq.SNDBUF, 4096)
    iopub.setsockopt(zmq.XPUB_NODROP, 1)
    iopub.setsockopt(zmq.SNDTIMEO, 30000)
iopub.bind(url(conn["iopub_port"]))

probes_answered = 0


def publish(msg_type, content, parent, signing_key):
    if mode == "subscribes-late" and probes_answered < 3:
        return
    iopub.send_multipart(frames(msg_type, content, parent, signing_key))


poller = zmq.Poller()
poller.register(shell, zmq.POLLIN)
while True:
    if dict(poller.poll(100)).get(shell):
        received = shell.recv_multipart()
        split = received.index(b"<IDS|MSG>")
        idents, header = received[:split], json.loads(received[split + 2])
        if mode == "never-ready":
            if reports:
                with open(reports, "w") as report:
                    report.write(f"probed {os.getpid()}\n")
                reports = None
            continue
        if header["msg_type"] == "kernel_info_request":
            # As a real kernel does: the client takes the status around the reply as the sign
            # that its iopub subscription has arrived.
            publish("status", {"execution_state": "busy"}, header, iopub_key)
            shell.send_multipart(idents + frames("kernel_info_reply", {"status": "ok"}, header, key))
            publish("status", {"execution_state": "idle"}, header, iopub_key)
            probes_answered += 1
        elif mode == "dies-on-request":
            os._exit(9)
        if mode == "odd-messages" and header["msg_type"] == "complete_request":
            shell.send_multipart(idents + frames("inspect_reply", {"status": "ok", "found": False, "data": {}}, header, key))
        if mode == "odd-messages" and header["msg_type"] == "execute_request":
            iopub.send_multipart(frames("status", {"execution_state": "busy"}, header, key))
            iopub.send_multipart(frames("custom_thing", {"x": 1}, header, key))
            iopub.send_multipart(frames("stream", {"name": "stdout", "text": "orphan"}, {}, key))
            shell.send_multipart(idents + frames("execute_reply", {"status": "aborted"}, header, key))
            iopub.send_multipart(frames("status", {"execution_state": "idle"}, header, key))
        if mode == "subscribes-late" and header["msg_type"] == "execute_request":
            publish("status", {"execution_state": "busy"}, header, key)
            publish("stream", {"name": "stdout", "text": "first output\n"}, header, key)
            shell.send_multipart(idents + frames("execute_reply", {"status": "ok", "execution_count": 1}, header, key))
            publish("status", {"execution_state": "idle"}, header, key)
        if mode == "floods-while-stopped" and header["msg_type"] == "execute_request":
            count, client = map(int, json.loads(received[split + 5])["code"].split())
            iopub.send_multipart(frames("status", {"execution_state": "busy"}, header, key))
            if client != os.getppid():
                sys.exit("the client is not this process's parent")
            os.kill(client, signal.SIGSTOP)
            try:
                for i in range(count):
                    text = f"{i:06d} " + "x" * 1017 + "\n"
                    iopub.send_multipart(frames("stream", {"name": "stdout", "text": text}, header, key))
            except zmq.Again:
                pass
            finally:
                os.kill(client, signal.SIGCONT)
            shell.send_multipart(idents + frames("execute_reply", {"status": "ok", "execution_count": 1}, header, key))
            iopub.send_multipart(frames("status", {"execution_state": "idle"}, header, key))
        if mode == "exits-after-run" and header["msg_type"] == "execute_request":
            count, client = map(int, json.loads(received[split + 5])["code"].split())
            if client != os.getppid():
                sys.exit("the client is not this process's parent")
            os.kill(client, signal.SIGSTOP)
            try:
                iopub.send_multipart(frames("status", {"execution_state": "busy"}, header, key))
                for i in range(count):
                    iopub.send_multipart(frames("stream", {"name": "stdout", "text": f"line {i}\n"}, header, key))
                shell.send_multipart(idents + frames("execute_reply", {"status": "ok", "execution_count": 1}, header, key))
                iopub.send_multipart(frames("status", {"execution_state": "idle"}, header, key))
                # Lingering until the peer's side of the connection holds everything.
                ctx.destroy(linger=30000)
            finally:
                os.kill(client, signal.SIGCONT)
            os._exit(0)
    if mode == "bad-iopub-signature":
        iopub.send_multipart(frames("status", {"execution_state": "idle"}, {}, iopub_key))
