#!/usr/bin/env python3
"""Picture extraction against pdfimages: for each file, "ipdtool extractpictures --format png"
must write one file per "pdfimages -list" row (images and their masks, drawing order), each
8-bit gray or RGB picture (ICC ones of 1 or 3 components too) equal to "pdfimages -png"'s (compare -metric AE 0), every PNG clean
for pngcheck. Runs over the files given, or with --corpus over every sample of the corpus."""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile


def rows(path):
    out = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True).stdout.splitlines()[2:]
    return [line.split() for line in out if line.strip()]


def check(tool, path):
    problems = []
    listed = rows(path)
    with tempfile.TemporaryDirectory() as d:
        ours = os.path.join(d, "ours")
        ref = os.path.join(d, "ref")
        os.mkdir(ours)
        os.mkdir(ref)
        r = subprocess.run([tool, "extractpictures", path, ours, "--format", "png", "--name", "i{N}-[IMAGE_NUM]"],
                           capture_output=True, text=True)
        if r.returncode not in (0, 3):
            return ["%s: ipdtool exit %d: %s" % (path, r.returncode, r.stderr.strip())]
        written = [line.split()[0] for line in r.stdout.splitlines() if line.strip()]
        if len(written) != len(listed):
            problems.append("%s: %d files, pdfimages lists %d" % (path, len(written), len(listed)))
        subprocess.run(["pdfimages", "-png", path, os.path.join(ref, "r")], capture_output=True)
        refs = sorted(glob.glob(os.path.join(ref, "r-*.png")))
        compared = 0
        for i, row in enumerate(listed):
            if i >= len(written) or i >= len(refs):
                break
            colour, comps, bpc = row[5], row[6], row[7]
            if subprocess.run(["pngcheck", "-q", written[i]], capture_output=True).returncode != 0:
                problems.append("%s: %s fails pngcheck" % (path, written[i]))
            # 8-bit grey and RGB samples (an ICC space of one or three components too).
            if bpc != "8" or not (colour in ("gray", "rgb") or (colour == "icc" and comps in ("1", "3"))):
                continue
            ae = subprocess.run(["compare", "-metric", "AE", written[i], refs[i], "null:"], capture_output=True,
                                text=True).stderr.strip()
            compared += 1
            if ae.split()[0] != "0":
                problems.append("%s: image %d (%s) differs from pdfimages: AE %s" % (path, i + 1, colour, ae))
        print("%s: %d listed, %d written, %d compared" % (os.path.basename(path), len(listed), len(written), compared))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    for prog in ("pdfimages", "pngcheck", "compare"):
        if not shutil.which(prog):
            print("skipped: %s missing" % prog)
            return 0
    files = list(args.files)
    if args.corpus:
        files += sorted(glob.glob(os.path.join(args.corpus, "samples", "*.pdf")))
    problems = []
    for f in files:
        if rows(f):
            problems += check(args.tool, f)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
