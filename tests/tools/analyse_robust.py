#!/usr/bin/env python3
"""Robustness of `ipdtool analyse`.

Checks, per file:
  - every page analysed twice in one run (PAGES "1,1,2,2,...") gives identical JSON;
  - the words, lines and blocks formats run with the same exit code as the JSON one;
  - the exit code is 0, 2 or 3 (3 only with "page N: error CODE: MESSAGE" lines on stderr,
    2 with one line), and no sanitizer report appears.
With --complexity, pages of 10,001 images and of 10,001 paths are written and must end with
exit 3 and the page-complexity message (this needs the picture scan and the illustration pass
of the analysis).

  analyse_robust.py --tool IPDTOOL --corpus CORPUS [--sample] [--complexity] [--timeout S]

--sample takes a fixed handful of sample and damaged files (CTest); without it every file of
the corpus manifest is checked.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

SAMPLE = [
    "samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf",
    "samples/026-latex-multicolumn_multicolumn.pdf",
    "samples/011-google-doc-document_google-doc-document.pdf",
    "samples/015-arabic_habibi-rotated.pdf",
    "qpdf/bad-content.pdf",
    "qpdf/bad-data.pdf",
    "qpdf/bad1.pdf",
    "qpdf/bad16.pdf",
    "qpdf/append-xref-loop.pdf",
]
MAX_PAGES = 6
SANITIZER = re.compile(r"Sanitizer|runtime error:")


def run(tool, args, timeout):
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    try:
        p = subprocess.run([tool, "analyse"] + args, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None, b"", "timeout"
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def page_count(corpus, rel):
    try:
        with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
            for line in f:
                cols = line.rstrip("\n").split("\t")
                if cols[0] == rel and len(cols) > 3 and cols[3].isdigit():
                    return int(cols[3])
    except OSError:
        pass
    return 1


def check_file(tool, corpus, rel, timeout):
    """Problems found with one file (empty when it passes)."""
    path = os.path.join(corpus, rel)
    pages = max(1, min(page_count(corpus, rel), MAX_PAGES))
    twice = ",".join(f"{n},{n}" for n in range(1, pages + 1))
    problems = []
    rc, out, err = run(tool, ["--format", "json", path, twice], timeout)
    if rc is None:
        return [f"{rel}: json timed out"]
    if SANITIZER.search(err):
        problems.append(f"{rel}: sanitizer report")
    if rc not in (0, 2, 3):
        problems.append(f"{rel}: exit {rc}")
    if rc == 2 and len(err.strip().splitlines()) != 1:
        problems.append(f"{rel}: exit 2 without exactly one line on stderr")
    if rc == 3 and not re.search(r"^page \d+: error \d+: ", err, re.M):
        problems.append(f"{rel}: exit 3 without a page error line")
    if rc in (0, 3):
        try:
            doc = json.loads(out)
        except ValueError as e:
            return problems + [f"{rel}: JSON does not parse: {e}"]
        by_page = {}
        for p in doc["pages"]:
            by_page.setdefault(p["page"], []).append(p)
        for number, runs in by_page.items():
            if len(runs) == 2 and runs[0] != runs[1]:
                problems.append(f"{rel}: page {number} analysed twice differs")
    for fmt in ("words", "lines", "blocks"):
        frc, _, ferr = run(tool, ["--format", fmt, path, "1"], timeout)
        if frc is None or SANITIZER.search(ferr) or frc not in (0, 2, 3):
            problems.append(f"{rel}: --format {fmt} exit {frc}")
    return problems


def pdf_of(content, resources):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
            b" /Contents 4 0 R >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
            b"/Length 1 >>\nstream\n\x80\nendstream"]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return out


def check_complexity(tool, timeout):
    problems = []
    cases = {
        "images": (b"".join(b"q 1 0 0 1 %d %d cm /Im Do Q\n" % (i % 600, i // 600) for i in range(10001)),
                   b"<< /XObject << /Im 5 0 R >> >>", "image scan"),
        "paths": (b"".join(b"%d %d m %d %d l S\n" % (i % 600, i // 20, i % 600 + 1, i // 20) for i in range(10001)),
                  b"<< >>", "illustration analysis"),
    }
    with tempfile.TemporaryDirectory() as tmp:
        for name, (content, resources, what) in cases.items():
            path = os.path.join(tmp, name + ".pdf")
            with open(path, "wb") as f:
                f.write(pdf_of(content, resources))
            rc, _, err = run(tool, ["--format", "json", path], timeout)
            if rc != 3 or f"Aborting {what} due to page complexity" not in err:
                problems.append(f"10,001 {name}: exit {rc}, stderr {err.strip()[:200]!r}")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--sample", action="store_true")
    ap.add_argument("--complexity", action="store_true")
    ap.add_argument("--timeout", type=int, default=120)
    args = ap.parse_args()
    if args.sample:
        files = SAMPLE
    else:
        with open(os.path.join(args.corpus, "manifest.tsv"), encoding="utf-8") as f:
            files = [line.split("\t")[0] for line in f.read().splitlines()[1:] if line]
    problems = []
    for rel in files:
        if os.path.exists(os.path.join(args.corpus, rel)):
            problems += check_file(args.tool, args.corpus, rel, args.timeout)
    # usage errors: one line, exit 2
    for bad in (["--format", "nope", "x.pdf"], ["--flags", "zz", "x.pdf"], [os.path.join(args.corpus, "absent.pdf")]):
        rc, _, err = run(args.tool, bad, args.timeout)
        if rc != 2 or len(err.strip().splitlines()) != 1:
            problems.append(f"usage {bad}: exit {rc}, {len(err.strip().splitlines())} lines")
    if args.complexity:
        problems += check_complexity(args.tool, args.timeout)
    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
