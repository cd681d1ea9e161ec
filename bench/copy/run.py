#!/usr/bin/env python3
"""Benchmark of copying text as HTML: `ipdtool copy --html IN` (every page built into text
boxes, each chain copied whole and written as an HTML fragment) against `mutool draw -F xhtml
IN` and `pdftohtml -i -s -stdout IN`, on the corpus samples and the large set (texlive-base's
manuals), 120 s per file, CPU time and peak RSS. Files any program fails on are left out of
every sum.

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "samples large"] [--core N]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402

TIMEOUT = 120


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    limit = int(benchlib.option("--limit", "0")) or None
    rounds = int(benchlib.option("--rounds", "1"))
    sets = benchlib.option("--sets", "samples large").split()
    core = benchlib.option("--core", "")
    pin = ["taskset", "-c", core] if core else []

    def ours(path, pw):
        return pin + ["timeout", str(TIMEOUT), tool, "copy", "--html"] + (["--password", pw] if pw else []) + [path]

    def mutool(path, pw):
        return pin + ["timeout", str(TIMEOUT), "mutool", "draw", "-q", "-F", "xhtml", "-o", "/dev/null"] + \
            (["-p", pw] if pw else []) + [path]

    def pdftohtml(path, pw):
        return pin + ["timeout", str(TIMEOUT), "pdftohtml", "-i", "-s", "-stdout", "-q"] + \
            (["-upw", pw] if pw else []) + [path]

    def accept(name, code):
        return code in (0, 3) if name == "ipdtool copy --html" else code == 0

    for name in sets:
        rows = benchlib.file_set(name, corpus)[:limit]
        benchlib.run_table(f"copy as HTML, {name}{', core ' + core if core else ''}", rows,
                           [("ipdtool copy --html", ours), ("mutool draw xhtml", mutool),
                            ("pdftohtml -i -s", pdftohtml)], rounds, accept)
    return 0


if __name__ == "__main__":
    sys.exit(main())
