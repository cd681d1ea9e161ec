#!/usr/bin/env python3
"""The round trip over the whole corpus (CTest runs a fixed sample): roundtrip.py in JOBS
shards at once, then one summary of the statuses and every file that did not pass.

usage: roundtrip_all.py IPDTOOL CORPUS [JOBS] [REPORT]
REPORT receives one line per file: file, status and why. Exits 1 when any file fails."""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    report = sys.argv[4] if len(sys.argv) > 4 else None
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="roundtrip-all")
    # A copy of the tool, so a rebuild during the run does not pull it away.
    copy = os.path.join(work, "ipdtool")
    shutil.copy2(tool, copy)
    tool = copy
    reports = [os.path.join(work, "shard%d.tsv" % i) for i in range(jobs)]
    procs = [subprocess.Popen([sys.executable, os.path.join(here, "roundtrip.py"), tool, corpus, str(i), str(jobs),
                               reports[i]]) for i in range(jobs)]
    failed = any(p.wait() != 0 for p in procs)
    lines = []
    for i, path in enumerate(reports):
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                lines += [line.rstrip("\n") for line in f if line.strip()]
        else:
            print("shard %d of %d ended without a report" % (i, jobs))
            failed = True
    shutil.rmtree(work, ignore_errors=True)
    lines.sort()
    counts = {}
    for line in lines:
        status = line.split("\t")[1]
        counts[status] = counts.get(status, 0) + 1
        if status != "ok":
            print(line)
    print("whole corpus: %d files: %s" % (len(lines), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    if report:
        with open(report, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
