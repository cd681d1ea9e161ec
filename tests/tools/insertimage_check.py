#!/usr/bin/env python3
"""ipdtool insertimage --new: the page is the picture's size at the resolution its file states,
checked with pdfinfo (page size) and pdfimages -list (the picture's ppi on the page).

Usage: insertimage_check.py --tool IPDTOOL

Pictures made here with ImageMagick (and exiftool where present): a PNG with pHYs, JPEGs with
JFIF density in inches and in centimetres and one with EXIF resolution alone, a TIFF whose
directory comes after its samples, a BMP, and a PNG that states no resolution (72 dpi: a point
a pixel). Exit 0 when every page is within 0.1 pt and every ppi within 1 of what is wanted.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

W, H = 500, 700
# file, how convert makes it (after the size), the resolution wanted
CASES = [
    ("png200.png", ["-units", "PixelsPerInch", "-density", "200"], 200),
    ("jpg300.jpg", ["-units", "PixelsPerInch", "-density", "300"], 300),
    ("jpgcm.jpg", ["-units", "PixelsPerCentimeter", "-density", "59"], 59 * 2.54),
    ("tif600.tif", ["-units", "PixelsPerInch", "-density", "600"], 600),
    ("bmp96.bmp", ["-units", "PixelsPerInch", "-density", "96", "-type", "TrueColor"], 96),
    ("plain.png", ["+set", "density", "-units", "Undefined"], 72),
]


def run(args):
    return subprocess.run(args, capture_output=True, timeout=120)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    args = ap.parse_args()
    fails = []
    cases = list(CASES)
    with tempfile.TemporaryDirectory() as tmp:
        if shutil.which("exiftool"):
            # EXIF resolution alone (no JFIF segment).
            cases.append(("exif.jpg", None, 240))
        for name, make, dpi in cases:
            picture = os.path.join(tmp, name)
            if make is None:
                plain = os.path.join(tmp, "noexif.jpg")
                run(["convert", "-size", "%dx%d" % (W, H), "gradient:white-navy", plain])
                run(["exiftool", "-q", "-JFIF:all=", "-XResolution=%d" % dpi, "-YResolution=%d" % dpi,
                     "-ResolutionUnit=inches", plain, "-o", picture])
            else:
                run(["convert", "-size", "%dx%d" % (W, H), "gradient:white-navy"] + make + [picture])
            out = os.path.join(tmp, name + ".pdf")
            r = run([args.tool, "insertimage", "--new", picture, out])
            if r.returncode != 0:
                fails.append("%s: exit %d %r" % (name, r.returncode, r.stderr))
                continue
            m = re.search(rb"Page size:\s+([\d.]+) x ([\d.]+)", run(["pdfinfo", out]).stdout)
            size = (float(m.group(1)), float(m.group(2))) if m else None
            want = (W * 72.0 / dpi, H * 72.0 / dpi)
            if not size or abs(size[0] - want[0]) > 0.1 or abs(size[1] - want[1]) > 0.1:
                fails.append("%s: page %r, wanted %r" % (name, size, want))
            rows = [line.split() for line in run(["pdfimages", "-list", out]).stdout.decode().splitlines()[2:]]
            ppi = [(float(r[12]), float(r[13])) for r in rows if len(r) > 13 and r[2] == "image"]
            if len(ppi) != 1 or abs(ppi[0][0] - dpi) > 1 or abs(ppi[0][1] - dpi) > 1:
                fails.append("%s: pdfimages ppi %r, wanted %g" % (name, ppi, dpi))
    for f in fails:
        print("FAIL:", f)
    print("insertimage_check: %d pictures, %d failures" % (len(cases), len(fails)))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
