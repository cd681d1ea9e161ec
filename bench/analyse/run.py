#!/usr/bin/env python3
"""Benchmark of text export through page analysis: `ipdtool export --format text IN OUT` (every
page analysed into words, lines, blocks and galleys and written through the plain style)
against `mutool draw -F txt IN` and `pdftotext IN`, on the corpus and the large set (the
texlive-base manuals and the five largest samples), 60 s per file, one round by default.
CPU time (user + system), wall time and peak RSS per program, and the ratios to mutool; files
any program fails on are left out of every sum.

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "corpus large"] [--core N]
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
    sets = benchlib.option("--sets", "corpus large").split()
    core = benchlib.option("--core", "")
    pin = ["taskset", "-c", core] if core else []

    def ours(path, pw):
        return pin + ["timeout", str(TIMEOUT), tool, "export", "--format", "text", "--flags", "740401:7"] + \
            (["--password", pw] if pw else []) + [path, "/dev/null"]

    def mutool(path, pw):
        return pin + ["timeout", str(TIMEOUT), "mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null"] + \
            (["-p", pw] if pw else []) + [path]

    def pdftotext(path, pw):
        return pin + ["timeout", str(TIMEOUT), "pdftotext"] + (["-upw", pw] if pw else []) + [path, "/dev/null"]

    def accept(name, code):
        return code in (0, 3) if name == "ipdtool export" else code == 0

    for name in sets:
        rows = benchlib.file_set(name, corpus)[:limit]
        best, kept = benchlib.run_table(f"text export, {name}{', core ' + core if core else ''}", rows,
                                        [("ipdtool export", ours), ("mutool draw txt", mutool),
                                         ("pdftotext", pdftotext)], rounds, accept)
        ours_b, theirs = best["ipdtool export"], best["mutool draw txt"]
        for what, field in (("CPU time", None), ("peak RSS", 3)):
            def value(row):
                return row[1] + row[2] if field is None else row[field]
            worse = [i for i in kept if value(ours_b[i]) > value(theirs[i])]
            print(f"ipdtool above mutool in {what}: {len(worse)} of {len(kept)} files")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
