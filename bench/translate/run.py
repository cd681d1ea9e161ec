#!/usr/bin/env python3
"""Benchmark of translation export and import: `ipdtool transexport IN OUT.xml SAVED` (every
story written to the XML translation file, every paragraph marked with its field, the document
saved with its layout) and the unchanged `ipdtool transimport SAVED OUT.xml RESULT` (every
paragraph read back, compared with the document's and left alone, the document saved), against
the bound `qpdf IN OUT` (the document read and written: the work neither can avoid). No other
program does this. Files: the corpus samples and the large files (see bench/benchlib.py). One
round by default; CPU time and peak RSS per program and their ratios to the bound.

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "samples large"]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    limit = int(benchlib.option("--limit", "0")) or None
    rounds = int(benchlib.option("--rounds", "1"))
    sets = benchlib.option("--sets", "samples large").split()
    work = tempfile.mkdtemp(prefix="bench-translate")
    xml, saved, result, bound_out = (os.path.join(work, n) for n in ("t.xml", "saved.pdf", "result.pdf", "q.pdf"))

    def password(pw):
        return ["--password", pw] if pw else []

    def export(path, pw):
        return [tool, "transexport"] + password(pw) + [path, xml, saved]

    def reimport(path, pw):
        # The saved copy keeps the document's encryption: it opens with the same password.
        return [tool, "transimport"] + password(pw) + [saved, xml, result]

    def bound(path, pw):
        return ["qpdf"] + (["--password=" + pw] if pw else []) + ["--decrypt", path, bound_out]

    try:
        for name in sets:
            rows = benchlib.file_set(name, corpus)[:limit]
            for path, pw in rows:  # warm the file cache
                benchlib.measure(bound(path, pw))
            # The import reads what the export of the same file wrote just before it.
            benchlib.run_table(f"translate, {name}", rows,
                               [("qpdf IN OUT", bound), ("transexport", export), ("transimport", reimport)],
                               rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
