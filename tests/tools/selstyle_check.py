#!/usr/bin/env python3
"""Styles of a selected word set through ipdtool type, checked against mutool draw -F stext of
the saved file and against ipdtool type --query.

Usage: selstyle_check.py --tool IPDTOOL --corpus CORPUS_DIR [--file REL_PATH] [--word WORD]

On the page 1 text of the file (the first lower-case word of at least five letters when --word is
not given):
  --select WORD --size 18 --super 1 --fill FF0000 --family "Liberation Sans" --bold 1
  --case upper --query
must save a file whose stext shows the word upper case, #ff0000, in LiberationSans-Bold at
11.25 pt and raised above its neighbours' baseline; --query must print size 18 (a superscript
shows its nominal size), style 1 or 3, a positive rise and fill state -3 FF0000. Over the whole
page's text after the change (--select-all), --query must print size -1 and fill state -2.
With --reopen the saved file is opened again and the word's paragraph queried the same way.
Exit 0 when every check holds, 1 otherwise (a line per failed check).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

TIMEOUT = 120
STYLE_OPS = ["--size", "18", "--super", "1", "--fill", "FF0000", "--family", "Liberation Sans",
             "--bold", "1", "--case", "upper"]


def run(cmd):
    return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)


def pick_word(pdf):
    r = run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"])
    words = re.findall(r"[A-Za-z]{5,}", r.stdout.decode("utf-8", "replace"))
    for w in words:
        if w.lower() == w:
            return w  # --select takes the first occurrence; the upper-case result is unique
    return None


def query(line):
    fields = line.split()
    out = {}
    i = 0
    while i < len(fields):
        key = fields[i]
        if key in ("fill", "stroke"):
            out[key] = (fields[i + 1], fields[i + 2])
            i += 3
        else:
            out[key] = fields[i + 1] if i + 1 < len(fields) else ""
            i += 2
    return out


def stext_word(pdf, word):
    """(font, size, colour, baseline of the word, baselines of the other chars of its line)."""
    r = run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf, "1"])
    root = ET.fromstring(r.stdout)
    for line in root.iter("line"):
        chars = []
        for font in line.iter("font"):
            for ch in font.iter("char"):
                chars.append((ch.get("c"), font.get("name"), float(font.get("size")), ch.get("color"),
                              float(ch.get("y"))))
        text = "".join(c[0] for c in chars)
        at = text.find(word)
        if at < 0:
            continue
        mine = chars[at:at + len(word)]
        others = [c[4] for k, c in enumerate(chars) if (k < at or k >= at + len(word)) and c[0].strip()]
        return mine, others
    return None, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--file", default="samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf")
    ap.add_argument("--word")
    ap.add_argument("--skip-family", action="store_true",
                    help="leave out --family and the font-name checks (bold may then be synthetic)")
    ap.add_argument("--reopen", action="store_true",
                    help="also query the word's paragraph in the saved file opened again")
    a = ap.parse_args()
    src = os.path.join(a.corpus, a.file)
    word = a.word or pick_word(src)
    if not word:
        print("no word to select in", a.file)
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "styled.pdf")
        ops = list(STYLE_OPS)
        if a.skip_family:
            k = ops.index("--family")
            del ops[k:k + 2]
        r = run([a.tool, "type", src, out, "--select", word] + ops + ["--query", "--select-all", "--query"])
        if r.returncode != 0:
            print("ipdtool type failed:", r.returncode, r.stderr.decode("utf-8", "replace").strip())
            return 1
        printed = r.stdout.decode().strip().splitlines()
        q = query(printed[-2])
        mixed = query(printed[-1])
        if mixed.get("size") != "-1":
            failures.append("page query size %s, want -1" % mixed.get("size"))
        if mixed.get("fill", ("",))[0] != "-2":
            failures.append("page query fill %s, want state -2" % (mixed.get("fill"),))
        if q.get("size") != "18":
            failures.append("query size %s, want 18" % q.get("size"))
        if q.get("style") not in ("1", "3"):
            failures.append("query style %s, want bold" % q.get("style"))
        if q.get("fill") != ("-3", "FF0000"):
            failures.append("query fill %s, want -3 FF0000" % (q.get("fill"),))
        try:
            if float(q.get("rise", "0")) <= 0:
                failures.append("query rise %s, want raised" % q.get("rise"))
        except ValueError:
            failures.append("query rise %s, want a number" % q.get("rise"))
        if not a.skip_family and not q.get("font", "").startswith("LiberationSans-Bold"):
            failures.append("query font %s, want LiberationSans-Bold" % q.get("font"))

        mine, others = stext_word(out, word.upper())
        if not mine:
            failures.append("stext does not show %s" % word.upper())
        else:
            for c, font, size, colour, y in mine:
                if not a.skip_family and "LiberationSans-Bold" not in font:
                    failures.append("%s in font %s" % (c, font))
                if abs(size - 11.25) > 0.05:
                    failures.append("%s at %.2f pt, want 11.25" % (c, size))
                if (colour or "").lower() != "#ff0000":
                    failures.append("%s in colour %s" % (c, colour))
            if others:
                base = sorted(others)[len(others) // 2]
                if not all(y < base - 1 for _, _, _, _, y in mine):
                    failures.append("%s not raised above the line's baseline %.2f" % (word.upper(), base))
            ys = [y for _, _, _, _, y in mine]
            if max(ys) - min(ys) > 0.05:
                failures.append("%s's raised letters climb: baselines %s" % (word.upper(), ["%.2f" % y for y in ys]))

        # Reopened: the whole paragraph around the changed word.
        r = run([a.tool, "type", out, "-", "--at", word.upper(), "--query"]) if a.reopen else None
        if r is None:
            pass
        elif r.returncode != 0:
            failures.append("query of the paragraph failed: %s" % r.stderr.decode("utf-8", "replace").strip())
        else:
            q = query(r.stdout.decode().strip().splitlines()[-1])
            if q.get("size") != "-1":
                failures.append("paragraph query size %s, want -1" % q.get("size"))
            if q.get("fill", ("",))[0] != "-2":
                failures.append("paragraph query fill %s, want state -2" % (q.get("fill"),))
    for f in failures:
        print("FAIL", f)
    print("%s: word %s, %d failure(s)" % (a.file, word, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
