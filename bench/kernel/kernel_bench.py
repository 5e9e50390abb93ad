"""Kernel sessions side by side with jupyter_client's blocking client on the same kernelspec.

Our side is the real command bodies behind `zarvo --headless`: this script plays the frontend,
sending JSON lines and reading the answer and "kernel-event" lines. "client CPU" is the CPU time of
the process that holds the kernel connection: the zarvo process on our side, this Python process
(jupyter_client) on the peer's. Medians of N runs; no assertion, ratios only.

Usage: kernel_bench.py <zarvo binary> [runs [workload...]]: a workload named is one whose name
starts with the text given ("3 x 20", "1,000"); none named runs them all.
"""

import collections
import json
import os
import resource
import statistics
import subprocess
import sys
import time

PYTHON = "/usr/bin/python3"
KERNEL = {
    "name": "python3",
    "display_name": "Python 3",
    "language": "python",
    "argv": [PYTHON, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
    "spec_dir": None,
    "source": "registered",
    "installer": "unknown",
    "environment": None,
}

WORKLOADS = [
    # name, code, number of times it is run in one measurement
    ("1,000 executes of 1+1", "1+1", 1000),
    ("200,000 printed lines", "print('\\n'.join(str(i) for i in range(200000)))", 1),
    ("20,000 flushed prints", "for i in range(20000): print(i, flush=True)", 1),
    (
        "3 x 20 MB display_data",
        "from IPython.display import display\n"
        "for _ in range(3): display({'text/plain': 'x' * (20 * 1024 * 1024)}, raw=True)",
        1,
    ),
]


def select_workloads(prefixes):
    """Keeps the workloads whose names start with one of prefixes; all of them when there is none."""
    if prefixes:
        WORKLOADS[:] = [w for w in WORKLOADS if any(w[0].startswith(prefix) for prefix in prefixes)]


def cpu_seconds_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def peak_rss_mib_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


# A line at least this long is parsed by parse_line's quick path.
LARGE_LINE = 1 << 20


def parse_line(buffer, start, end):
    """The line buffer[start:end], parsed; a large output's bulk (one long plain string) is left out.

    Python's json takes some 40 ms to build a 20 MiB str, work the page does in the program and
    jupyter_client does as part of its own client, so this frontend would time itself. In a line of
    at least LARGE_LINE bytes the longest stretch between two quotes is found (with find, no copy).
    When no backslash comes before the end of it, every quote up to there is a real one (no byte of
    a multi-byte UTF-8 sequence is a quote or a backslash), so the stretch is a string's body if an
    even number of quotes precede its opening one; such a body is dropped, unread, and the rest of
    the line (every other byte, its end included) is parsed whole. Any other line is parsed as is.
    """
    if end - start < LARGE_LINE:
        return json.loads(buffer[start:end])
    quotes = [buffer.find(b'"', start, end)]
    while quotes[-1] >= 0 and len(quotes) <= 256:
        quotes.append(buffer.find(b'"', quotes[-1] + 1, end))
    if quotes[-1] >= 0:  # too many strings to look through: parse it all
        return json.loads(buffer[start:end])
    body = max(range(0, len(quotes) - 2, 2), key=lambda i: quotes[i + 1] - quotes[i], default=None)
    if body is None or buffer.find(b"\\", start, quotes[body + 1]) >= 0:
        return json.loads(buffer[start:end])
    return json.loads(buffer[start : quotes[body] + 1] + buffer[quotes[body + 1] : end])


class Lines:
    """The program's output, line by line, read with readv into one buffer that is kept between
    lines: a 20 MiB line is copied once, from the pipe into memory already in use, where a
    BufferedReader's readline copies it three times (its buffer, its list of chunks, their join),
    into fresh memory each time."""

    def __init__(self, fd):
        self.fd = fd
        self.buffer = bytearray(LARGE_LINE)
        self.start = self.end = 0  # buffer[start:end] is read and not yet handed out

    def next(self):
        """The next line, parsed by parse_line."""
        scanned = self.start
        while (newline := self.buffer.find(b"\n", scanned, self.end)) < 0:
            scanned = self.end
            if self.end == len(self.buffer):
                if self.start == 0:
                    self.buffer.extend(bytes(len(self.buffer)))
                else:
                    held = self.end - self.start
                    self.buffer[:held] = self.buffer[self.start : self.end]
                    scanned -= self.start
                    self.start, self.end = 0, held
            read = os.readv(self.fd, [memoryview(self.buffer)[self.end :]])
            if read == 0:
                raise RuntimeError(f"the program's output ended inside a line ({self.end - self.start} bytes)")
            self.end += read
        start, self.start = self.start, newline + 1
        return parse_line(self.buffer, start, newline)


class Ours:
    def __init__(self, binary):
        self.proc = subprocess.Popen(
            [binary, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL
        )
        self.lines = Lines(self.proc.stdout.fileno())
        self.next_id = 0
        self.cells = 0
        self.session = None
        # Event lines read while waiting for an answer: a command may answer after its events.
        self.pending = collections.deque()

    def call(self, cmd, args):
        self.next_id += 1
        my_id = self.next_id
        self.proc.stdin.write((json.dumps({"id": my_id, "cmd": cmd, "args": args}) + "\n").encode())
        self.proc.stdin.flush()
        while True:
            line = self.lines.next()
            if line.get("id") == my_id:
                if "err" in line:
                    raise RuntimeError(line["err"])
                return line["ok"]
            if "id" not in line:
                self.pending.append(line)

    def next_event(self):
        line = self.pending.popleft() if self.pending else self.lines.next()
        return line.get("payload", {}).get("event", {})

    def start(self):
        t = time.perf_counter()
        self.session = self.call("connect_kernel", {"kernel": KERNEL, "notebookPath": ""})["session_id"]
        return time.perf_counter() - t

    def run(self, code, times):
        # The reply travels on shell and the outputs on iopub, so a run has ended only when its reply
        # is in and iopub has gone idle after the run's execute_input.
        lines = 0
        for _ in range(times):
            self.cells += 1
            cell = f"c{self.cells}"
            self.call("execute_request", {"sessionId": self.session, "cellId": cell, "code": code})
            started = replied = idle = False
            while not (replied and idle):
                event = self.next_event()
                if event.get("type") == "status_changed":
                    idle = idle or (started and event["execution_state"] == "idle")
                    continue
                if event.get("type") != "cell_output" or event.get("cell_id") != cell:
                    continue
                kind = event["output"]["type"]
                started = started or kind == "execute_input"
                if kind == "stream":
                    lines += event["output"]["text"].count("\n")
                replied = replied or kind == "execute_reply"
        return lines

    def cpu(self):
        return cpu_seconds_of(self.proc.pid)

    def rss(self):
        return peak_rss_mib_of(self.proc.pid)

    def close(self):
        # Quitting still writes a few lines (statuses of the stopping kernel); keep reading them.
        self.proc.stdin.close()
        self.proc.stdout.read()
        self.proc.wait(timeout=60)


class Peer:
    def __init__(self):
        from jupyter_client.manager import KernelManager

        # The run script points JUPYTER_DATA_DIR at a kernelspec with the argv of KERNEL.
        self.km = KernelManager(kernel_name="python3")
        self.client = None

    def start(self):
        t = time.perf_counter()
        self.km.start_kernel()
        self.client = self.km.blocking_client()
        self.client.start_channels()
        self.client.wait_for_ready(timeout=60)
        return time.perf_counter() - t

    def run(self, code, times):
        lines = 0
        for _ in range(times):
            msg_id = self.client.execute(code)
            while True:
                msg = self.client.get_iopub_msg(timeout=120)
                if msg["parent_header"].get("msg_id") != msg_id:
                    continue
                if msg["msg_type"] == "stream":
                    lines += msg["content"]["text"].count("\n")
                if msg["msg_type"] == "status" and msg["content"]["execution_state"] == "idle":
                    break
            self.client.get_shell_msg(timeout=120)
        return lines

    def cpu(self):
        usage = resource.getrusage(resource.RUSAGE_SELF)
        return usage.ru_utime + usage.ru_stime

    def rss(self):
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

    def close(self):
        self.client.stop_channels()
        self.km.shutdown_kernel(now=True)


def measure(make, runs):
    """Per workload: median wall seconds, median client CPU seconds, lines seen; and start → ready."""
    starts, results = [], {name: ([], [], set()) for name, _, _ in WORKLOADS}
    rss = {}
    for _ in range(runs):
        side = make()
        starts.append(side.start())
        for name, code, times in WORKLOADS:
            cpu0, t0 = side.cpu(), time.perf_counter()
            lines = side.run(code, times)
            results[name][0].append(time.perf_counter() - t0)
            results[name][1].append(side.cpu() - cpu0)
            results[name][2].add(lines)
        rss = side.rss()
        side.close()
    table = {name: (statistics.median(w), statistics.median(c), sorted(l)) for name, (w, c, l) in results.items()}
    return statistics.median(starts), table, rss


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    select_workloads(sys.argv[3:])
    ours = measure(lambda: Ours(binary), runs)
    peer = measure(Peer, runs)
    print(f"kernel sessions, medians of {runs}: ours / jupyter_client {__import__('jupyter_client').__version__}")
    print(f"{'workload':28} {'ours wall':>10} {'peer wall':>10} {'ratio':>6} {'ours cpu':>9} {'peer cpu':>9} {'ratio':>6}  lines")
    print(f"{'start -> ready':28} {ours[0]:10.3f} {peer[0]:10.3f} {ours[0] / peer[0]:6.2f}")
    for name, _, _ in WORKLOADS:
        ow, oc, ol = ours[1][name]
        pw, pc, pl = peer[1][name]
        print(f"{name:28} {ow:10.3f} {pw:10.3f} {ow / pw:6.2f} {oc:9.3f} {pc:9.3f} {oc / max(pc, 1e-6):6.2f}  ours {ol} peer {pl}")
    print(f"peak RSS of the client process: ours {ours[2]:.0f} MiB, peer {peer[2]:.0f} MiB (payload 60 MiB)")


if __name__ == "__main__":
    main()
