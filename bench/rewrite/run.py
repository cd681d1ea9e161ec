#!/usr/bin/env python3
"""Benchmark of the PDF writer: `ipdtool rewrite IN OUT` against `mutool clean IN OUT` and
`qpdf IN OUT` on two file sets (see bench/benchlib.py): the whole corpus (files whose
password is known) and the large files (texlive-base manuals, the corpus's five largest
samples). The three programs alternate per file, every file runs several rounds and counts
with its best; the table gives wall time, user and system time apart, and peak RSS. Files
that any program cannot write are left out of every sum, so the sums cover the same files.

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "corpus large"]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    limit = int(option("--limit", "0")) or None
    rounds = int(option("--rounds", "3"))
    sets = option("--sets", "corpus large").split()
    work = tempfile.mkdtemp(prefix="bench-rewrite")
    out = {name: os.path.join(work, name + ".pdf") for name in ("ours", "mutool", "qpdf")}

    def ours(path, pw):
        return [tool, "rewrite"] + (["--password", pw] if pw else []) + [path, out["ours"]]

    def mutool(path, pw):
        return ["mutool", "clean"] + (["-p", pw] if pw else []) + [path, out["mutool"]]

    def qpdf(path, pw):
        return ["qpdf"] + ([f"--password={pw}"] if pw else []) + [path, out["qpdf"]]

    def accept(name, code):
        return code in (0, 3) if name == "qpdf IN OUT" else code == 0

    try:
        for name in sets:
            rows = benchlib.file_set(name, corpus)[:limit]
            for path, pw in rows:  # warm the file cache
                benchlib.measure(ours(path, pw))
            benchlib.run_table(f"rewrite, {name}", rows,
                               [("ipdtool rewrite", ours), ("mutool clean", mutool), ("qpdf IN OUT", qpdf)],
                               rounds, accept)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
