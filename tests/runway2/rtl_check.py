#!/usr/bin/env python3
"""Right-to-left analysis of the Hebrew fixture against pdftotext and the source text.

`ipdtool analyse --flags 0x8740401 --format words` lists the page's words after the three
right-to-left passes; their texts, in list order, must read as the source lines in logical
order (Hebrew in reading order, the Latin word and the number read left to right), which is
also what pdftotext gives once its direction marks are removed. The characters are compared
with the spaces left out: where the word list parts the words is the word builder's matter
and is reported, not checked. Without right-to-left analysis the text keeps its drawn order,
which differs."""
import argparse
import subprocess
import sys

BIDI_MARKS = {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069}


def words_of_analysis(tool, pdf, flags):
    out = subprocess.run([tool, "analyse", "--flags", flags, "--format", "words", pdf],
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit("ipdtool analyse failed (%d): %s" % (out.returncode, out.stderr.strip()))
    words = []
    for row in out.stdout.splitlines():
        parts = row.split("\t")
        if len(parts) >= 6 and parts[-1].strip():
            words.append(parts[-1].strip())
    return words


def words_of_pdftotext(pdf):
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True,
                          timeout=60, check=True).stdout
    text = "".join(" " if ord(c) in BIDI_MARKS else c for c in text)
    return text.split()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--pdf", required=True)
    ap.add_argument("--source", required=True)
    args = ap.parse_args()
    with open(args.source, encoding="utf-8") as f:
        source = f.read().split()
    reference = words_of_pdftotext(args.pdf)
    if reference != source:
        print("pdftotext reads the fixture differently from its source:\n  %s\n  %s" % (reference, source))
        return 1
    rtl = words_of_analysis(args.tool, args.pdf, "0x8740401")
    plain = words_of_analysis(args.tool, args.pdf, "0x740401")
    failed = False
    want = "".join(source)
    if "".join(rtl) != want:
        print("right-to-left text:\n  got      %s\n  expected %s" % ("".join(rtl), want))
        failed = True
    if "".join(plain) == want:
        print("without right-to-left analysis the text already reads in order: the fixture proves nothing")
        failed = True
    if rtl != source:
        print("note: the word list parts the text into %d words (source %d)" % (len(rtl), len(source)))
    print("rtl_check: %d characters, right-to-left %s" % (len(want), "differs" if failed else "matches pdftotext"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
