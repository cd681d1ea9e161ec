#!/usr/bin/env python3
"""Benchmark of the content exporter: `ipdtool export --format text` against
`mutool convert -F text`, and `ipdtool export --format html3 --set "Output Images=1"` against
`mutool convert -F html`, on the corpus samples and the large set (texlive-base manuals and the
five largest samples); with --ebook, `epub`, `rtf` and `pdb` against `ebook-convert` (calibre,
on demand). One round by default, 120 s per file; CPU time, wall time and peak RSS per program
and the files where ipdtool takes more CPU or memory than mutool. Every run writes into a fresh
temporary folder (the exporter writes side files next to OUT).

usage: run.py IPDTOOL CORPUS [--limit N] [--rounds R] [--sets "corpus large"] [--core N] [--ebook]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import shutil
import sys
import tempfile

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
    work = tempfile.mkdtemp(prefix="bench-export")
    counter = [0]

    def fresh(name):
        counter[0] += 1
        folder = os.path.join(work, str(counter[0]))
        os.mkdir(folder)
        return os.path.join(folder, name)

    def ours(fmt, extra=()):
        def argv(path, pw):
            return pin + ["timeout", str(TIMEOUT), tool, "export", "--format", fmt] + list(extra) + \
                (["--password", pw] if pw else []) + [path, fresh("out." + fmt)]
        return argv

    def mutool(fmt):
        def argv(path, pw):
            return pin + ["timeout", str(TIMEOUT), "mutool", "convert", "-F", fmt, "-o", fresh("out." + fmt)] + \
                (["-p", pw] if pw else []) + [path]
        return argv

    def ebook(ext):
        def argv(path, pw):
            return pin + ["timeout", str(TIMEOUT), "ebook-convert", path, fresh("out." + ext)]
        return argv

    def accept(name, code):
        return code in (0, 3) if name.startswith("ipdtool") else code == 0

    tables = [("text", [("ipdtool text", ours("text", ["--set", "File Per Page=0", "--set", "Output Images=0"])),
                        ("mutool text", mutool("text"))]),
              ("html", [("ipdtool html3", ours("html3", ["--set", "Output Images=1", "--set", "File Per Page=0"])),
                        ("mutool html", mutool("html"))])]
    if "--ebook" in sys.argv and shutil.which("ebook-convert"):
        for fmt, ext in (("epub", "epub"), ("rtf", "rtf"), ("pdb", "pdb")):
            tables.append((fmt, [("ipdtool " + fmt, ours(fmt)), ("ebook-convert " + ext, ebook(ext))]))
    for name in sets:
        rows = benchlib.file_set(name, corpus)[:limit]
        for title, programs in tables:
            best, kept = benchlib.run_table(f"{title} export, {name}", rows, programs, rounds, accept)
            mine, theirs = best[programs[0][0]], best[programs[1][0]]
            for what, field in (("CPU time", None), ("peak RSS", 3)):
                def value(row):
                    return row[1] + row[2] if field is None else row[field]
                worse = [i for i in kept if value(mine[i]) > value(theirs[i])]
                print(f"{programs[0][0]} above {programs[1][0]} in {what}: {len(worse)} of {len(kept)} files")
            sys.stdout.flush()
            shutil.rmtree(work, ignore_errors=True)
            os.mkdir(work)
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
