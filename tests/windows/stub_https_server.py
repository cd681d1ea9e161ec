#!/usr/bin/env python3
"""A small https server for the program's web tests, on 127.0.0.1 only.

Usage: stub_https_server.py FOLDER PORT CERT KEY

Every request (GET or POST) is appended to FOLDER/requests.log as one line
"METHOD PATH BODY". The reply body is the file of FOLDER named after the path without its
query, its slashes turned into '_' ("/upgrade_available/" -> "upgrade_available"); a path
with no such file gets 404.
"""
import http.server
import os
import ssl
import sys

folder, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, body):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write("%s %s %s\n" % (self.command, self.path, body))
        name = self.path.split("?")[0].strip("/").replace("/", "_") or "index"
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.answer("")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.answer(self.rfile.read(n).decode("utf-8", "replace"))

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
