#!/usr/bin/python3
"""A package index on the loopback interface serving the wheels of one directory.

package_index.py WHEEL_DIR   prints the port, then serves /simple/<project>/ until killed.
"""
import html
import http.server
import os
import re
import sys

WHEELS = sys.argv[1]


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
            with open(os.path.join(WHEELS, parts[1]), "rb") as f:
                return self.send(200, f.read(), "application/octet-stream")
        self.send(404, b"not found", "text/plain")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Index)
print(server.server_address[1], flush=True)
server.serve_forever()
