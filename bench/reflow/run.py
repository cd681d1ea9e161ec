#!/usr/bin/env python3
"""Benchmark of text reflow: `ipdtool reflow IN OUT` (every page's text built into text boxes,
every paragraph laid out again, saved with its layout) against its bound `ipdtool rewrite
--content IN OUT` (every page parsed and written back: the work reflow cannot avoid). No other
program reflows PDF text. Files: the text-layout fixtures (tests/ipd/data/text), the corpus
samples and the large files (texlive-base manuals, see bench/benchlib.py). One round by
default; CPU time and peak RSS per program and their ratios. Goal: reflow within 2x the bound's
CPU time and 1.5x its memory.

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "fixtures samples large"]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "ipd", "data", "text")


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    limit = int(benchlib.option("--limit", "0")) or None
    rounds = int(benchlib.option("--rounds", "1"))
    sets = benchlib.option("--sets", "fixtures samples large").split()
    work = tempfile.mkdtemp(prefix="bench-reflow")
    out = {name: os.path.join(work, name + ".pdf") for name in ("reflow", "bound")}

    def reflow(path, pw):
        return [tool, "reflow"] + (["--password", pw] if pw else []) + [path, out["reflow"]]

    def bound(path, pw):
        return [tool, "rewrite", "--content"] + (["--password", pw] if pw else []) + [path, out["bound"]]

    try:
        for name in sets:
            if name == "fixtures":
                rows = [(os.path.join(FIXTURES, f), None) for f in sorted(os.listdir(FIXTURES)) if f.endswith(".pdf")]
            else:
                rows = benchlib.file_set(name, corpus)
            rows = rows[:limit]
            for path, pw in rows:  # warm the file cache
                benchlib.measure(bound(path, pw))
            benchlib.run_table(f"reflow, {name}", rows, [("ipdtool reflow", reflow), ("rewrite --content", bound)],
                               rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
