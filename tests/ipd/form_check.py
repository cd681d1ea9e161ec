#!/usr/bin/env python3
"""Moves a path drawn inside a form (ipdtool formedit) on pages of a file, saves, and checks
the result with qpdf and pdftoppm: qpdf --check passes, and the page drawn at 72 dpi differs
from the original only inside the path's old and new boxes (grown by 2 pixels). Also reports
what became of each enclosing form (rewritten, written in place).

Usage: form_check.py --tool IPDTOOL FILE [--pages N] [--move DX DY]
Tries pages in order until N pages (default 5) have a path inside a form. Exit 1 when a page
fails a check.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run(cmd, timeout=120):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def crop_box(path, page):
    r = run(["pdfinfo", "-f", str(page), "-l", str(page), "-box", path])
    if not r:
        return None
    m = re.search(r"Page\s+%d\s+CropBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)" % page, r.stdout.decode())
    return tuple(float(x) for x in m.groups()) if m else None


def rgb(path, page, out):
    r = run(["pdftoppm", "-r", "72", "-f", str(page), "-l", str(page), "-singlefile", path, out])
    if not r or r.returncode != 0:
        return None
    with open(out + ".ppm", "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    w, h = (int(x) for x in parts[1].split())
    return w, h, parts[3]


def differing_outside(a, b, boxes, crop):
    w, h, pa = a
    w2, h2, pb = b
    if (w, h) != (w2, h2):
        return -1
    left, bottom, right, top = crop
    n = 0
    for y in range(h):
        row = y * w * 3
        for x in range(w):
            i = row + x * 3
            if max(abs(pa[i + k] - pb[i + k]) for k in range(3)) <= 13:  # 5 % fuzz
                continue
            px, py = left + x + 0.5, top - y - 0.5
            if any(l - 2 <= px <= r + 2 and bt - 2 <= py <= t + 2 for l, bt, r, t in boxes):
                continue
            n += 1
    return n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("file")
    ap.add_argument("--pages", type=int, default=5)
    ap.add_argument("--move", nargs=2, type=float, default=[0.0, 20.0])
    args = ap.parse_args()
    r = run(["qpdf", "--show-npages", args.file])
    total = int(r.stdout) if r and r.returncode in (0, 3) else 0
    work = tempfile.mkdtemp(prefix="tarvo-form-")
    done = failed = 0
    try:
        for page in range(1, total + 1):
            if done >= args.pages:
                break
            out = os.path.join(work, "out%d.pdf" % page)
            r = run([args.tool, "formedit", "--page", str(page), "--move", "%g" % args.move[0], "%g" % args.move[1],
                     args.file, out])
            if r is None:
                print("page %d: FAIL timeout" % page)
                failed += 1
                continue
            if r.returncode == 3:
                continue  # no path inside a form on this page
            err = r.stderr.decode(errors="replace")
            if r.returncode != 0 or "Sanitizer" in err or "runtime error" in err:
                print("page %d: FAIL formedit exit %d: %s" % (page, r.returncode, err.strip()[:200]))
                failed += 1
                continue
            done += 1
            lines = r.stdout.decode().splitlines()
            m = re.search(r"([-\d.e]+) ([-\d.e]+) ([-\d.e]+) ([-\d.e]+) -> ([-\d.e]+) ([-\d.e]+) ([-\d.e]+) ([-\d.e]+)",
                          lines[0])
            v = [float(x) for x in m.groups()]
            boxes = [tuple(v[:4]), tuple(v[4:])]
            forms = ", ".join(l.split(": ", 1)[1] for l in lines[1:])
            c = run(["qpdf", "--check", out])
            check = "qpdf ok" if c and c.returncode in (0, 3) else "qpdf FAILED"
            a = rgb(args.file, page, os.path.join(work, "a%d" % page))
            b = rgb(out, page, os.path.join(work, "b%d" % page))
            crop = crop_box(args.file, page)
            n = differing_outside(a, b, boxes, crop) if a and b and crop else -1
            ok = check == "qpdf ok" and n == 0
            failed += 0 if ok else 1
            print("page %d: %s: depth %s, forms %s; %s; %s pixels differ outside the path's boxes"
                  % (page, "OK" if ok else "FAIL", lines[0].split("depth ")[1].split(":")[0], forms, check, n))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("pages checked: %d, failed: %d" % (done, failed))
    return 1 if failed or not done else 0


if __name__ == "__main__":
    sys.exit(main())
