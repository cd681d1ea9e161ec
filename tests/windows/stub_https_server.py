#!/usr/bin/env python3
"""A small https server for the program's web tests, on 127.0.0.1 only.

Usage: stub_https_server.py FOLDER PORT CERT KEY

Every request (GET or POST) is appended to FOLDER/requests.log as one line
"METHOD PATH BODY". The reply body is the file of FOLDER named after the path without its
query, its slashes turned into '_' ("/upgrade_available/" -> "upgrade_available"); a path
with no such file gets 404. The Nth request of a path (from 1) is answered from NAME.N when
that file exists (a sequence of replies), and its raw body is kept as NAME.body.N; its
Content-Type header is logged in FOLDER/headers.log. A reply whose file NAME.nolength exists
is sent without a Content-Length header (the connection's end closes it). A reply file
beside which a file FILE.slow exists is sent 1 KiB every 50 ms (a long download to stop).
"""
import http.server
import os
import ssl
import sys
import time

folder, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


counts = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, body, raw=b""):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write("%s %s %s\n" % (self.command, self.path, body))
        name = self.path.split("?")[0].strip("/").replace("/", "_") or "index"
        counts[name] = counts.get(name, 0) + 1
        n = counts[name]
        with open(os.path.join(folder, "%s.body.%d" % (name, n)), "wb") as f:
            f.write(raw)
        with open(os.path.join(folder, "headers.log"), "a") as log:
            log.write("%s %s\n" % (name, self.headers.get("Content-Type", "")))
        path = os.path.join(folder, "%s.%d" % (name, n))
        if not os.path.isfile(path):
            path = os.path.join(folder, name)
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        if not os.path.isfile(os.path.join(folder, name + ".nolength")):
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if os.path.isfile(path + ".slow"):
            try:
                for at in range(0, len(data), 1024):
                    self.wfile.write(data[at:at + 1024])
                    self.wfile.flush()
                    time.sleep(0.05)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        self.wfile.write(data)

    def do_GET(self):
        self.answer("")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(n)
        self.answer(raw.decode("utf-8", "replace"), raw)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
