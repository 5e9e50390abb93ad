#!/usr/bin/python3
"""A package index on the loopback interface serving the wheels of one directory.

package_index.py WHEEL_DIR [--hold]   prints the port, then serves /simple/<project>/ until killed.

With --hold, a wheel is not sent until a line arrives on standard input: each held download prints
"held <file>" first, so a test sees an install under way and decides when it may end.
"""
import html
import http.server
import os
import re
import sys
import threading

WHEELS = sys.argv[1]
HOLD = "--hold" in sys.argv[2:]
released = threading.Event()


def normalise(name):
    return re.sub(r"[-_.]+", "-", name).lower()


class Index(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        if len(parts) == 2 and parts[0] == "simple":
            links = [f'<a href="/files/{html.escape(f)}">{html.escape(f)}</a>'
                     for f in sorted(os.listdir(WHEELS)) if normalise(f.split("-")[0]) == normalise(parts[1])]
            if not links:
                return self.send(404, b"not found", "text/plain")
            body = ("<!DOCTYPE html><html><body>" + "".join(links) + "</body></html>").encode()
            return self.send(200, body, "text/html")
        if len(parts) == 2 and parts[0] == "files" and parts[1] in os.listdir(WHEELS):
            if HOLD and not released.is_set():
                print("held", parts[1], flush=True)
                released.wait()
            with open(os.path.join(WHEELS, parts[1]), "rb") as f:
                return self.send(200, f.read(), "application/octet-stream")
        self.send(404, b"not found", "text/plain")


def release():
    sys.stdin.readline()
    released.set()


if HOLD:
    threading.Thread(target=release, daemon=True).start()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Index)
print(server.server_address[1], flush=True)
server.serve_forever()
