#!/usr/bin/env python3
"""Benchmark of text recognition and area renders, one round, OMP_THREAD_LIMIT=1:
- `ipdtool ocr --pages 1-3` of the OCR fixture (three groff pages made into 300-dpi scans with
  pdftoppm and img2pdf) against `pdftoppm -r 300 -tiff` of the fixture followed by
  `tesseract IMG OUT pdf` for each page;
- `ipdtool area` of 20 rectangles of a groff text page at 150 dpi against 20 runs of
  `pdftoppm -r 150 -x -y -W -H -png`.
CPU time (user + system, all processes of a run) and peak RSS (the largest process).

usage: run.py IPDTOOL
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402

PAGES = [
    "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.",
    "Amazing wizards brought seventeen hexagonal lanterns across the river yesterday.",
    "Careful engineers measure twice and cut once before building bridges.",
]
RECTS = [(36 + 27 * i, 72 + 30 * i, 236 + 27 * i, 172 + 30 * i) for i in range(20)]


def groff_pdf(texts, out):
    src = "".join((".bp\n" if i else "") + ".PP\n" + t * 12 + "\n" for i, t in enumerate(texts))
    r = subprocess.run(["groff", "-ms", "-Tpdf"], input=src.encode(), capture_output=True, check=True)
    with open(out, "wb") as f:
        f.write(r.stdout)


def total(runs):
    """Sum of CPU and wall, largest RSS of a list of measure() results; None when one failed."""
    if any(r[0] != 0 for r in runs):
        return None
    return sum(r[1] for r in runs), sum(r[2] + r[3] for r in runs), max(r[4] for r in runs)


def show(title, rows):
    print(f"== {title}")
    print(f"{'program':<34}{'wall s':>9}{'CPU s':>9}{'RSS max KiB':>13}{'CPU/1st':>9}")
    base = None
    for name, result in rows:
        if result is None:
            print(f"{name:<34} failed")
            continue
        wall, cpu, rss = result
        base = base or cpu
        print(f"{name:<34}{wall:9.2f}{cpu:9.2f}{rss:13d}{cpu / max(base, 1e-9):9.2f}")
    sys.stdout.flush()


def main():
    tool = os.path.abspath(sys.argv[1])
    for program in ("groff", "pdftoppm", "img2pdf", "tesseract", "qpdf"):
        if not shutil.which(program):
            print(f"{program} is missing")
            return 77
    os.environ["OMP_THREAD_LIMIT"] = "1"
    work = tempfile.mkdtemp(prefix="bench-ocr")
    try:
        pages = os.path.join(work, "pages.pdf")
        groff_pdf(PAGES, pages)
        subprocess.run(["pdftoppm", "-r", "300", "-gray", "-tiff", pages, os.path.join(work, "pg")], check=True)
        tiffs = sorted(os.path.join(work, f) for f in os.listdir(work) if f.startswith("pg"))
        fixture = os.path.join(work, "fixture.pdf")
        subprocess.run(["img2pdf", "-o", fixture] + tiffs, check=True)

        ours = total([benchlib.measure([tool, "ocr", "--pages", "1-3", fixture, os.path.join(work, "ours.pdf")],
                                       timeout=1200)])
        runs = [benchlib.measure(["pdftoppm", "-r", "300", "-tiff", fixture, os.path.join(work, "ref")])]
        for i, image in enumerate(sorted(f for f in os.listdir(work) if f.startswith("ref"))):
            runs.append(benchlib.measure(["tesseract", os.path.join(work, image), os.path.join(work, "t%d" % i),
                                          "pdf"], timeout=1200))
        show("OCR of 3 scanned pages, 300 dpi", [("ipdtool ocr", ours), ("pdftoppm -tiff + tesseract pdf", total(runs))])

        text = os.path.join(work, "text.pdf")
        groff_pdf(PAGES[:1], text)
        argv = [tool, "area", "--page", "1", "--dpi", "150", "--format", "png"]
        for r in RECTS:
            argv += ["--rect"] + [str(v) for v in r]
        ours = total([benchlib.measure(argv + [text, os.path.join(work, "area.png")])])
        runs = []
        for k, (x0, y0, x1, y1) in enumerate(RECTS):
            s = 150 / 72
            runs.append(benchlib.measure(["pdftoppm", "-r", "150", "-png", "-singlefile", "-x", str(int(x0 * s)),
                                          "-y", str(int((792 - y1) * s)), "-W", str(int((x1 - x0) * s)),
                                          "-H", str(int((y1 - y0) * s)), text, os.path.join(work, "p%d" % k)]))
        show("20 area renders, 150 dpi", [("ipdtool area (one run)", ours), ("pdftoppm -x -y -W -H (20 runs)",
                                                                              total(runs))])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
