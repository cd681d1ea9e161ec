#!/usr/bin/env python3
"""Rebuild the ground-truth fixtures of the page analysis in data/analysis/.

  tests/runway2/make_analysis_fixtures.py [--out tests/runway2/data/analysis]

data/analysis/ground.ms is set with `groff -ms -t -U -Tpdf -P-pletter` (-U lets the picture macro ask
pdfinfo for the picture's size). The picture, boat.pdf, is a one-page PDF holding a 64 x 48 grey
image written here. Each of the two tables on page 2 is then covered by a link annotation whose
action is "Kestu Table Box" (added with `qpdf --update-from-json`); the box is the table's words'
bounding box (from `pdftotext -bbox-layout`) grown by 6 points. Results:

  ground.pdf          the document (2 pages, letter)
  ground_boxes.txt    page, L B R T of each table box (PDF points, bottom-left origin)

The committed texts are the truth the fixture is checked against: ground.txt holds the paragraphs
in reading order (one per line, blank lines between; table cells left out), ground_tables.txt the
cells of the two tables (tab between cells, a blank line between tables). Edit ground.ms, the texts
and this script together.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE_ROWS = [("North", "South"), ("East", "West")]  # first and last body row of each table
MARGIN = 6.0


def run(argv, cwd=None):
    r = subprocess.run(argv, cwd=cwd, capture_output=True)
    if r.returncode != 0:
        sys.exit("%s failed (%d): %s" % (argv[0], r.returncode, r.stderr.decode(errors="replace")))
    return r.stdout


def write_picture_pdf(path):
    """A one-page PDF (144 x 108 pt) drawing a 64 x 48 grey gradient image with a dark frame."""
    w, h = 64, 48
    rows = bytearray()
    for y in range(h):
        for x in range(w):
            edge = x < 3 or y < 3 or x >= w - 3 or y >= h - 3
            rows.append(30 if edge else (60 + 3 * x + y) % 256)
    data = zlib.compress(bytes(rows))
    content = b"q 144 0 0 108 0 0 cm /Im1 Do Q\n"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 108] /Resources << /XObject << /Im1 5 0 R >> >>"
        b" /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8"
        b" /Filter /FlateDecode /Length %d >>\nstream\n" % (w, h, len(data)) + data + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offs = []
    for i, o in enumerate(objs, 1):
        offs.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offs:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def word_boxes(pdf):
    """[(page, text, xmin, ymin, xmax, ymax, page height)] in top-left coordinates."""
    html = run(["pdftotext", "-bbox-layout", pdf, "-"]).decode()
    words = []
    page, height = 0, 0.0
    for m in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([\d.]+)" '
                         r'xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', html):
        if m.group(1):
            page += 1
            height = float(m.group(2))
        else:
            words.append((page, m.group(7), float(m.group(3)), float(m.group(4)), float(m.group(5)),
                          float(m.group(6)), height))
    return words


def table_boxes(pdf):
    """Bounding boxes of the two tables: every word on the rows from the header row's "Mark" to the
    last body row (a reading-order word list may give a table's columns apart, so rows are taken
    by their place on the page)."""
    words = word_boxes(pdf)
    boxes = []
    for first_body, last_body in TABLE_ROWS:
        i = next(k for k, w in enumerate(words) if w[1] == first_body)
        head = words[max(k for k in range(i) if words[k][1] == "Mark")]
        last = next(w for w in words[i:] if w[1] == last_body)
        page, height = head[0], head[6]
        top, bot = head[3], last[5]
        cells = [w for w in words if w[0] == page and top <= (w[3] + w[5]) / 2 <= bot]
        l = min(w[2] for w in cells) - MARGIN
        r = max(w[4] for w in cells) + MARGIN
        top = min(w[3] for w in cells) - MARGIN
        bot = max(w[5] for w in cells) + MARGIN
        boxes.append((page, round(l, 2), round(height - bot, 2), round(r, 2), round(height - top, 2)))
    return boxes


def add_table_boxes(src, dst, boxes, work):
    js = json.loads(run(["qpdf", "--json-output", "--json-key=pages", "--json-key=qpdf", src]))
    objects = js["qpdf"][1]
    pages = js["pages"]
    next_id = max(int(k.split()[0][4:] if k.startswith("obj:") else k.split()[0])
                  for k in objects if k.startswith("obj:")) + 1
    update = {}
    annots_of = {}
    for page, l, b, r, t in boxes:
        key = "obj:%d 0 R" % next_id
        update[key] = {"value": {"/Type": "/Annot", "/Subtype": "/Link", "/Rect": [l, b, r, t], "/Border": [0, 0, 0],
                                 "/A": {"/S": "/Kestu#20Table#20Box"}}}
        annots_of.setdefault(page, []).append("%d 0 R" % next_id)
        next_id += 1
    for page, refs in annots_of.items():
        pobj = pages[page - 1]["object"]
        value = dict(objects["obj:" + pobj]["value"])
        value["/Annots"] = list(value.get("/Annots", [])) + refs
        update["obj:" + pobj] = {"value": value}
    upd = os.path.join(work, "update.json")
    with open(upd, "w") as f:
        json.dump({"qpdf": [{"jsonversion": 2, "pushedinheritedpageresources": False, "calledgetallpages": False,
                             "maxobjectid": next_id - 1}, update]}, f)
    run(["qpdf", "--update-from-json=" + upd, src, dst])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(HERE, "data", "analysis"))
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(os.path.join(args.out, "ground.ms"), work)
        write_picture_pdf(os.path.join(work, "boat.pdf"))
        raw = run(["groff", "-ms", "-t", "-U", "-Tpdf", "-P-pletter", "ground.ms"], cwd=work)
        with open(os.path.join(work, "raw.pdf"), "wb") as f:
            f.write(raw)
        boxes = table_boxes(os.path.join(work, "raw.pdf"))
        add_table_boxes(os.path.join(work, "raw.pdf"), os.path.join(args.out, "ground.pdf"), boxes, work)
    with open(os.path.join(args.out, "ground_boxes.txt"), "w") as f:
        for b in boxes:
            f.write("%d\t%.2f %.2f %.2f %.2f\n" % b)
    run(["qpdf", "--check", os.path.join(args.out, "ground.pdf")])
    print("wrote ground.pdf, boxes", boxes)


if __name__ == "__main__":
    main()
