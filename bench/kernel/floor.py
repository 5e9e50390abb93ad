"""The floor of a workload: how long the kernel alone takes to produce its messages.

A bare pyzmq client on the kernelspec the bench uses: it sends one signed execute_request and takes
the iopub frames as they come, never copying or decoding the large ones (only the header and the
parent header, a few hundred bytes, are read to know which message ended the run). What a client
adds on top of this (verify, parse, pass on) is its own cost. Each row is the median of N runs on
one kernel; the times of arrival of the large messages show how the kernel paces them.

Usage (through the bench's environment): bench/kernel/run floor [runs [workload...]]
"""

import json
import statistics
import subprocess
import sys
import time

import zmq
from jupyter_client.manager import KernelManager
from jupyter_client.session import Session

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from kernel_bench import WORKLOADS, select_workloads  # noqa: E402

LARGE = 1024 * 1024


def connect(km):
    info = km.get_connection_info()
    session = Session(key=km.session.key, signature_scheme=km.session.signature_scheme)
    context = zmq.Context.instance()
    shell = context.socket(zmq.DEALER)
    shell.connect(f"{info['transport']}://{info['ip']}:{info['shell_port']}")
    iopub = context.socket(zmq.SUB)
    iopub.setsockopt(zmq.SUBSCRIBE, b"")
    iopub.setsockopt(zmq.RCVHWM, 0)
    iopub.connect(f"{info['transport']}://{info['ip']}:{info['iopub_port']}")
    # A SUB socket misses what is published before its subscription reaches the kernel: ask for
    # kernel_info until iopub hears something, then drain both.
    while not iopub.poll(200):
        session.send(shell, "kernel_info_request", {})
    time.sleep(0.5)
    for socket in (iopub, shell):
        while socket.poll(0):
            socket.recv_multipart(copy=False)
    return session, shell, iopub


def headers(frames):
    """header and parent_header of a message whose frames are zmq.Frame, decoding only those two."""
    delimiter = next(i for i, f in enumerate(frames) if f.bytes == b"<IDS|MSG>")
    return json.loads(frames[delimiter + 2].bytes), json.loads(frames[delimiter + 3].bytes)


def run_once(session, shell, iopub, code):
    t0 = time.perf_counter()
    sent = session.send(shell, "execute_request", {"code": code, "silent": False, "store_history": False})
    msg_id = sent["header"]["msg_id"]
    arrivals, idle, replied = [], False, False
    while not (idle and replied):
        ready = dict(poller.poll())
        if iopub in ready:
            frames = iopub.recv_multipart(copy=False)
            if any(len(f) >= LARGE for f in frames):
                arrivals.append(time.perf_counter() - t0)
                continue
            header, parent = headers(frames)
            if parent.get("msg_id") != msg_id:
                continue
            if header["msg_type"] == "status" and b'"idle"' in frames[-1].bytes:
                idle = True
        if shell in ready:
            shell.recv_multipart(copy=False)
            replied = True
    return time.perf_counter() - t0, arrivals


poller = zmq.Poller()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    select_workloads(sys.argv[2:])
    km = KernelManager(kernel_name="python3")
    km.start_kernel(stderr=subprocess.DEVNULL)
    try:
        session, shell, iopub = connect(km)
        poller.register(shell, zmq.POLLIN)
        poller.register(iopub, zmq.POLLIN)
        print(f"kernel alone, medians of {runs} (raw frames, nothing decoded but headers)")
        for name, code, times in WORKLOADS:
            walls, arrivals = [], []
            for _ in range(runs):
                t0 = time.perf_counter()
                for _ in range(times):
                    _, seen = run_once(session, shell, iopub, code)
                walls.append(time.perf_counter() - t0)
                arrivals.append(seen)
            line = f"{name:28} {statistics.median(walls):8.3f} s"
            if arrivals[0]:
                firsts = [statistics.median(a[i] for a in arrivals) for i in range(len(arrivals[0]))]
                line += "   large messages in at " + ", ".join(f"{t:.3f}" for t in firsts) + " s"
            print(line, flush=True)
    finally:
        km.shutdown_kernel(now=True)


if __name__ == "__main__":
    main()
