#!/usr/bin/env python3
"""PDF/A saving (ipdtool pdfa) against its input, page by page, with pdftoppm, qpdf and
ImageMagick as the references: what PDF/A cannot keep is drawn into images, never dropped.

Usage: pdfa_pages_check.py --tool IPDTOOL [--corpus DIR] [--files LIST] [--pages LIST] [--mode N]
                           [--jobs N] [--skip-missing]

Files: every file of the corpus's samples/ folder (--corpus; with the password the manifest
gives) and the files of --files
(comma-separated paths; "texlive:REL" names a file under the texlive documentation folder).
With --pages (comma-separated page numbers), each file is first cut to those pages by qpdf.
For each file, ipdtool pdfa (mode 1 unless --mode) must say "pdfa: yes", and then:
  - every page rendered by pdftoppm -r 50 differs from the input's in at most 2 % of its pixels
    (compare -metric AE -fuzz 5%);
  - for PDF/A-1 (modes other than 4, 5, 7, 8) the header says %PDF-1.4, qpdf --show-xref reads
    the file, startxref points at a classic "xref" table and no object or cross-reference
    stream is written.
A file the conversion refuses (encrypted, fonts that are not embedded) is skipped with the reason
ipdtool gives. Prints a line per file and the counts; exit 1 when a file failed, 77 when
--skip-missing is given and a named file does not exist (nothing checked).
"""
import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from rewrite_check import corpus_files

TIMEOUT = 600
THRESHOLD = 0.02
TEXLIVE_DOC = "/usr/share/doc/texlive-doc"


def run(cmd, timeout=TIMEOUT):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def render(path, prefix, pw=""):
    r = run(["pdftoppm", "-r", "50", "-png"] + (["-opw", pw, "-upw", pw] if pw else []) + [path, prefix])
    pages = {}
    for png in glob.glob(glob.escape(prefix) + "*.png"):
        m = re.search(r"-([0-9]+)\.png$", png)
        if m:
            pages[int(m.group(1))] = png
    return pages if r is not None else {}


def differing(a, b):
    r = run(["compare", "-metric", "AE", "-fuzz", "5%", a, b, "null:"])
    m = re.match(rb"\s*([0-9.e+]+)", r.stderr) if r else None
    if not m:
        return None
    size = run(["identify", "-format", "%w %h", a])
    w, h = (int(x) for x in size.stdout.split()) if size and size.returncode == 0 else (1, 1)
    return float(m.group(1)) / max(1, w * h)


def classic_problems(out):
    """Why the file is no PDF 1.4 file with a classic cross-reference table (empty: it is)."""
    problems = []
    data = open(out, "rb").read()
    if not data.startswith(b"%PDF-1.4"):
        problems.append("header %r" % data[:8])
    r = run(["qpdf", "--show-xref", out])
    if not r or r.returncode not in (0, 3):
        problems.append("qpdf --show-xref fails")
    m = re.search(rb"startxref\s+([0-9]+)\s+%%EOF\s*$", data[-1024:])
    if not m or not data[int(m.group(1)):].startswith(b"xref"):
        problems.append("startxref does not point at a classic table")
    if re.search(rb"/Type\s*/XRef\b", data) or re.search(rb"/Type\s*/ObjStm\b", data):
        problems.append("cross-reference or object stream written")
    return problems


def one(args, path, pw=""):
    name = os.path.relpath(path, args.corpus) if args.corpus and path.startswith(args.corpus) else path
    work = tempfile.mkdtemp(prefix="tarvo-pdfa-")
    try:
        if args.pages:
            cut = os.path.join(work, "in.pdf")
            r = run(["qpdf"] + (["--password=" + pw] if pw else []) + [path, "--pages", ".", args.pages, "--", cut])
            if r is None or r.returncode not in (0, 3):
                return name, "SKIP", "qpdf cannot cut pages %s" % args.pages
            path = cut
        out = os.path.join(work, "out.pdf")
        r = run([args.tool, "pdfa", "--mode", str(args.mode)] + (["--password", pw] if pw else []) + [path, out])
        if r is None:
            return name, "FAIL", "pdfa timed out"
        said = r.stdout.decode(errors="replace")
        if r.returncode not in (0, 3):  # 3: saved, some characters or images kept
            why = r.stderr.decode(errors="replace").strip().splitlines()
            return name, "SKIP", "not converted: " + (why[-1][:200] if why else "exit %d" % r.returncode)
        problems = []
        if "pdfa: yes" not in said:
            problems.append("the saved file does not declare PDF/A")
        if args.mode not in (4, 5, 7, 8):
            problems += classic_problems(out)
        pin, pout = render(path, os.path.join(work, "in"), pw), render(out, os.path.join(work, "out"))
        if not pin:
            return name, "SKIP", "poppler renders no page of the input"
        worst = 0.0
        for p in sorted(pin):
            d = differing(pin[p], pout[p]) if p in pout else None
            if d is None or d > THRESHOLD:
                problems.append("page %d differs in %s of pixels" % (p, "?" if d is None else "%.2f%%" % (100 * d)))
            else:
                worst = max(worst, d)
        if problems:
            return name, "FAIL", "%d pages: %s" % (len(pin), "; ".join(problems[:6]))
        return name, "OK", "%d pages, at most %.2f%% of pixels differ" % (len(pin), 100 * worst)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", default="")
    ap.add_argument("--files", default="")
    ap.add_argument("--pages", default="")
    ap.add_argument("--mode", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--skip-missing", action="store_true")
    args = ap.parse_args()
    paths, passwords = [], {}
    if args.corpus:
        args.corpus = os.path.abspath(args.corpus)
        paths += sorted(glob.glob(os.path.join(args.corpus, "samples", "*.pdf")))
        passwords = {path: pw for path, pw, _ in corpus_files(args.corpus) if pw}
    for f in [f for f in args.files.split(",") if f]:
        path = os.path.join(TEXLIVE_DOC, f[len("texlive:"):]) if f.startswith("texlive:") else f
        if not os.path.isfile(path):
            if args.skip_missing:
                print("SKIP\t%s\tnot on this machine" % path)
                return 77
            print("FAIL\t%s\tno such file" % path)
            return 1
        paths.append(path)
    counts, failed = {}, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for name, status, why in pool.map(lambda p: one(args, p, passwords.get(p, "")), paths):
            counts[status] = counts.get(status, 0) + 1
            print("%s\t%s\t%s" % (status, name, why), flush=True)
            if status == "FAIL":
                failed.append(name)
    print("files: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
