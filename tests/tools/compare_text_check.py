#!/usr/bin/env python3
"""Text comparison (ipdtool compare --text) against copies edited with ipdtool replace.

Usage: compare_text_check.py --tool IPDTOOL --file PDF --change PAGE:WORD:NEW --add PAGE:WORD:TEXT
                             [--skip-missing]

PDF may be "texlive:REL", a file under the texlive documentation folder. Two copies are made:
one with WORD on page PAGE replaced by NEW (one word changed), one with WORD followed by more
text (a sentence added), each through `ipdtool replace --case --word --pages PAGE --fit line`
(exactly one match each, checked). Then `ipdtool compare --text` must list no paragraph for the
file against itself (exit 0), and exactly one paragraph, on that page and holding the word, for
the file against each copy (exit 3). Exit 0 when all holds, 1 on a failure, a crash or a
sanitizer report, 77 with --skip-missing when PDF does not exist.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TEXLIVE_DOC = "/usr/share/doc/texlive-doc"
SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")
TIMEOUT = 300


def run(cmd):
    res = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    err = res.stderr.decode("utf-8", "replace")
    if any(s in err for s in SANITIZER):
        raise RuntimeError("%s: sanitizer report: %s" % (" ".join(cmd[:2]), err.strip()[-400:]))
    return res.returncode, res.stdout.decode("utf-8", "replace"), err


def differences(tool, a, b):
    """The (page, kind, text) lines of compare --text, and its exit status."""
    status, out, err = run([tool, "compare", "--text", a, b])
    if status not in (0, 3):
        raise RuntimeError("compare %s: exit %d: %s" % (os.path.basename(b), status, err.strip()))
    lines = []
    for line in out.splitlines():
        cells = line.split("\t")
        if cells[0].startswith("page ") and len(cells) == 4:
            lines.append((int(cells[0][5:]), cells[1], cells[3]))
    return lines, status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--file", required=True)
    ap.add_argument("--change", required=True)
    ap.add_argument("--add", required=True)
    ap.add_argument("--skip-missing", action="store_true")
    args = ap.parse_args()
    path = args.file
    if path.startswith("texlive:"):
        path = os.path.join(TEXLIVE_DOC, path[len("texlive:"):])
    if not os.path.exists(path):
        print("compare_text_check: %s is not installed" % path)
        return 77 if args.skip_missing else 1
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        original = os.path.join(tmp, "original.pdf")
        shutil.copyfile(path, original)
        edits = []
        for name, spec in (("change", args.change), ("add", args.add)):
            page, word, text = spec.split(":", 2)
            copy = os.path.join(tmp, name + ".pdf")
            status, out, err = run([args.tool, "replace", "--case", "--word", "--pages", page, "--fit", "line",
                                    original, copy, word, text])
            if status != 0 or "replaced: 1 " not in out:
                raise RuntimeError("replace %s: exit %d: %s %s" % (name, status, out.strip(), err.strip()))
            edits.append((name, copy, int(page), word, text))

        lines, status = differences(args.tool, original, original)
        if lines or status != 0:
            failures.append("the file against itself: exit %d, %s" % (status, lines))
        for name, copy, page, word, text in edits:
            lines, status = differences(args.tool, original, copy)
            # The changed word, or the word the sentence follows, is in the one paragraph listed.
            shown = text if name == "change" else word
            if status != 3 or len(lines) != 1 or lines[0][0] != page or shown not in lines[0][2]:
                failures.append("%s on page %d: exit %d, %s" % (name, page, status, lines))
            else:
                print("%s: page %d %s: %s" % (name, page, lines[0][1], lines[0][2][:80]))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print("FAIL %s" % e)
        sys.exit(1)
