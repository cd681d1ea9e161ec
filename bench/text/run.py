#!/usr/bin/env python3
"""Benchmark of text extraction: `ipdtool text IN` (every page read into its display list, each
text object's Unicode printed) against `mutool draw -F txt IN` and `pdftotext -raw IN -`, on the
corpus samples and the whole corpus (files whose password is known), 60 s per file. Programs
alternate per file; every file counts with its best round. Files any program fails on are left
out of every sum. With --core N every program runs pinned to that one core (taskset), so that
all of them meet the same share of a loaded machine. After each table, the files where ipdtool
took longer or more memory than mutool are counted and the worst are named.

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "samples corpus"] [--core N]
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
    core = benchlib.option("--core", "")
    pin = ["taskset", "-c", core] if core else []

    def ours(path, pw):
        return pin + ["timeout", str(TIMEOUT), tool, "text"] + (["--password", pw] if pw else []) + [path]

    def mutool(path, pw):
        return pin + ["timeout", str(TIMEOUT), "mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null"] + (["-p", pw] if pw else []) + [path]

    def pdftotext(path, pw):
        return pin + ["timeout", str(TIMEOUT), "pdftotext", "-raw"] + (["-upw", pw] if pw else []) + [path, "/dev/null"]

    def accept(name, code):
        return code in (0, 3) if name == "ipdtool text" else code == 0

    for name in sets:
        rows = benchlib.file_set(name, corpus)[:limit]
        for path, pw in rows:  # warm the file cache
            benchlib.measure(ours(path, pw), timeout=TIMEOUT)
        best, kept = benchlib.run_table(f"text extraction, {name}{', core ' + core if core else ''}", rows,
                                        [("ipdtool text", ours), ("mutool draw txt", mutool),
                                         ("pdftotext -raw", pdftotext)], rounds, accept)
        losses(rows, best, kept)
    return 0


def losses(rows, best, kept):
    """Counts the kept files where ipdtool's best round took more wall time or more peak memory
    than mutool's, and names the five worst of each by their ratio."""
    ours, theirs = best["ipdtool text"], best["mutool draw txt"]
    for what, field in (("wall time", 0), ("peak RSS", 3)):
        worse = sorted(((ours[i][field] / max(theirs[i][field], 1e-9), i) for i in kept
                        if ours[i][field] > theirs[i][field]), reverse=True)
        print(f"ipdtool above mutool in {what}: {len(worse)} of {len(kept)} files")
        for ratio, i in worse[:5]:
            print(f"  {ratio:5.2f}  {ours[i][field]:.3f} vs {theirs[i][field]:.3f}  {os.path.basename(rows[i][0])}"
                  if field == 0 else f"  {ratio:5.2f}  {ours[i][field]} vs {theirs[i][field]} KiB  "
                  f"{os.path.basename(rows[i][0])}")
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
