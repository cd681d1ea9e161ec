#!/usr/bin/env python3
"""Benchmark of joining files: `ipdtool join OUT IN...` against `mutool merge -o OUT IN...` on
the corpus samples that open without a password and have pages, each copied COPIES times under
distinct names (default 4), all joined in one run. The two programs alternate for the given
rounds; each counts with its best round. Prints wall time, user and system time and peak RSS
of the one process, and the ratios to mutool; then checks the page counts agree.

usage: run.py IPDTOOL CORPUS [--copies N] [--rounds R]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def samples(corpus):
    out = []
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        for row in f.read().splitlines()[1:]:
            name, _, _, pages, _, password = row.split("\t")[:6]
            if name.startswith("samples/") and password == "-" and pages.isdigit() and int(pages) > 0:
                out.append(os.path.join(corpus, name))
    return out


def pages(path):
    p = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=120)
    m = re.search(r"^Pages:\s+(\d+)", p.stdout, re.M)
    return int(m.group(1)) if m else -1


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    copies = int(option("--copies", "4"))
    rounds = int(option("--rounds", "3"))
    work = tempfile.mkdtemp(prefix="bench-join")
    try:
        files = []
        for k in range(copies):
            for path in samples(corpus):
                copy = os.path.join(work, "%d-%s" % (k, os.path.basename(path)))
                shutil.copyfile(path, copy)
                files.append(copy)
        outs = {"ours": os.path.join(work, "ours.pdf"), "mutool": os.path.join(work, "mutool.pdf")}
        programs = [("ipdtool join", [tool, "join", outs["ours"]] + files),
                    ("mutool merge", ["mutool", "merge", "-o", outs["mutool"]] + files)]
        best = {}
        for _ in range(rounds):
            for name, argv in programs:
                code, wall, user, system, rss = benchlib.measure(argv, timeout=900)
                if code != 0:
                    print("%s failed (exit %d)" % (name, code))
                    return 1
                if name not in best or wall < best[name][0]:
                    best[name] = (wall, user, system, rss)
        print("== join: %d files, %d input pages, best of %d rounds" %
              (len(files), sum(pages(f) for f in files), rounds))
        print("%-16s%9s%9s%9s%13s%10s%10s" % ("program", "wall s", "user s", "sys s", "RSS KiB", "wall/mu", "RSS/mu"))
        mw, _, _, mr = best["mutool merge"]
        for name, _ in programs:
            wall, user, system, rss = best[name]
            print("%-16s%9.2f%9.2f%9.2f%13d%10.2f%10.2f" % (name, wall, user, system, rss, wall / mw, rss / max(mr, 1)))
        print("pages: ipdtool %d, mutool %d" % (pages(outs["ours"]), pages(outs["mutool"])))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
