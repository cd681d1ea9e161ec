#!/usr/bin/env python3
"""Page 1 of every corpus file at 150 dpi to PNG: `ipdtool render --dpi 150` against
`mutool draw -r 150` (the fastest peer here), one round, Release build. Prints wall and CPU
time and peak memory of both and their ratios (benchlib's table); files either program fails
on are left out of the sums.

  bench/render/run.py build-release/bin/ipdtool ../shared/corpus [--set corpus|large] [--rounds N]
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
        benchlib.run_table("page 1 at 150 dpi to PNG", rows, programs, a.rounds,
                           accept=lambda name, code: code in (0, 3) if name.startswith("ipdtool") else code == 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
