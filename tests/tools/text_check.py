#!/usr/bin/env python3
"""The text of the display list (ipdtool text) against pdftotext -raw, per page, as multisets of
characters (NFKC, without the Unicode categories Z and C), so that reading order does not count.

Usage: text_check.py --tool IPDTOOL --corpus CORPUS_DIR [--jobs N] [--files LIST]

A page agrees when the characters both give, counted with their multiplicity, make at least 99 %
of the longer of the two. A file passes when all its pages with text agree. Files whose fonts
pdffonts lists as embedded without a Unicode map and Builtin or CID TrueType are counted aside.
Prints a line per file with text and the counts; the share of passing files among files with
text is the figure to report. Exit 0 always (a survey), 1 on a crash or sanitizer report.
"""
import argparse
import collections
import concurrent.futures
import os
import sys
import unicodedata
import subprocess

TIMEOUT = 60
SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")


def run(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None


def chars(text):
    text = unicodedata.normalize("NFKC", text)
    return collections.Counter(c for c in text if unicodedata.category(c)[0] not in "ZC")


def pages(out):
    return out.decode("utf-8", "replace").split("\f")


def manifest(corpus):
    rows = []
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        next(f)
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 6:
                rows.append((parts[0], "" if parts[5] == "-" else parts[5]))
    return rows


def aside(path, password):
    args = ["pdffonts"] + (["-upw", password] if password else []) + [path]
    r = run(args)
    if not r:
        return False
    for line in r.stdout.decode(errors="replace").splitlines()[2:]:
        cols = line.split()
        if len(cols) >= 7 and cols[-5] == "yes" and cols[-3] == "no" and (
                "Builtin" in line or "CID TrueType" in line):
            return True
    return False


def one(tool, corpus, name, password):
    path = os.path.join(corpus, name)
    pw = ["-upw", password] if password else []
    ref = run(["pdftotext", "-q", "-raw", "-enc", "UTF-8"] + pw + [path, "-"])
    if not ref or ref.returncode != 0:
        return name, "SKIP", "pdftotext cannot read it"
    mine = run([tool, "text"] + (["--password", password] if password else []) + [path])
    if mine is None:
        return name, "FAIL", "ipdtool text timed out"
    err = mine.stderr.decode(errors="replace")
    if any(s in err for s in SANITIZER) or mine.returncode not in (0, 2, 3):
        return name, "CRASH", err.strip()[:200]
    if mine.returncode == 2:
        return name, "SKIP", err.strip()[:200]
    refs, ours = pages(ref.stdout), pages(mine.stdout)
    worst, texted = 1.0, False
    for i, r in enumerate(refs):
        a = chars(r)
        b = chars(ours[i]) if i < len(ours) else collections.Counter()
        longer = max(sum(a.values()), sum(b.values()))
        if longer == 0:
            continue
        texted = True
        worst = min(worst, sum((a & b).values()) / longer)
    if not texted:
        return name, "NOTEXT", ""
    status = "OK" if worst >= 0.99 else "LOW"
    if status == "LOW" and aside(path, password):
        status = "ASIDE"
    return name, status, "%.3f" % worst


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--files", default="")
    args = ap.parse_args()
    rows = manifest(args.corpus)
    if args.files:
        wanted = set(args.files.split(","))
        rows = [r for r in rows if r[0] in wanted]
    counts = collections.Counter()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, status, why in pool.map(lambda r: one(args.tool, args.corpus, r[0], r[1]), rows):
            counts[status] += 1
            if status != "NOTEXT":
                print("%s\t%s\t%s" % (status, name, why), flush=True)
    withText = counts["OK"] + counts["LOW"]
    print("counts: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    if withText:
        print("agreeing files with text: %.1f %%" % (100.0 * counts["OK"] / withText))
    return 1 if counts["CRASH"] else 0


if __name__ == "__main__":
    sys.exit(main())
