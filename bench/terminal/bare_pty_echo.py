# Baseline for the keystroke echo: the same keystrokes to the same shell on a bare PTY, read
# straight from the controller with no core in between.
# Usage: /usr/bin/python3 bare_pty_echo.py COUNT [SHELL]
import os, pty, select, sys, time

count = int(sys.argv[1])
shell = sys.argv[2] if len(sys.argv) > 2 else "/bin/bash"
pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm-256color"
    os.execv(shell, [shell, "-l"] if shell.endswith("/bash") else [shell])

def read_some():
    select.select([fd], [], [])
    return os.read(fd, 8192)

read_some()
time.sleep(0.5)
while select.select([fd], [], [], 0)[0]:
    os.read(fd, 8192)
samples = []
for _ in range(count):
    t0 = time.perf_counter()
    os.write(fd, b"a")
    read_some()
    samples.append((time.perf_counter() - t0) * 1e6)
    os.write(fd, b"\x7f")
    read_some()
samples.sort()
at = lambda q: samples[int(q * (len(samples) - 1))]
print(f"keystrokes={count} p50_us={at(0.5):.1f} p99_us={at(0.99):.1f} max_us={samples[-1]:.1f}")
os.kill(pid, 9)
os.waitpid(pid, 0)
