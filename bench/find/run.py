#!/usr/bin/env python3
"""Benchmark of whole-word search: `ipdtool find --word IN W` against the faster of
`pdfgrep -ciP '\\bW\\b' IN` and `mutool draw -F txt -o - IN | grep -ciw W`, where W is the
file's most frequent word (letters only, three or more, as pdftotext reads the file). Files of
the corpus samples and the large set (benchlib.py); CPU time (user + system, children
included) and peak RSS of one run each. Prints the table of benchlib.run_table, then ipdtool's
CPU and peak-RSS ratios to the faster peer, summed over the files every program read.

usage: run.py IPDTOOL CORPUS [--set samples|large|both] [--rounds N]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import collections
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402

WORD = re.compile(r"[A-Za-z]{3,}")


def frequent_word(path):
    """The file's most frequent word in lower case, or None when pdftotext finds none."""
    try:
        text = subprocess.run(["pdftotext", "-q", path, "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=120).stdout.decode("utf-8", "replace")
    except (OSError, subprocess.TimeoutExpired):
        return None
    counts = collections.Counter(w.lower() for w in WORD.findall(text))
    return counts.most_common(1)[0][0] if counts else None


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool, corpus = os.path.abspath(sys.argv[1]), sys.argv[2]
    which = benchlib.option("--set", "both")
    rounds = int(benchlib.option("--rounds", "1"))
    rows = []
    for name in (["samples", "large"] if which == "both" else [which]):
        rows += [r for r in benchlib.file_set(name, corpus) if r[1] is None]
    words = {}
    for path, _ in rows:
        w = frequent_word(path)
        if w:
            words[path] = w
    rows = [r for r in rows if r[0] in words]
    programs = [
        ("ipdtool find --word", lambda p, pw: [tool, "find", "--word", p, words[p]]),
        ("pdfgrep -ciP", lambda p, pw: ["pdfgrep", "-ciP", r"\b" + words[p] + r"\b", p]),
        ("mutool txt | grep", lambda p, pw: ["sh", "-c", 'mutool draw -q -F txt -o - "$1" | grep -ciw "$2"', "sh", p,
                                            words[p]]),
    ]
    # ipdtool answers 0 (or 3 for warnings); pdfgrep and grep answer 1 when nothing matched.
    best, kept = benchlib.run_table("whole-word find", rows, programs, rounds,
                                    accept=lambda name, code: code in ((0, 3) if name.startswith("ipdtool") else (0, 1)))
    if not kept:
        return 1

    def totals(name):
        cpu = sum(best[name][i][1] + best[name][i][2] for i in kept)
        rss = max(best[name][i][3] for i in kept)
        return cpu, rss

    ours = totals(programs[0][0])
    peers = {name: totals(name) for name, _ in programs[1:]}
    faster = min(peers, key=lambda n: peers[n][0])
    print(f"faster peer: {faster}; ipdtool CPU {ours[0]:.2f} s vs {peers[faster][0]:.2f} s "
          f"({ours[0] / max(peers[faster][0], 1e-9):.2f}x), peak RSS {ours[1]} vs {peers[faster][1]} KiB "
          f"({ours[1] / max(peers[faster][1], 1):.2f}x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
