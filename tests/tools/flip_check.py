#!/usr/bin/env python3
"""ipdtool transflip against pdftotext -bbox-layout, pdftoppm and ImageMagick.

Usage: flip_check.py --tool IPDTOOL [--corpus DIR]

Checks:
  - a page with a short line at the left margin: each text line of the flipped page stands at
    (W - right, W - left) of the line with the same words before the flip, within 1 pt, at the
    same height, its words still reading left to right;
  - page 1 of a justified sample (cut to that page): the flipped page shows the same words
    (laying the boxes out again loses no word gap); qpdf --check passes;
  - an image-only page: the flipped page renders as the mirror image (convert -flop) of the
    page before, within 1 % of differing pixels;
  - a page range past the document's end: exit 2, no OUT.
Exit 1 when a check failed, 77 when a reference tool is missing.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

TEXT = "004-pdflatex-4-pages_pdflatex-4-pages.pdf"
SHORT = "016-libre-office-link_libre-office-link.pdf"
IMAGE = "019-grayscale-image_grayscale-image.pdf"


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


def lines(path):
    """[(text, xMin, yMin, xMax, yMax)] of page 1 and the page width."""
    r = run(["pdftotext", "-bbox-layout", "-f", "1", "-l", "1", path, "-"])
    body = re.sub(r"<!DOCTYPE[^>]*>", "", r.stdout)
    root = ET.fromstring(body)
    ns = {"x": "http://www.w3.org/1999/xhtml"}
    page = root.find(".//x:page", ns)
    out = []
    for line in root.iter("{http://www.w3.org/1999/xhtml}line"):
        words = [w.text or "" for w in line.iter("{http://www.w3.org/1999/xhtml}word")]
        box = [float(line.get(k)) for k in ("xMin", "yMin", "xMax", "yMax")]
        out.append((" ".join(words), *box))
    return out, float(page.get("width"))


def flip(tool, src, tmp, name):
    out = os.path.join(tmp, name)
    r = run([tool, "transflip", src, out, "1"])
    return out, (None if r.returncode == 0 else "%s: transflip exit %d: %s" % (name, r.returncode, r.stderr.strip()[:300]))


def check_mirrored(tool, src, tmp):
    out, error = flip(tool, src, tmp, "short.pdf")
    if error:
        return [error]
    before, width = lines(src)
    after, _ = lines(out)
    if not before:
        return ["no text lines in the short sample"]
    unmatched = []
    for text, x0, y0, x1, y1 in before:
        want = (width - x1, width - x0)
        if not any(t == text and abs(a0 - want[0]) <= 1 and abs(a1 - want[1]) <= 1 and abs(b0 - y0) <= 1
                   for t, a0, b0, a1, b1 in after):
            unmatched.append("%r at %.1f-%.1f" % (text[:30], x0, x1))
    if unmatched:
        return ["%d of %d lines not at their mirrored place: %s" % (len(unmatched), len(before), unmatched[:3])]
    return []


def check_same_text(tool, src, tmp):
    problems = []
    out, error = flip(tool, src, tmp, "flipped.pdf")
    if error:
        return [error]
    before = collections.Counter(w for l in lines(src)[0] for w in l[0].split())
    after = collections.Counter(w for l in lines(out)[0] for w in l[0].split())
    if before != after:
        problems.append("the flipped page shows other words: %s, lost %s" %
                        (list((after - before).elements())[:5], list((before - after).elements())[:5]))
    check = run(["qpdf", "--check", out])
    if check.returncode not in (0, 3):
        problems.append("qpdf --check: " + (check.stdout + check.stderr).strip()[-300:])
    bad = os.path.join(tmp, "bad.pdf")
    r = run([tool, "transflip", src, bad, "2-3"])
    if r.returncode != 2 or os.path.exists(bad):
        problems.append("a range past the end: exit %d, OUT %s" % (r.returncode, os.path.exists(bad)))
    return problems


def check_image(tool, src, tmp):
    out = os.path.join(tmp, "image-flipped.pdf")
    r = run([tool, "transflip", src, out])
    if r.returncode != 0:
        return ["image page: transflip exit %d: %s" % (r.returncode, r.stderr.strip()[:300])]
    for name, pdf in (("before", src), ("after", out)):
        r = run(["pdftoppm", "-r", "50", "-png", "-singlefile", pdf, os.path.join(tmp, name)])
        if r.returncode != 0:
            return ["pdftoppm %s: %s" % (name, r.stderr.strip())]
    flop = os.path.join(tmp, "flop.png")
    run(["convert", os.path.join(tmp, "before.png"), "-flop", flop])
    r = run(["compare", "-metric", "AE", "-fuzz", "10%", flop, os.path.join(tmp, "after.png"), "null:"])
    size = run(["identify", "-format", "%w %h", flop]).stdout.split()
    try:
        differing = float(r.stderr.split()[0])
        total = int(size[0]) * int(size[1])
    except (ValueError, IndexError):
        return ["image page: compare gave %r" % r.stderr.strip()]
    if differing > 0.01 * total:
        return ["image page: %d of %d pixels differ from the mirrored page" % (differing, total)]
    return []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    a = ap.parse_args()
    for t in ("pdftotext", "pdftoppm", "qpdf", "convert", "compare", "identify"):
        if not shutil.which(t):
            print("missing " + t)
            return 77
    corpus = a.corpus or os.path.join(os.environ.get("TARVO_SHARED_DIR", ""), "corpus", "samples")
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "page1.pdf")
        r = run(["qpdf", "--empty", "--pages", os.path.join(corpus, TEXT), "1", "--", src])
        if r.returncode not in (0, 3):
            print("qpdf could not cut page 1: " + r.stderr)
            return 1
        problems += check_mirrored(a.tool, os.path.join(corpus, SHORT), tmp)
        problems += check_same_text(a.tool, src, tmp)
        problems += check_image(a.tool, os.path.join(corpus, IMAGE), tmp)
    for p in problems:
        print("FAIL " + p)
    print("%d failed" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
