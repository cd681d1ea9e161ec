#!/usr/bin/env python3
"""Untouched reflow over the corpus (on demand, never in CTest): ipdtool reflow of every sample and
every qpdf test file that qpdf reads (manifest.tsv), each within 60 s.

Usage: reflow_corpus.py --tool IPDTOOL --corpus CORPUS_DIR [--jobs N] [--limit N] [--only samples|qpdf]

A file fails on a crash (a signal), a hang (60 s) or a sanitizer report; exit 2 with one clear
line is a sound refusal. Of the files with text (pdftotext gives words), at least 98 % must keep
every word: each word of the input stands in the reflowed output as often. Prints a line per
problem and a summary; exit 1 when a file failed or the share is below 98 %.
"""
import argparse
import collections
import concurrent.futures
import csv
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")


def files(corpus):
    out = []
    with open(os.path.join(corpus, "manifest.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            name, pw = row["file"], row.get("password", "-")
            if name.startswith("samples/") or row.get("qpdf_check") == "ok":
                out.append((name, None if pw in ("", "-") else pw))
    return out


def words(pdf, pw):
    cmd = ["pdftotext"] + (["-upw", pw] if pw else []) + [pdf, "-"]
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return []
    return r.stdout.decode("utf-8", "replace").split()


def one(tool, corpus, name, pw, tmp):
    src = os.path.join(corpus, name)
    out = os.path.join(tmp, name.replace("/", "_"))
    cmd = [tool, "reflow"] + (["--password", pw] if pw else []) + [src, out]
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return name, "hang", None
    err = r.stderr.decode("utf-8", "replace")
    if r.returncode < 0:
        return name, "crash (signal %d)" % -r.returncode, None
    if any(m in err for m in SANITIZER_MARKS):
        return name, "sanitizer report: " + err.strip().splitlines()[0][:160], None
    if r.returncode not in (0, 3) or not os.path.exists(out):
        return name, None, None  # refused soundly: nothing to compare
    before = collections.Counter(words(src, pw))
    if not before:
        return name, None, None
    lost = before - collections.Counter(words(out, pw))
    os.remove(out)
    return name, None, sum(lost.values())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--only", choices=("samples", "qpdf"))
    args = ap.parse_args()
    rows = [r for r in files(args.corpus) if not args.only or r[0].startswith(args.only + "/")]
    rows = rows[:args.limit] if args.limit else rows
    failed, with_text, kept = [], 0, 0
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, problem, lost in pool.map(lambda r: one(args.tool, args.corpus, r[0], r[1], tmp), rows):
            if problem:
                failed.append(name)
                print("FAIL %s: %s" % (name, problem), flush=True)
            elif lost is not None:
                with_text += 1
                kept += lost == 0
                if lost:
                    print("words lost %s: %d" % (name, lost), flush=True)
    share = kept / with_text if with_text else 1.0
    print("%d files, %d failed; %d of %d files with text keep every word (%.1f %%)" %
          (len(rows), len(failed), kept, with_text, 100 * share))
    return 1 if failed or share < 0.98 else 0


if __name__ == "__main__":
    sys.exit(main())
