#!/usr/bin/env python3
"""ipdtool type --list and --tab on a plain word-processor page: the caret's paragraph becomes a
level-3 bullet item at StartIndent 72 with a Right stop at 300 leading with ".", the saved file
shows the bullet once (pdftotext), and bad values stop the command with exit 2."""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    a = ap.parse_args()
    src = os.path.join(a.corpus, "samples", "002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pdf")
        r = subprocess.run([a.tool, "type", "--dump", src, out, "--list", "2", "3", "--tab", "R", "300", "."],
                           capture_output=True, text=True, timeout=300)
        # The analysed box holds the paragraph exactly: indented as a list item its last line
        # runs past the box, and the chain ends overset (exit 3, said on stderr and nothing else).
        other = [l for l in r.stderr.splitlines() if l.strip() and not re.match(r"type: page \d+: text box \d+ ends overset", l)]
        if r.returncode not in (0, 3) or other or (r.returncode == 3) != bool(r.stderr.strip()):
            failures.append("exit %d: %s" % (r.returncode, r.stderr.strip()))
        for want in ("ListType 2 ListLevel 3 StartIndent 72.00", 'tab Right 300.00 leader "."',
                     'tab Left 72.00 leader "" Bullet'):
            if want not in r.stdout:
                failures.append("dump lacks: " + want)
        if os.path.exists(out):
            text = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True).stdout
            if text.count("\u2022") != 1:
                failures.append("pdftotext shows %d bullets" % text.count("\u2022"))
        for bad in (["--list", "2", "12"], ["--tab", "X", "300"], ["--tab", "L", "-4"], ["--underline", "2"]):
            bad_out = os.path.join(tmp, "bad.pdf")
            r = subprocess.run([a.tool, "type", src, bad_out] + bad, capture_output=True, text=True, timeout=300)
            if r.returncode != 2 or os.path.exists(bad_out):
                failures.append("%s: exit %d, output %s" % (" ".join(bad), r.returncode, os.path.exists(bad_out)))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
