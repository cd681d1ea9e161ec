"""Box exports over the analysis ground-truth file's ruled 3 x 4 table (page 2).

Table box as html3: one TABLE, 3 TR and 12 TD holding the cell texts; as text: 3 lines of 4
tab-ended cells with those texts; as simple HTML (the table's layout kept as gridded text): the
rows' words in order on 3 lines; a box over no table writes no rows. Image box as PNG: a PNG file
whose pixel size is the box at the render resolution (non-zero, wider than tall like the box).
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

CELLS = [["Mark", "Depth", "Tide", "Wind"], ["North", "4.2", "High", "Calm"], ["South", "3.8", "Low", "Strong"]]
BOX = ["2", "230.28", "464.63", "381.73", "513.63"]


def run(argv):
    return subprocess.run(argv, capture_output=True, timeout=300)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("pdf")
    args = ap.parse_args()
    fails = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "table.html")
        p = run([args.tool, "export", "--table-box"] + BOX + ["--format", "html3", args.pdf, out])
        html = open(out, encoding="utf-8", errors="replace").read() if p.returncode == 0 else ""
        counts = [len(re.findall(r"(?i)<%s\b" % t, html)) for t in ("table", "tr", "td")]
        cells = [re.sub(r"(?s)<[^>]*>", "", c).strip() for c in re.findall(r"(?is)<td\b[^>]*>(.*?)</td>", html)]
        if counts != [1, 3, 12]:
            fails.append("html3: exit %d, TABLE/TR/TD %s %s" % (p.returncode, counts, p.stderr.decode()[-200:]))
        elif cells != sum(CELLS, []):
            fails.append("html3: cells %s" % cells)

        out = os.path.join(tmp, "table.txt")
        p = run([args.tool, "export", "--table-box"] + BOX + ["--format", "text", args.pdf, out])
        text = open(out, encoding="utf-8", errors="replace").read() if p.returncode == 0 else ""
        rows = [line for line in text.split("\n") if line.strip()]
        if p.returncode != 0:
            fails.append("text: exit %d: %s" % (p.returncode, p.stderr.decode()[-200:]))
        elif [[c.strip() for c in r.split("\t")] for r in rows] != [c + [""] for c in CELLS]:
            fails.append("text: rows %r" % rows)

        out = os.path.join(tmp, "layout.html")
        p = run([args.tool, "export", "--table-box"] + BOX + ["--format", "html1", args.pdf, out])
        html = open(out, encoding="utf-8", errors="replace").read() if p.returncode == 0 else ""
        lines = [l.split() for l in re.sub(r"(?s)<[^>]*>", "", html).split("\n") if l.strip()]
        if lines != CELLS:
            fails.append("html1: exit %d, lines %r %s" % (p.returncode, lines, p.stderr.decode()[-200:]))

        out = os.path.join(tmp, "none.txt")
        p = run([args.tool, "export", "--table-box", "2", "20", "500", "30", "510", "--format", "text", args.pdf, out])
        if p.returncode == 0 and open(out, encoding="utf-8").read().strip():
            fails.append("no table: text written %r" % open(out).read()[:100])

        out = os.path.join(tmp, "area.png")
        p = run([args.tool, "export", "--image-box"] + BOX + [args.pdf, out])
        head = open(out, "rb").read(24) if p.returncode == 0 and os.path.exists(out) else b""
        if head[:8] != b"\x89PNG\r\n\x1a\n":
            fails.append("image box: exit %d, no PNG: %s" % (p.returncode, p.stderr.decode()[-200:]))
        else:
            w, h = struct.unpack(">II", head[16:24])
            if not (w > h > 0):
                fails.append("image box: %d x %d pixels for a wide box" % (w, h))
    for f in fails:
        print("FAIL", f)
    print("boxes: %d failures" % len(fails))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
