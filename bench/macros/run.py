#!/usr/bin/env python3
"""Benchmark of the macro engine: a generated template of about 1 MB (plain text, REPEAT,
arithmetic, ISEQUAL, nested and quoted arguments, doubled brackets, FILENAME) expanded 100
times in one run of `ipdtool macros --times 100 --doc DOC TEMPLATE`. Reports macros per
second, output megabytes per second and the peak resident set size (from /usr/bin/time). No
other tool expands this language, so the figures stand alone.

usage: run.py IPDTOOL CORPUS [--times N]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# (text, macros it holds) pieces the template is made of, in turn.
PIECES = [
    ("Plain running text of a paragraph, written as it stands. ", 0),
    ("[REPEAT 3 ab] ", 1),
    ("[MULT 6 7]/[DIV 1 3]/[SUB 7 2.5] ", 3),
    ("[ISEQUAL Yes yes \"same text\" 'other text'] ", 1),
    ("[PLUS [MULT 2 3] [REPEAT 2 1]] ", 3),
    ("[[literal] and ] brackets ", 0),
    ("[FILENAME]|[FILENAME 1] ", 2),
    ("[REPEAT 2 \"quoted [[x] \"] ", 1),
]
TARGET_BYTES = 1_000_000


def make_template(path):
    parts, macros, size, i = [], 0, 0, 0
    while size < TARGET_BYTES:
        text, n = PIECES[i % len(PIECES)]
        parts.append(text)
        macros += n
        size += len(text)
        i += 1
    with open(path, "w") as f:
        f.write("".join(parts))
    return size, macros


def timed(argv):
    fd, stats = tempfile.mkstemp(prefix="bench-time")
    os.close(fd)
    start = time.perf_counter()
    code = subprocess.call(["/usr/bin/time", "-o", stats, "-f", "%x %U %S %M"] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    with open(stats) as f:
        fields = f.read().split()
    os.unlink(stats)
    return code, elapsed, float(fields[-3]) + float(fields[-2]), int(fields[-1])


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool, corpus = os.path.abspath(sys.argv[1]), sys.argv[2]
    times = int(sys.argv[sys.argv.index("--times") + 1]) if "--times" in sys.argv else 100
    work = tempfile.mkdtemp()
    try:
        doc = os.path.join(work, "docs", "2024", "report.final.pdf")
        os.makedirs(os.path.dirname(doc))
        sample = os.path.join(corpus, "samples", "004-pdflatex-4-pages_pdflatex-4-pages.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", sample, "1-3", "--", doc], check=True, timeout=60)
        template = os.path.join(work, "bench.tpl")
        size, macros = make_template(template)
        once = subprocess.run([tool, "macros", "--doc", doc, template], capture_output=True, timeout=600)
        if once.returncode != 0:
            print("expansion failed:", once.stderr.decode())
            return 1
        out_bytes = len(once.stdout)
        code, seconds, cpu, rss = timed([tool, "macros", "--times", str(times), "--doc", doc, template])
        if code != 0:
            print("timed run failed with", code)
            return 1
        print(f"template {size} bytes, {macros} macros, output {out_bytes} bytes, {times} expansions")
        for what, t in (("wall", seconds), ("cpu", cpu)):
            print(f"{what} {t:.2f} s: {macros * times / t:,.0f} macros/s, "
                  f"{out_bytes * times / t / 1e6:.1f} MB/s of output")
        print(f"peak RSS {rss / 1024:.1f} MiB (the machine's load shows as wall time above cpu time)")
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
