#!/usr/bin/env python3
"""Page 1 of every corpus file at 150 dpi to PNG: `ipdtool render --dpi 150` against
`mutool draw -r 150` (the fastest peer here), one round, Release build. Prints wall and CPU
time and peak memory of both and their ratios (benchlib's table); files either program fails
on are left out of the sums.

  bench/render/run.py build-release/bin/ipdtool ../shared/corpus [--set corpus|large] [--rounds N] [--worst N]
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("corpus")
    ap.add_argument("--set", default="corpus", choices=["corpus", "large"])
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--worst", type=int, default=0, help="also list the N files of the largest CPU and memory ratios")
    a = ap.parse_args()
    rows = benchlib.file_set(a.set, a.corpus)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "page.png")
        programs = [
            ("ipdtool render", lambda p, pw: [a.tool, "render", "--dpi", "150"] + (["--password", pw] if pw else []) +
             [p, out]),
            ("mutool draw", lambda p, pw: ["mutool", "draw", "-q", "-r", "150"] + (["-p", pw] if pw else []) +
             ["-o", out, p, "1"]),
        ]
        best, kept = benchlib.run_table("page 1 at 150 dpi to PNG", rows, programs, a.rounds,
                                        accept=lambda name, code: code in (0, 3) if name.startswith("ipdtool")
                                        else code == 0)
    if a.worst:
        ours, theirs = best[programs[0][0]], best[programs[1][0]]
        cpu = lambda t: t[1] + t[2]  # noqa: E731
        for title, key in (("CPU", lambda i: cpu(ours[i]) / max(cpu(theirs[i]), 1e-3)),
                           ("memory", lambda i: ours[i][3] / max(theirs[i][3], 1))):
            print(f"-- largest {title} ratios (ours / mutool): CPU s, peak RSS KiB")
            for i in sorted(kept, key=key, reverse=True)[:a.worst]:
                print(f"{key(i):6.2f}  {os.path.basename(rows[i][0]):<50} {cpu(ours[i]):6.2f} {cpu(theirs[i]):6.2f}"
                      f" {ours[i][3]:8d} {theirs[i][3]:8d}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
