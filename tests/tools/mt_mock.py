#!/usr/bin/env python3
"""A stand-in for a machine-translation web service (version-3 text translation requests) over
HTTPS on 127.0.0.1, for the tests of ipdtool translate.

Usage: mt_mock.py --cert PEM --key PEM --api-key KEY --log FILE [--extra-para]

Prints "port N" once listening. Answers:
  POST /translate?api-version=3.0&to=CODE&textType=html with the header
       Ocp-Apim-Subscription-Key: KEY and a body [{"Text": ...}]: the text with its character
       references decoded and everything outside tags upper-cased, detected language "en";
       with --extra-para a paragraph <p id="999999"> the request did not hold is added.
       A wrong key gives 401 and an error object; the target "xx" gives 400 and one.
  GET  /languages?api-version=3.0: a translation table (with a Klingon entry).
  GET  /usage?api-version=3.0: a usage message.
Each request is appended to the log as one JSON line (method, path, key header present and
equal, content type, body).
"""
import argparse
import html
import http.server
import json
import re
import ssl
import sys
import urllib.parse

LANGUAGES = {
    "fr": {"name": "French", "nativeName": "Fran\u00e7ais", "dir": "ltr"},
    "de": {"name": "German", "nativeName": "Deutsch", "dir": "ltr"},
    "tlh-Latn": {"name": "Klingon (Latin)", "nativeName": "Klingon (Latin)", "dir": "ltr"},
    "ar": {"name": "Arabic", "nativeName": "\u0627\u0644\u0639\u0631\u0628\u064a\u0629", "dir": "rtl"},
    "el": {"name": "Greek", "nativeName": "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "dir": "ltr"},
}


def translate(text):
    parts = re.split(r"(<[^>]*>)", text)
    return "".join(p if i % 2 else html.unescape(p).upper() for i, p in enumerate(parts))


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def reply(self, status, obj):
        data = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def record(self, body):
        with open(self.server.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "key_ok": self.headers.get("Ocp-Apim-Subscription-Key") == self.server.api_key,
                                "content_type": self.headers.get("Content-type"),
                                "body": body}) + "\n")

    def check_key(self):
        if self.headers.get("Ocp-Apim-Subscription-Key") != self.server.api_key:
            self.reply(401, {"error": {"code": 401000, "message": "The request is not authorized because credentials are missing or invalid."}})
            return False
        return True

    def do_GET(self):
        self.record(None)
        url = urllib.parse.urlparse(self.path)
        if not self.check_key():
            return
        if url.path == "/languages":
            self.reply(200, {"translation": LANGUAGES})
        elif url.path == "/usage":
            self.reply(200, {"usage": {"message": "42 characters of 2000000 used"}})
        else:
            self.reply(404, {"error": {"code": 404000, "message": "No such resource."}})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        self.record(body)
        if not self.check_key():
            return
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path != "/translate":
            self.reply(404, {"error": {"code": 404000, "message": "No such resource."}})
            return
        if query.get("to") == ["xx"]:
            self.reply(400, {"error": {"code": 400036, "message": "The target language is not valid."}})
            return
        items = json.loads(body)
        out = []
        for item in items:
            text = translate(item["Text"])
            if self.server.extra:
                text += "<p id=\"999999\"><span>INJECTED</span></p>"
            out.append({"detectedLanguage": {"language": "en", "score": 1.0},
                        "translations": [{"text": text, "to": query.get("to", [""])[0]}]})
        self.reply(200, out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--api-key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--extra-para", action="store_true")
    a = ap.parse_args()
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.api_key = a.api_key
    server.log = a.log
    server.extra = a.extra_para
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
