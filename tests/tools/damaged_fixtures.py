#!/usr/bin/env python3
"""Damaged files made from corpus samples for the tests of damaged input.

Usage: damaged_fixtures.py CORPUS OUTDIR
Writes OUTDIR/badfont.pdf (sample 002 with the first 300 bytes of its embedded TrueType program
overwritten: the program cannot be opened, its text must be drawn with a substitute) and
OUTDIR/cut.pdf (sample 004 with 400 bytes cut from its middle: the cross-reference no longer
fits and is rebuilt when the file opens). Needs qpdf for the first; exit 0 when both were made.
"""
import os
import re
import subprocess
import sys


def bad_font(corpus, out):
    src = os.path.join(corpus, "samples", "002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf")
    plain = out + ".qdf"
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", src, plain], check=True)
    data = open(plain, "rb").read()
    os.remove(plain)
    n = int(re.search(rb"/FontFile2 (\d+) 0 R", data).group(1))
    start = re.search(rb"\n%d 0 obj\n.*?stream\n" % n, data, re.S).end()
    program = bytearray(data[start:data.index(b"\nendstream", start)])
    for i in range(300):
        program[i] = (i * 7 + 3) & 0xFF
    with open(out, "wb") as f:
        f.write(data[:start] + bytes(program) + data[start + len(program):])


def cut(corpus, out):
    data = open(os.path.join(corpus, "samples", "004-pdflatex-4-pages_pdflatex-4-pages.pdf"), "rb").read()
    middle = len(data) // 2
    with open(out, "wb") as f:
        f.write(data[:middle] + data[middle + 400:])


def main():
    corpus, folder = sys.argv[1], sys.argv[2]
    cut(corpus, os.path.join(folder, "cut.pdf"))
    bad_font(corpus, os.path.join(folder, "badfont.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
