#!/usr/bin/env python3
"""ipdtool headers checked with pdftotext, qpdf and pdffonts on a file of N pages (default 250).

Usage: headers_check.py --tool IPDTOOL [--pages N] [--keep DIR]

Writes an N-page PDF (a line of body text per page), adds the centre footer "Page [PAGENUM]"
with the format "%d of %d", and checks: `pdftotext -f i -l i` holds "Page i of N" for each i;
qpdf --check is clean; each page i (from 0) has exactly one XObject "KestuFormH-<i>"; pdffonts
lists the header font once, embedded. Exit 0 when every check holds.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile


def body_pdf(path, pages):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (4 + 2 * i) for i in range(pages)), pages),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i in range(pages):
        data = "BT /F1 12 Tf 72 400 Td (Body %d) Tj ET" % (i + 1)
        objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                    "/Resources << /Font << /F1 3 0 R >> >> >>" % (5 + 2 * i))
        objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data))
    out = b"%PDF-1.7\n"
    offsets = []
    for n, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (n, body.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--pages", type=int, default=250)
    ap.add_argument("--keep")
    ap.add_argument("--font", default="LiberationSans")
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="headerscheck")
    problems = []
    try:
        path = os.path.join(tmp, "body.pdf")
        body_pdf(path, a.pages)
        p = subprocess.run([a.tool, "headers", path, "--footer", "Page [PAGENUM]", "--format", "%d of %d", "--font", a.font],
                           capture_output=True, text=True, timeout=1800)
        if p.returncode != 0:
            print("PROBLEM: headers failed:", p.stderr.strip())
            return 1
        for i in range(1, a.pages + 1):
            t = subprocess.run(["pdftotext", "-q", "-f", str(i), "-l", str(i), path, "-"], capture_output=True,
                               text=True, timeout=60).stdout
            if "Page %d of %d" % (i, a.pages) not in t:
                problems.append("page %d: %r" % (i, t[-80:]))
        q = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True, timeout=300)
        if q.returncode != 0:
            problems.append("qpdf --check: " + q.stdout[-300:] + q.stderr[-300:])
        j = json.loads(subprocess.run(["qpdf", "--json", "--json-key=pages", "--json-key=qpdf", path],
                                      capture_output=True, text=True, timeout=300).stdout)
        objects = j["qpdf"][1]

        def obj(ref):
            v = objects.get("obj:" + ref, {})
            return v.get("value", v)

        for i, pg in enumerate(j["pages"]):
            res = obj(pg["object"]).get("/Resources", {})
            if isinstance(res, str):
                res = obj(res)
            xo = res.get("/XObject", {})
            if isinstance(xo, str):
                xo = obj(xo)
            names = [k for k in xo if k.startswith("/KestuFormH-")]
            if names != ["/KestuFormH-%d" % i]:
                problems.append("page %d: header forms %s" % (i + 1, names))
        fonts = subprocess.run(["pdffonts", path], capture_output=True, text=True, timeout=300).stdout.splitlines()[2:]
        header = [l for l in fonts if "Helvetica" not in l.split()[0]]
        if len(header) != 1 or " yes " not in header[0]:
            problems.append("pdffonts: %s" % header)
        if a.keep:
            shutil.copy(path, a.keep)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for pr in problems[:20]:
        print("PROBLEM:", pr)
    print("pages %d, problems %d" % (a.pages, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
