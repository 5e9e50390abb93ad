#!/usr/bin/python3
# A scripted stand-in for conda, which is not packaged here. Tests copy it as "conda" into a bin
# directory of their own. It appends one JSON line per call ({"argv": [...], "path": PATH}) to
# "calls.log" beside itself and behaves as the word in "mode" beside itself says:
#   ok                   conda-shaped progress (lines separated by "\n\0"), a final JSON report, exit 0
#   not-found            "PackagesNotFoundError" on standard error, exit 1
#   missing              only "missing from the target environment" on standard error, exit 1
#   fail                 an error text with white space around it on standard error, exit 1
#   silent-fail          nothing on standard error, exit 1
#   invalid-stderr-fail  standard error that is not UTF-8, exit 1
#   kill                 killed by signal 9 before any output
#   slow                 one progress line (none for remove), then waits for a file "release" beside
#                        itself, then as ok
#   non-json             only lines that are not JSON, exit 0
#   invalid-utf8         a megabyte of invalid UTF-8 on standard output, then progress, exit 0
#   unsized              as ok, then a download whose size is not known ("maxval" 0)
import json
import os
import signal
import sys
import stat
import time

here = os.path.dirname(os.path.abspath(__file__))
try:
    with open(os.path.join(here, "mode")) as f:
        mode = f.read().strip()
except FileNotFoundError:
    mode = "ok"
with open(os.path.join(here, "calls.log"), "a") as log:
    log.write(json.dumps({"argv": sys.argv[1:], "path": os.environ.get("PATH")}) + "\n")
# A test that watches the calls puts a named pipe "reports" beside it: each call says "<command> <pid>" there.
reports = os.path.join(here, "reports")
if os.path.exists(reports) and stat.S_ISFIFO(os.stat(reports).st_mode):
    with open(reports, "w") as r:
        r.write(f"{sys.argv[1] if len(sys.argv) > 1 else ''} {os.getpid()}\n")

out = sys.stdout.buffer
err = sys.stderr.buffer
command = sys.argv[1] if len(sys.argv) > 1 else ""
package = sys.argv[-1] if len(sys.argv) > 1 else ""


def progress(fetch, maxval, value):
    out.write(json.dumps({"fetch": fetch, "finished": False, "maxval": maxval, "progress": value}).encode())
    out.write(b"\n\0")
    out.flush()


def wait_for_release():
    release = os.path.join(here, "release")
    deadline = time.monotonic() + 120
    while not os.path.exists(release) and time.monotonic() < deadline:
        time.sleep(0.05)


def report():
    out.write(json.dumps({"success": True, "actions": {"PREFIX": "x", "LINK": [{"name": package}]}},
                         indent=2).encode() + b"\n")


if mode == "kill":
    os.kill(os.getpid(), signal.SIGKILL)
if mode == "not-found":
    err.write(b"\nPackagesNotFoundError: The following packages are missing from the target environment:\n"
              b"  - " + package.encode() + b"\n\n")
    sys.exit(1)
if mode == "missing":
    err.write(b"the package is missing from the target environment\n")
    sys.exit(1)
if mode == "fail":
    err.write(b"\n  CondaHTTPError: HTTP 000 CONNECTION FAILED  \n\n")
    sys.exit(1)
if mode == "silent-fail":
    sys.exit(1)
if mode == "invalid-stderr-fail":
    err.write(b"\xff\xfe broken \xc3\n")
    sys.exit(1)
if command != "install":
    if mode == "slow":
        wait_for_release()
    out.write(b"Remove all packages in environment\n")
    sys.exit(0)

out.write(b"Collecting package metadata (repodata.json): done\n")
if mode == "non-json":
    out.write(b"Solving environment: done\n{not json\n")
    sys.exit(0)
if mode == "invalid-utf8":
    line = b"\xff\xfe\xc3" * 1000 + b"\n"
    for _ in range(350):
        out.write(line)
progress("ipykernel-6.29.5 ", 4, 1)
if mode == "slow":
    wait_for_release()
progress("ipykernel-6.29.5 ", 4, 4)
progress("tornado-6.4", 2, 1.0)
progress("tornado-6.4", 2, 3)
if mode == "unsized":
    progress("pip-24.0", 0, 5)
report()
