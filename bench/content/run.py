#!/usr/bin/env python3
"""Benchmark of page content in and out: `ipdtool rewrite --content IN OUT` (every page parsed
into its display list and written back) against `mutool clean -s IN OUT` (content streams
cleaned and rewritten) and `qpdf --coalesce-contents IN OUT`, on the corpus samples, the
whole corpus (files whose password is known) or the large files (see bench/benchlib.py).
Programs alternate per file; every file counts with its best round. Files any program cannot
write are left out of every sum.

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "samples corpus large"]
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
    rounds = int(benchlib.option("--rounds", "3"))
    sets = benchlib.option("--sets", "samples corpus").split()
    work = tempfile.mkdtemp(prefix="bench-content")
    out = {name: os.path.join(work, name + ".pdf") for name in ("ours", "mutool", "qpdf")}

    def ours(path, pw):
        return [tool, "rewrite", "--content"] + (["--password", pw] if pw else []) + [path, out["ours"]]

    def mutool(path, pw):
        return ["mutool", "clean", "-s"] + (["-p", pw] if pw else []) + [path, out["mutool"]]

    def qpdf(path, pw):
        return ["qpdf", "--coalesce-contents"] + ([f"--password={pw}"] if pw else []) + [path, out["qpdf"]]

    def accept(name, code):
        return code in (0, 3) if name != "mutool clean -s" else code == 0

    try:
        for name in sets:
            rows = benchlib.file_set(name, corpus)[:limit]
            for path, pw in rows:  # warm the file cache
                benchlib.measure(ours(path, pw))
            benchlib.run_table(f"content rewrite, {name}", rows,
                               [("ipdtool --content", ours), ("mutool clean -s", mutool),
                                ("qpdf --coalesce", qpdf)], rounds, accept)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
