#!/usr/bin/env python3
"""Benchmark of the PDF writer: `ipdtool rewrite IN OUT` over the corpus against `qpdf IN OUT`
over the same files, one run each, one file at a time. Reports the total wall time of each,
their ratio, and the largest and mean peak resident set sizes (measured by /usr/bin/time). Files that either program cannot write are left out of both totals, so the two sums
cover the same files.

usage: run.py IPDTOOL CORPUS [--limit N]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "writer"))
import wtools  # noqa: E402


def timed(argv):
    """(exit status, seconds, peak RSS in KiB) of one run, measured by /usr/bin/time (the
    rusage of a child forked from this interpreter would count the interpreter's pages)."""
    fd, stats = tempfile.mkstemp(prefix="bench-time")
    os.close(fd)
    start = time.perf_counter()
    code = subprocess.call(["/usr/bin/time", "-o", stats, "-f", "%x %M"] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    with open(stats) as f:
        fields = f.read().split()
    os.unlink(stats)
    try:
        code, rss = int(fields[-2]), int(fields[-1])
    except (ValueError, IndexError):
        rss = 0
    return code, elapsed, rss


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    limit = int(sys.argv[sys.argv.index("--limit") + 1]) if "--limit" in sys.argv else None
    work = tempfile.mkdtemp(prefix="bench-rewrite")
    ours = {"time": 0.0, "rss": 0, "rss_sum": 0}
    theirs = {"time": 0.0, "rss": 0, "rss_sum": 0}
    counted = skipped = 0
    try:
        rows = [r for r in wtools.manifest(corpus) if r["password"] in ("-",) or wtools.has_password(r["password"])]
        for row in rows[:limit]:
            src = os.path.join(corpus, row["file"])
            pw = row["password"]
            a = timed([tool, "rewrite"] + wtools.password_args("ipdtool", pw) + [src, os.path.join(work, "a.pdf")])
            b = timed(["qpdf"] + wtools.password_args("qpdf", pw) + [src, os.path.join(work, "b.pdf")])
            if a[0] != 0 or b[0] not in (0, 3):
                skipped += 1
                continue
            counted += 1
            for total, r in ((ours, a), (theirs, b)):
                total["time"] += r[1]
                total["rss"] = max(total["rss"], r[2])
                total["rss_sum"] += r[2]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("files written by both: %d (left out: %d)" % (counted, skipped))
    print("ipdtool rewrite: %.2f s, peak RSS max %d KiB, mean %d KiB" %
          (ours["time"], ours["rss"], ours["rss_sum"] // max(counted, 1)))
    print("qpdf:            %.2f s, peak RSS max %d KiB, mean %d KiB" %
          (theirs["time"], theirs["rss"], theirs["rss_sum"] // max(counted, 1)))
    if theirs["time"] > 0:
        print("time ratio ipdtool/qpdf: %.2f" % (ours["time"] / theirs["time"]))
    if theirs["rss_sum"] > 0:
        print("mean RSS ratio ipdtool/qpdf: %.2f" % (ours["rss_sum"] / theirs["rss_sum"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
