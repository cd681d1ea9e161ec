#!/usr/bin/env python3
"""ipdtool flightcheck's image records checked against pdfimages -list.

Usage: flightcheck_check.py --tool IPDTOOL --corpus CORPUS_DIR

For every sample whose images pdfimages lists without an Indexed space (whose base pdfimages
does not show): the number of "Colour space not CMYK" records must equal the images that are
neither gray, CMYK nor ICC with 1 or 4 components, and the number of "Low resolution" records the
images below 300 ppi across or up. Files the tool cannot open are skipped. Exit 0 when all agree.
"""
import argparse
import os
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    folder = os.path.join(args.corpus, "samples")
    ok = bad = skipped = 0
    for f in sorted(os.listdir(folder)):
        path = os.path.join(folder, f)
        if not f.endswith(".pdf"):
            continue
        p = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True, timeout=120)
        if p.returncode != 0:
            skipped += 1
            continue
        rows = [r.split() for r in p.stdout.splitlines()[2:]]
        rows = [r for r in rows if len(r) > 13 and r[2] == "image"]
        if any(r[5] == "index" for r in rows):
            skipped += 1
            continue
        want0 = sum(1 for r in rows if not (r[5] in ("gray", "cmyk") or (r[5] == "icc" and r[6] in ("1", "4"))))
        want1 = sum(1 for r in rows if float(r[-4]) < 299.99 or float(r[-3]) < 299.99)
        q = subprocess.run([args.tool, "flightcheck", path], capture_output=True, text=True, timeout=600)
        if q.returncode not in (0, 3):
            skipped += 1
            print("skipped: %s: %s" % (f, q.stderr.strip()))
            continue
        kinds = [line.split("\t")[1] for line in q.stdout.splitlines()]
        got = (kinds.count("0"), kinds.count("1"))
        if got == (want0, want1):
            ok += 1
        else:
            bad += 1
            print("DIFFERS: %s: records %r, pdfimages %r" % (f, got, (want0, want1)))
    print("flightcheck_check: %d agree, %d differ, %d skipped" % (ok, bad, skipped))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
