#!/usr/bin/env python3
"""Pixel comparison of `ipdtool render` against pdftoppm and mutool draw (on demand).

Every page of every samples/ file and page 1 of every qpdf/ file that opens, at 100 dpi: our
PNG against `pdftoppm -r 100` and `mutool draw -r 100` (device 100 also against
`pdftoppm -gray`). A page passes when `compare -metric AE -fuzz 25%` against the nearer
reference is at most max(2 % of the pixels, 1.5 x the two references' AE against each other).
Prints one line per page that fails (with both figures) and the pass counts per folder.

  tests/rip/pixel_compare.py --tool build-release/bin/ipdtool --corpus ../shared/corpus [--grey]
                             [--folders samples,qpdf] [--files a.pdf,b.pdf] [--jobs 4]
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "writer"))
import wtools  # noqa: E402  (the corpus manifest reader)


# The standard fonts come from the installation's resources: the source tree's.
os.environ.setdefault("TARVO_HOME", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))


def run(cmd, timeout=120):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def ae(a, b):
    p = run(["compare", "-metric", "AE", "-fuzz", "25%", a, b, "null:"])
    try:
        return float(p.stderr.split()[0])
    except (AttributeError, ValueError, IndexError):
        return float("inf")


def page_count(pdf, password):
    p = run(["pdfinfo"] + (["-upw", password] if password else []) + [pdf])
    for line in (p.stdout if p else "").splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def one(args, pdf, password, page, tmp):
    base = os.path.join(tmp, "%s-%d" % (os.path.basename(pdf), page))
    ours = base + ".png"
    dev = ["--device", "100"] if args.grey else []
    pw = ["--password", password] if password else []
    p = run([args.tool, "render", "--dpi", "100", "--page", str(page)] + dev + pw + [pdf, ours], timeout=300)
    if not p or p.returncode == 2 or not os.path.exists(ours):
        return (pdf, page, "not drawn", None)
    pop = base + "-p"
    popw = (["-upw", password] if password else [])
    run(["pdftoppm", "-r", "100", "-f", str(page), "-l", str(page), "-png", "-singlefile"] +
        (["-gray"] if args.grey else []) + popw + [pdf, pop])
    mu = base + "-m.png"
    run(["mutool", "draw", "-q", "-r", "100"] + (["-p", password] if password else []) +
        (["-c", "gray"] if args.grey else []) + ["-o", mu, pdf, str(page)])
    w, h = (int(v) for v in p.stdout.split()[2].split("x"))
    refs = ae(pop + ".png", mu)
    a, b = ae(ours, pop + ".png"), ae(ours, mu)
    allowed = max(0.02 * w * h, 1.5 * refs if refs != float("inf") else 0)
    best = min(a, b)
    for f in (ours, pop + ".png", mu):
        if os.path.exists(f):
            os.remove(f)
    return (pdf, page, "pass" if best <= allowed else "fail", (best, allowed, w * h, p.returncode))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--grey", action="store_true")
    ap.add_argument("--folders", default="samples,qpdf")
    ap.add_argument("--files", default="")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--first-pages", action="store_true", help="page 1 of every file only")
    a = ap.parse_args()
    rows = [(os.path.join(a.corpus, r["file"]), None if r["password"] in ("-", "?") else r["password"])
            for r in wtools.manifest(a.corpus)]
    only = set(n for n in a.files.split(",") if n)
    folders = a.folders.split(",")
    work = []
    for pdf, pw in rows:
        folder = os.path.basename(os.path.dirname(pdf))
        if folder not in folders or (only and os.path.basename(pdf) not in only):
            continue
        n = page_count(pdf, pw)
        if n == 0:
            continue  # does not open
        for page in (range(1, n + 1) if folder == "samples" and not a.first_pages else [1]):
            work.append((pdf, pw, page))
    counts = {}
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for pdf, page, verdict, figures in pool.map(lambda w: one(a, w[0], w[1], w[2], tmp), work):
            folder = os.path.basename(os.path.dirname(pdf))
            c = counts.setdefault(folder, [0, 0])
            c[1] += 1
            if verdict == "pass":
                c[0] += 1
            else:
                print("%s %s page %d: %s %s" % (verdict.upper(), os.path.relpath(pdf, a.corpus), page, verdict,
                                                 "" if not figures else "AE %d allowed %d of %d (exit %d)" % figures))
            sys.stdout.flush()
    for folder, (ok, total) in sorted(counts.items()):
        print("%s: %d of %d pages pass (%.1f %%)" % (folder, ok, total, 100.0 * ok / max(total, 1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
