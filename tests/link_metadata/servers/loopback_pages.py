"""Loopback web servers for the link-preview fetch tests.

Usage: loopback_pages.py WORKDIR

Makes a throw-away certificate authority and a server certificate for 127.0.0.1 with openssl
in WORKDIR, then serves the same routes over HTTP on 127.0.0.1 and on 127.0.0.2 and over
HTTPS on 127.0.0.1, plus an HTTP proxy (absolute-form GET and CONNECT to 127.0.0.0/8 only) on
127.0.0.1. Prints one JSON line with the ports, the authority's PEM path and its own pid, then
serves until terminated. Every wait is bounded, and nothing but loopback addresses is used.
"""
import gzip
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

import brotli

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from test_certificates import make_test_certificates  # noqa: E402

WORKDIR = sys.argv[1]
STALL_SECONDS = 8
# Three of these add up to more than the fetch deadline, two do not.
SLOW_HOP_SECONDS = 2
PORTS = {}

PAGE = (
    "<!doctype html><html><head><title>{title}</title>"
    '<meta property="og:description" content="{description}">'
    '<meta property="og:image" content="img/og.png">'
    '<link rel="icon" href="/icons/fav.png"></head><body>page</body></html>'
)


def brotli_bomb():
    """A few kilobytes that decode to 512 MiB: a title, then zeros."""
    compressor = brotli.Compressor(quality=5)
    parts = [compressor.process(b"<title>bomb</title>")]
    zeros = bytes(1024 * 1024)
    for _ in range(512):
        parts.append(compressor.process(zeros))
    parts.append(compressor.finish())
    return b"".join(parts)


def make_certificates():
    make_test_certificates(WORKDIR, "Zarvo Loopback Test CA")


class Pages(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def other_origin(self):
        if self.server.server_address[0] == "127.0.0.1":
            return "http://127.0.0.2:%d" % PORTS["http_b"]
        return "http://127.0.0.1:%d" % PORTS["http_a"]

    def answer(self, code, body=b"", headers=(), phrase=None):
        self.send_response(code, phrase)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def cut_short(self, framing, sent):
        """A 200 answer whose body ends, with the connection, before its framing says it does."""
        self.send_response(200)
        self.send_header(*framing)
        self.end_headers()
        self.wfile.write(sent)
        self.close_connection = True

    def page(self, title, description="loopback", headers=()):
        body = PAGE.format(title=title, description=description).encode()
        self.answer(200, body, [("Content-Type", "text/html"), *headers])

    def redirect(self, location, code=302):
        self.answer(code, b"<title>redirect body</title>", [("Location", location)])

    def do_GET(self):
        path = urlsplit(self.path).path
        parts = path.strip("/").split("/")
        head = parts[0]
        if head == "page":
            self.page("Loopback page")
        elif head == "chain":
            left = int(parts[1])
            if left == 0:
                self.page("End of chain")
            else:
                self.redirect("%s/chain/%d" % (self.other_origin(), left - 1), 301 if left % 2 else 307)
        elif head == "hops":
            left = int(parts[1])
            if left == 0:
                self.page("After hops")
            else:
                self.redirect("/hops/%d" % (left - 1), 302)
        elif head == "status":
            self.answer(int(parts[1]), b"<title>status body</title>")
        elif head == "phrase":
            self.answer(404, b"", phrase='Gone "Fishing"\\ caf\xe9')
        elif head == "unknown-status":
            self.answer(599, b"")
        elif head == "high-status":
            self.answer(600, b"<title>Six hundred</title>")
        elif head == "no-location":
            self.answer(302, b"<title>Redirect without location</title>")
        elif head == "bad-location":
            self.answer(302, b"<title>Unusable location</title>", [("Location", "http://[bad")])
        elif head == "no-content":
            self.answer(204)
        elif head == "gzip":
            body = gzip.compress(PAGE.format(title="Gzip page", description="zipped").encode())
            self.answer(200, body, [("Content-Encoding", "gzip")])
        elif head == "brotli":
            body = brotli.compress(PAGE.format(title="Brotli page", description="squeezed").encode())
            self.answer(200, body, [("Content-Encoding", "br")])
        elif head == "corrupt-gzip":
            self.answer(200, b"\x1f\x8b\x08\x00this is not deflate data", [("Content-Encoding", "gzip")])
        elif head == "latin1":
            body = "<title>Caf\xe9 Cr\xe8me</title>".encode("latin-1")
            self.answer(200, body, [("Content-Type", "text/html; charset=iso-8859-1")])
        elif head == "image.png":
            body = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000")
            self.answer(200, body, [("Content-Type", "image/png")])
        elif head == "big":
            self.answer(200, b"<title>big</title>" + b"x" * (10 * 1024 * 1024 + 1))
        elif head == "big-gzip":
            body = gzip.compress(b"<title>bomb</title>" + b" " * (11 * 1024 * 1024))
            self.answer(200, body, [("Content-Encoding", "gzip")])
        elif head == "brotli-bomb":
            self.answer(200, brotli_bomb(), [("Content-Encoding", "br")])
        elif head == "deep-body":
            body = b"<html><head><title>Deep body</title><meta property=og:image content=/card.png></head><body>"
            self.answer(200, body + b"<div>" * 50000)
        elif head == "deep-head":
            self.answer(200, b"<head><title>Lost</title><template>" + b"<div>" * 50000)
        elif head == "cookie":
            self.send_response(302)
            self.send_header("Set-Cookie", "session=secret; Path=/")
            self.send_header("Location", "/echo")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif head == "auth-hop":
            self.redirect("%s/echo" % self.other_origin())
        elif head == "echo":
            seen = {name: self.headers.get(name) for name in
                    ("User-Agent", "Accept", "Accept-Encoding", "Authorization", "Cookie")}
            if isinstance(self.connection, ssl.SSLSocket):
                seen["alpn"] = self.connection.selected_alpn_protocol()
                seen["tls"] = self.connection.version()
            body = ("<title>%s</title>" % self.path).encode() + b"<meta name=description content='" + \
                json.dumps(seen).encode() + b"'>"
            self.answer(200, body)
        elif head == "stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<title>partial")
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
            self.close_connection = True
        elif head == "slow-hop":
            time.sleep(SLOW_HOP_SECONDS)
            left = int(parts[1])
            if left == 0:
                self.page("After slow hops")
            else:
                self.redirect("/slow-hop/%d" % (left - 1))
        elif head == "early-hints":
            # An interim answer whose Location must not be taken for the final answer's.
            self.wfile.write(b"HTTP/1.1 103 Early Hints\r\nLocation: /status/404\r\n\r\n")
            self.page("After early hints")
        elif head == "short-body":
            self.cut_short(("Content-Length", "100000"), b"<title>short</title>")
        elif head == "broken-chunks":
            self.cut_short(("Transfer-Encoding", "chunked"), b"14\r\n<title>chunked</title>\r\nzz\r\n")
        elif head == "stall-headers":
            time.sleep(STALL_SECONDS)
            self.close_connection = True
        else:
            self.answer(404, b"")


