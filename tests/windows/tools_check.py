#!/usr/bin/env python3
"""Checks a page edited by the program's tools with the poppler tools.
Usage: tools_check.py ORIGINAL EDITED CROP RECT ELLIPSE WORD DY
CROP, RECT, ELLIPSE: "left,bottom,right,top" in page points (as the program logs them).
The edited page 1 must have CROP as its crop box, the first WORD of ORIGINAL's page 1 DY points
lower (the word may come elsewhere in the text order now), the rectangle RECT drawn (its left edge dark) and the undone ELLIPSE not drawn
(the page is white at its left and right ends). Prints one line per fault; exit 1 on any."""
import re
import subprocess
import sys

original, edited, crop, rect, ellipse, word, dy = sys.argv[1:8]
crop, rect, ellipse = ([float(v) for v in s.split(",")] for s in (crop, rect, ellipse))
dy = float(dy)
faults = []


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, timeout=60).stdout


info = run("pdfinfo", "-box", "-f", "1", "-l", "1", edited).decode()
shown = [float(v) for v in re.search(r"Page +1 CropBox: +(.*)", info).group(1).split()]
if any(abs(a - b) > 0.5 for a, b in zip(shown, crop)):
    faults.append(f"crop box {shown}, expected {crop}")


# pdftotext and pdftoppm place page 1 by its media box: y from the media box's top.
media = [float(v) for v in re.search(r"Page +1 MediaBox: +(.*)", info).group(1).split()]


def word_tops(path):
    """Every occurrence of WORD on page 1 as (left, top) in page space."""
    out = run("pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-").decode()
    pattern = r'xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>' + re.escape(word) + "<"
    return [(float(x), media[3] - float(y)) for x, y in re.findall(pattern, out)]


first = word_tops(original)[0]
if not any(abs(x - first[0]) < 1 and abs(y - (first[1] - dy)) < 1 for x, y in word_tops(edited)):
    faults.append(f"no '{word}' at left {first[0]}, top {first[1] - dy}")

# Page 1 at 72 dpi in grey: pixel (x, y) is page point (media left + x, media top - y).
pgm = run("pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", edited)
header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+\d+\s", pgm)
width, height = int(header.group(1)), int(header.group(2))
pixels = pgm[header.end():]


def darkest(x, y0, y1):
    """The darkest pixel in the columns around page x between page heights y0 and y1."""
    values = []
    for py in range(int(media[3] - y1), int(media[3] - y0)):
        for px in range(int(x - media[0]) - 1, int(x - media[0]) + 2):
            if 0 <= px < width and 0 <= py < height:
                values.append(pixels[py * width + px])
    return min(values) if values else 255


mid_low, mid_high = rect[1] + (rect[3] - rect[1]) * 0.25, rect[1] + (rect[3] - rect[1]) * 0.75
if darkest(rect[0], mid_low, mid_high) > 128:
    faults.append(f"no rectangle edge at x={rect[0]}")
mid_low, mid_high = ellipse[1] + (ellipse[3] - ellipse[1]) * 0.4, ellipse[1] + (ellipse[3] - ellipse[1]) * 0.6
if min(darkest(ellipse[0], mid_low, mid_high), darkest(ellipse[2], mid_low, mid_high)) < 200:
    faults.append("the undone ellipse is drawn")
for f in faults:
    print(f)
sys.exit(1 if faults else 0)
