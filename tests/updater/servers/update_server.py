"""A loopback HTTPS update server for the updater's tests.

Usage: update_server.py WORKDIR

Makes a throw-away certificate authority and a certificate for 127.0.0.1 with openssl in WORKDIR,
then serves the files of WORKDIR/www over HTTPS on 127.0.0.1 (a free port). A file is served in
chunks, so a client sees its download progress. Prints one JSON line with the port, the
authority's PEM path and its own pid, then serves until terminated.
"""
import json
import os
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from test_certificates import make_test_certificates  # noqa: E402

WORKDIR = sys.argv[1]
WWW = os.path.join(WORKDIR, "www")


def make_certificates():
    make_test_certificates(WORKDIR, "Zarvo Update Test CA")


class Files(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = os.path.normpath(os.path.join(WWW, self.path.lstrip("/").split("?")[0]))
        if not path.startswith(WWW + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for start in range(0, len(body), 65536):
            self.wfile.write(body[start:start + 65536])
            self.wfile.flush()


def main():
    os.makedirs(WWW, exist_ok=True)
    make_certificates()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Files)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(WORKDIR, "server.pem"), os.path.join(WORKDIR, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(json.dumps({"port": server.server_address[1], "ca": os.path.join(WORKDIR, "ca.pem"), "pid": os.getpid()}),
          flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
