#!/usr/bin/env python3
"""Writes the tagged-table fixtures: one page with two tagged tables (a StructTreeRoot of
Table/TR/TD elements whose TDs carry ColSpan and RowSpan attributes of owner Table, each cell's
text a marked-content sequence with its MCID), then checks the file with `qpdf --check` and reads
the structure back with `qpdf --json` to write the expected rows, spans and texts.

Table 1 (3 columns):  [Region (ColSpan 2) | Total] / [North (RowSpan 2) | Q1 | 4.2] / [Q2 | 3.8]
Table 2 (clamped):    [Wide (ColSpan 5000000)] / [Left | Right]

Usage: make_tagged_tables.py [--out DIR]
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

TABLES = [
    # rows of (text, colspan, rowspan, x, y)
    [[("Region", 2, 1, 72, 700), ("Total", 1, 1, 272, 700)],
     [("North", 1, 2, 72, 680), ("Q1", 1, 1, 172, 680), ("4.2", 1, 1, 272, 680)],
     [("Q2", 1, 1, 172, 660), ("3.8", 1, 1, 272, 660)]],
    [[("Wide", 5000000, 1, 72, 560)],
     [("Left", 1, 1, 72, 540), ("Right", 1, 1, 172, 540)]],
]


def build():
    objs = {}
    # 1 catalog, 2 pages, 3 page, 4 content, 5 font, 6 struct tree root, 7 parent tree
    next_id = [8]

    def new():
        n = next_id[0]
        next_id[0] += 1
        return n

    content = []
    parent_refs = []
    table_ids = []
    mcid = 0
    for table in TABLES:
        tid = new()
        table_ids.append(tid)
        row_ids = []
        for row in table:
            rid = new()
            row_ids.append(rid)
            cell_ids = []
            for text, cs, rs, x, y in row:
                cid = new()
                cell_ids.append(cid)
                attrs = "/O /Table"
                if cs != 1:
                    attrs += " /ColSpan %d" % cs
                if rs != 1:
                    attrs += " /RowSpan %d" % rs
                objs[cid] = "<< /Type /StructElem /S /TD /P %d 0 R /Pg 3 0 R /K %d /A << %s >> >>" % (rid, mcid, attrs)
                content.append("/TD << /MCID %d >> BDC BT /F1 10 Tf %d %d Td (%s) Tj ET EMC" % (mcid, x, y, text))
                parent_refs.append("%d 0 R" % cid)
                mcid += 1
            objs[rid] = "<< /Type /StructElem /S /TR /P %d 0 R /K [%s] >>" % (tid, " ".join("%d 0 R" % c for c in cell_ids))
        objs[tid] = "<< /Type /StructElem /S /Table /P 6 0 R /K [%s] >>" % " ".join("%d 0 R" % r for r in row_ids)
    stream = "\n".join(content).encode()
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>"
    objs[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objs[3] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0"
               " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>")
    objs[4] = b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream"
    objs[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    objs[6] = "<< /Type /StructTreeRoot /K [%s] /ParentTree 7 0 R >>" % " ".join("%d 0 R" % t for t in table_ids)
    objs[7] = "<< /Nums [0 [%s]] >>" % " ".join(parent_refs)
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for n in sorted(objs):
        offsets[n] = len(out)
        body = objs[n] if isinstance(objs[n], bytes) else objs[n].encode()
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    size = max(objs) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def expected_from_json(path):
    """Rows of [text, colspan, rowspan] per table, read back from qpdf's JSON of the file."""
    js = json.loads(subprocess.run(["qpdf", "--json-output", path], check=True, capture_output=True).stdout)
    objects = js["qpdf"][1]

    def obj(ref):
        return objects["obj:" + ref]["value"]

    texts = {}
    raw = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, "-"], check=True,
                         capture_output=True).stdout.decode("latin-1")
    for line in raw.splitlines():
        if "/MCID" in line and "Tj" in line:
            mcid = int(line.split("/MCID")[1].split()[0])
            texts[mcid] = line.split("(")[1].split(")")[0]
    root = obj(objects["trailer"]["value"]["/Root"])["/StructTreeRoot"]
    tables = []
    for tref in obj(root)["/K"]:
        t = obj(tref)
        assert t["/S"] == "/Table"
        rows = []
        for rref in t["/K"]:
            r = obj(rref)
            assert r["/S"] == "/TR"
            cells = []
            for cref in r["/K"]:
                c = obj(cref)
                assert c["/S"] == "/TD"
                a = c.get("/A", {})
                cells.append([texts[c["/K"]], a.get("/ColSpan", 1), a.get("/RowSpan", 1)])
            rows.append(cells)
        tables.append(rows)
    return tables


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(HERE, "data", "analysis"))
    args = ap.parse_args()
    pdf = os.path.join(args.out, "tagged_tables.pdf")
    with open(pdf, "wb") as f:
        f.write(build())
    check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
    if check.returncode != 0:
        sys.exit("qpdf --check failed:\n" + check.stdout + check.stderr)
    tables = expected_from_json(pdf)
    with open(os.path.join(args.out, "tagged_tables.json"), "w") as f:
        json.dump(tables, f, indent=1)
        f.write("\n")
    print("wrote", pdf, tables)


if __name__ == "__main__":
    main()
