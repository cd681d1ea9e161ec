#!/usr/bin/env python3
"""ipdtool translate against the local stand-in service (mt_mock.py over HTTPS with a
certificate made here by openssl req).

Usage: mt_check.py --tool IPDTOOL [--corpus DIR]

Checks:
  - page 1 of a sample (cut to that page) translated to "de": exit 0, "requests: R" with R >= 1 and "imported: N"
    with N >= 1; every request was POST /translate?api-version=3.0&to=de&textType=html with the
    key header and a JSON content type, its body [{"Text": ...}] of ASCII text only; every batch
    but the last is longer than 2,047 bytes; pdftotext of page 1 is upper-case and, case
    folded, has the words of the original page; qpdf --check passes;
  - every reply adds a paragraph the request did not hold: the page text does not take it;
  - a wrong key: exit 2 with the service's message, no OUT;
  - an http address: exit 2, nothing sent;
  - --languages: sorted by name, no Klingon; --usage prints the service's message.
Exit 1 when a check failed, 77 when openssl, pdftotext or qpdf is missing.
"""
import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SAMPLE = "004-pdflatex-4-pages_pdflatex-4-pages.pdf"
KEY = "test-key-0123"


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def words(text):
    text = re.sub(r"[-\u00ad]\s*", "", text)
    return [w.casefold() for w in re.findall(r"\w+", text)]


def page_text(path):
    r = run(["pdftotext", "-enc", "UTF-8", "-f", "1", "-l", "1", path, "-"])
    return r.stdout if r.returncode == 0 else None


class Mock:
    def __init__(self, tmp, extra=False):
        self.log = os.path.join(tmp, "mock%s.log" % ("x" if extra else ""))
        open(self.log, "w").close()
        here = os.path.dirname(os.path.abspath(__file__))
        cmd = [sys.executable, os.path.join(here, "mt_mock.py"), "--cert", os.path.join(tmp, "cert.pem"),
               "--key", os.path.join(tmp, "key.pem"), "--api-key", KEY, "--log", self.log]
        if extra:
            cmd.append("--extra-para")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.port = int(line.split()[1])
        self.url = "https://127.0.0.1:%d/" % self.port

    def requests(self):
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    a = ap.parse_args()
    for t in ("openssl", "pdftotext", "qpdf"):
        if not shutil.which(t):
            print("missing " + t)
            return 77
    corpus = a.corpus or os.path.join(os.environ.get("TARVO_SHARED_DIR", ""), "corpus", "samples")
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        # One page is what the tool translates: the rest would only be read and written again.
        src = os.path.join(tmp, "page1.pdf")
        r = run(["qpdf", "--empty", "--pages", os.path.join(corpus, SAMPLE), "1", "--", src])
        if r.returncode not in (0, 3):
            print("qpdf could not cut page 1: " + r.stderr)
            return 1
        r = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", os.path.join(tmp, "key.pem"),
                 "-out", os.path.join(tmp, "cert.pem")])
        if r.returncode != 0:
            print("openssl req failed: " + r.stderr)
            return 1
        ca = os.path.join(tmp, "cert.pem")
        # The stand-in adds a paragraph to every reply: the checks of the page text cover it too.
        mock = Mock(tmp, extra=True)
        try:
            out = os.path.join(tmp, "de.pdf")
            base = [a.tool, "translate", "--endpoint", mock.url, "--ca", ca]
            r = run(base + ["--key", KEY, "--to", "de", src, out])
            m = re.search(r"^requests: (\d+)$", r.stdout, re.M)
            n = re.search(r"^imported: (\d+)$", r.stdout, re.M)
            if r.returncode != 0 or not m or not n or int(m.group(1)) < 1 or int(n.group(1)) < 1:
                problems.append("translate: exit %d %r %s" % (r.returncode, r.stdout, r.stderr.strip()[:300]))
            else:
                posts = [q for q in mock.requests() if q["method"] == "POST"]
                if len(posts) != int(m.group(1)):
                    problems.append("%d requests reported, %d made" % (int(m.group(1)), len(posts)))
                for i, q in enumerate(posts):
                    if q["path"] != "/translate?api-version=3.0&to=de&textType=html" or not q["key_ok"] or \
                            "application/json" not in (q["content_type"] or ""):
                        problems.append("request %d: %s key_ok=%s %s" % (i, q["path"], q["key_ok"], q["content_type"]))
                    body = json.loads(q["body"])
                    if not (isinstance(body, list) and len(body) == 1 and list(body[0]) == ["Text"]):
                        problems.append("request %d: body shape %r" % (i, q["body"][:80]))
                    if any(ord(c) > 127 for c in q["body"]):
                        problems.append("request %d: non-ASCII in the body" % i)
                    if i + 1 < len(posts) and len(body[0]["Text"]) <= 2047:
                        problems.append("request %d: a batch of %d bytes before the last" % (i, len(body[0]["Text"])))
                before, after = page_text(src), page_text(out)
                lower = [w for w in re.findall(r"\w+", after or "") if w != w.upper()]
                if lower:
                    problems.append("lower-case words left on the page: %s" % lower[:10])
                if "INJECTED" in (after or ""):
                    problems.append("the page took a paragraph the request did not hold")
                if collections.Counter(words(after or "")) != collections.Counter(words(before or "")):
                    problems.append("page words differ from the original's")
                check = run(["qpdf", "--check", out])
                if check.returncode not in (0, 3):
                    problems.append("qpdf --check: " + (check.stdout + check.stderr).strip()[-300:])
            bad = os.path.join(tmp, "bad.pdf")
            r = run(base + ["--key", KEY + "x", "--to", "de", src, bad])
            if r.returncode != 2 or "not authorized" not in r.stderr or os.path.exists(bad):
                problems.append("refused request: exit %d %s" % (r.returncode, r.stderr.strip()[:200]))
            count = len(mock.requests())
            r = run([a.tool, "translate", "--endpoint", "http://127.0.0.1:%d/" % mock.port, "--key", KEY, "--to", "de",
                     src, os.path.join(tmp, "http.pdf")])
            if r.returncode != 2 or len(mock.requests()) != count:
                problems.append("http address: exit %d, %d requests" % (r.returncode, len(mock.requests()) - count))
            r = run(base + ["--key", KEY, "--languages"])
            rows = [l.split("\t") for l in r.stdout.splitlines()]
            names = [row[1] for row in rows if len(row) == 4]
            if r.returncode != 0 or len(names) != len(rows) or names != sorted(names) or \
                    any("klingon" in l.lower() for l in r.stdout.splitlines()) or "de" not in [x[0] for x in rows]:
                problems.append("--languages: exit %d %r" % (r.returncode, r.stdout[:300]))
            r = run(base + ["--key", KEY, "--usage"])
            if r.returncode != 0 or "characters of" not in r.stdout:
                problems.append("--usage: exit %d %r" % (r.returncode, r.stdout))
        finally:
            mock.stop()
    for p in problems:
        print("FAIL " + p)
    print("%d failed" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