class Proxy(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_use(self, what):
        with open(os.path.join(WORKDIR, "proxy.log"), "a") as log:
            log.write(what + "\n")

    def do_GET(self):
        self.log_use("GET " + self.path)
        body = ("<title>Proxied %s</title>" % self.path).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_CONNECT(self):
        host, _, port = self.path.rpartition(":")
        if not host.startswith("127."):
            self.send_error(403)
            return
        self.log_use("CONNECT " + self.path)
        upstream = socket.create_connection((host, int(port)), timeout=10)
        self.send_response(200, "Connection established")
        self.end_headers()
        client = self.connection
        deadline = time.monotonic() + 10
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([client, upstream], [], [], 1)
                for source in ready:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is client else client).sendall(data)
        finally:
            upstream.close()
            self.close_connection = True


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    make_certificates()
    ThreadingHTTPServer.daemon_threads = True
    PORTS["http_a"] = serve(ThreadingHTTPServer(("127.0.0.1", 0), Pages))
    PORTS["http_b"] = serve(ThreadingHTTPServer(("127.0.0.2", 0), Pages))
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.path.join(WORKDIR, "server.pem"), os.path.join(WORKDIR, "server.key"))
    tls.set_alpn_protocols(["h2", "http/1.1"])
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    secure.socket = tls.wrap_socket(secure.socket, server_side=True)
    PORTS["https"] = serve(secure)
    # The same certificate on an address it does not name.
    misnamed = ThreadingHTTPServer(("127.0.0.2", 0), Pages)
    misnamed.socket = tls.wrap_socket(misnamed.socket, server_side=True)
    PORTS["https_misnamed"] = serve(misnamed)
    PORTS["proxy"] = serve(ThreadingHTTPServer(("127.0.0.1", 0), Proxy))
    print(json.dumps({**PORTS, "ca": os.path.join(WORKDIR, "ca.pem"), "pid": os.getpid(),
                      "proxy_log": os.path.join(WORKDIR, "proxy.log")}), flush=True)
    # Serve until the test terminates us; never longer than a test could take.
    time.sleep(600)


main()
