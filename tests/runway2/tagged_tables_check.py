#!/usr/bin/env python3
"""Tagged tables through `ipdtool analyse --format json`: the tables of the tagged fixture must
have the rows and cells of its Table/TR/TD elements, with the ColSpan and RowSpan read back from
the file by `qpdf --json` (make_tagged_tables.py; spans above the column limit clamped), filler
cells only where a row span from above reaches, and each cell's text as drawn.

Usage: tagged_tables_check.py --tool IPDTOOL [--data DIR]
Exit 0 when every table matches; 1 with the differences listed.
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MAX_COLUMNS = 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--data", default=os.path.join(HERE, "data", "analysis"))
    args = ap.parse_args()
    pdf = os.path.join(args.data, "tagged_tables.pdf")
    sys.path.insert(0, HERE)
    from make_tagged_tables import expected_from_json
    expected = expected_from_json(pdf)
    run = subprocess.run([args.tool, "analyse", "--flags", "0xF40401", "--format", "json", pdf],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        print("ipdtool exit %d: %s" % (run.returncode, run.stderr.strip()))
        return 1
    tables = json.loads(run.stdout)["pages"][0]["tables"]
    tables.reverse()  # the page's list holds the newest first
    problems = []
    if len(tables) != len(expected):
        problems.append("tables: %d, expected %d" % (len(tables), len(expected)))
    for t, (got, want) in enumerate(zip(tables, expected)):
        if len(got["rows"]) != len(want):
            problems.append("table %d: %d rows, expected %d" % (t + 1, len(got["rows"]), len(want)))
        reach = {}  # column -> last row a row span covers
        for r, (grow, wrow) in enumerate(zip(got["rows"], want)):
            cells = [c for c in grow["cells"] if not c["filler"]]
            col = 0
            for c in grow["cells"]:
                if c["filler"] and reach.get(col, -1) < r:
                    problems.append("table %d row %d: a filler where no row span reaches" % (t + 1, r + 1))
                if not c["filler"]:
                    for k in range(c["colSpan"]):
                        reach[col + k] = r + c["rowSpan"] - 1
                col += c["colSpan"]
            shape = [[c["text"], c["colSpan"], c["rowSpan"]] for c in cells]
            wshape = [[text, min(cs, MAX_COLUMNS), rs] for text, cs, rs in wrow]
            if shape != wshape:
                problems.append("table %d row %d: %s, expected %s" % (t + 1, r + 1, shape, wshape))
    for p in problems:
        print(p)
    print("tagged tables: %d, %s" % (len(tables), "ok" if not problems else "%d problems" % len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
