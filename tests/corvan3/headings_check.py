#!/usr/bin/env python3
"""Heading bookmarks of a document without an outline, exported as HTML.

data/headings.pdf (`groff -ms -Tpdf headings.ms`) has four one-word headings in a larger bold
font over two pages. In one file and with a file per page, the bookmark list names each heading
once, in order; each link leads to an anchor around that heading's word in the file it names;
no anchor name is empty or written twice.
"""
import argparse
import collections
import glob
import os
import re
import subprocess
import sys
import tempfile

os.environ.setdefault("TARVO_HOME", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))

HEADINGS = ["Introduction", "Methods", "Results", "Discussion"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("pdf")
    args = ap.parse_args()
    fails = []
    with tempfile.TemporaryDirectory() as tmp:
        for per_page in ("0", "1"):
            out = os.path.join(tmp, "per" + per_page)
            os.mkdir(out)
            p = subprocess.run([args.tool, "export", "--format", "html3", "--set", "Output Images=0", "--set",
                                "File Per Page=" + per_page, args.pdf, os.path.join(out, "doc.html")],
                               capture_output=True, timeout=300)
            label = "file per page" if per_page == "1" else "one file"
            if p.returncode != 0:
                fails.append("%s: exit %d: %s" % (label, p.returncode, p.stderr.decode()[-300:]))
                continue
            texts = {os.path.basename(f): open(f, encoding="utf-8").read() for f in glob.glob(os.path.join(out, "*.html"))}
            lists = [t[t.index('name="toc"'):] for t in texts.values() if 'name="toc"' in t]
            entries = re.findall(r'href="([^"#]*)#(t\d+)"[^>]*>([^<]*)</a>', lists[0]) if len(lists) == 1 else []
            if [e[2] for e in entries] != HEADINGS:
                fails.append("%s: the list names %s" % (label, [e[2] for e in entries]))
            for name, target, title in entries:
                page = texts.get(name) if name else next(t for t in texts.values() if 'name="toc"' in t)
                if page is None or not re.search(r'name="%s">%s</a>' % (target, title), page):
                    fails.append("%s: %s#%s: no anchor on the heading %s" % (label, name, target, title))
            for name, text in texts.items():
                names = collections.Counter(re.findall(r'\bname="([^"]*)"', text))
                bad = [n for n, count in names.items() if count > 1 or not n]
                if bad:
                    fails.append("%s: %s: anchor names empty or written twice: %s" % (label, name, bad))
    for f in fails:
        print("FAIL", f)
    print("headings: %d failures" % len(fails))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
