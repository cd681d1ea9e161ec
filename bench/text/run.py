#!/usr/bin/env python3
"""Benchmark of text extraction: `ipdtool text IN` (every page read into its display list, each
text object's Unicode printed) against `mutool draw -F txt IN` and `pdftotext -raw IN -`, on the
corpus samples and the whole corpus (files whose password is known), 60 s per file. Programs
alternate per file; every file counts with its best round. Files any program fails on are left
out of every sum.

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "samples corpus"]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402

TIMEOUT = 60


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    limit = int(benchlib.option("--limit", "0")) or None
    rounds = int(benchlib.option("--rounds", "1"))
    sets = benchlib.option("--sets", "samples corpus").split()

    def ours(path, pw):
        return ["timeout", str(TIMEOUT), tool, "text"] + (["--password", pw] if pw else []) + [path]

    def mutool(path, pw):
        return ["timeout", str(TIMEOUT), "mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null"] + (["-p", pw] if pw else []) + [path]

    def pdftotext(path, pw):
        return ["timeout", str(TIMEOUT), "pdftotext", "-raw"] + (["-upw", pw] if pw else []) + [path, "/dev/null"]

    def accept(name, code):
        return code in (0, 3) if name == "ipdtool text" else code == 0

    for name in sets:
        rows = benchlib.file_set(name, corpus)[:limit]
        for path, pw in rows:  # warm the file cache
            benchlib.measure(ours(path, pw), timeout=TIMEOUT)
        benchlib.run_table(f"text extraction, {name}", rows,
                           [("ipdtool text", ours), ("mutool draw txt", mutool), ("pdftotext -raw", pdftotext)],
                           rounds, accept)
    return 0


if __name__ == "__main__":
    sys.exit(main())
