#!/usr/bin/env python3
"""The text of the display list (ipdtool text) against pdftotext -raw, per page, as multisets of
characters (NFKC, without the Unicode categories Z and C), so that reading order does not count.

Usage: text_check.py --tool IPDTOOL --corpus CORPUS_DIR [--jobs N] [--files LIST] [--all-agree]
       text_check.py --tool IPDTOOL --lines

With --lines, pages made here instead, each checked line by line (blanks collapsed) against
pdftotext -raw: a line drawn a letter at a time as office programs do, words placed apart by
their positions alone, a kerned TJ, a lowered letter as TeX sets its logo, two runs of one
baseline far apart, and two lines; exit 1 when a line differs.

ipdtool text reads the page content; pdftotext also prints the text of annotation and form-field
appearances, which are not page content. So a file with annotations is compared against
pdftotext of a copy whose pages lost their /Annots (qpdf --qdf, the entries cut out, fix-qdf);
the files where that changed the reference are marked "annots" in the listing.

A page agrees when the characters both give, counted with their multiplicity, make at least 99 %
of the longer of the two. A file passes when all its pages with text agree. Prints a line per
file with text and the counts; the share of passing files among files with text is the figure to
report. Exit 0 always (a survey), 1 on a crash or sanitizer report, and with --all-agree (a
fixed sample under test) also 1 when a file with text does not agree.
"""
import argparse
import collections
import concurrent.futures
import os
import sys
import unicodedata
import re
import subprocess
import tempfile

TIMEOUT = 60
SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")


def run(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None


def chars(text):
    text = unicodedata.normalize("NFKC", text)
    return collections.Counter(c for c in text if unicodedata.category(c)[0] not in "ZC")


def pages(out):
    return out.decode("utf-8", "replace").split("\f")


def manifest(corpus):
    rows = []
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        next(f)
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 6:
                rows.append((parts[0], "" if parts[5] == "-" else parts[5]))
    return rows


ANNOTS_ARRAY = re.compile(rb"^(\s*)/Annots \[\s*$")
ANNOTS_OTHER = re.compile(rb"^\s*/Annots\b")


def withoutAnnots(path, password, folder):
    """A copy of the file whose page dictionaries have no /Annots, or None when the file has no
    annotations or qpdf cannot rewrite it."""
    qdf = os.path.join(folder, "in.qdf")
    args = ["qpdf", "--qdf", "--object-streams=disable", "--decrypt"]
    args += (["--password=" + password] if password else []) + [path, qdf]
    r = run(args)
    if not r or r.returncode not in (0, 3) or not os.path.exists(qdf):
        return None
    out, skipping, found = [], None, False
    with open(qdf, "rb") as f:
        for line in f:
            if skipping is not None:
                if line.rstrip() == skipping + b"]":
                    skipping = None
                continue
            m = ANNOTS_ARRAY.match(line)
            if m:
                skipping, found = m.group(1), True
                continue
            if ANNOTS_OTHER.match(line):
                found = True
                continue
            out.append(line)
    if not found:
        return None
    stripped = os.path.join(folder, "stripped.pdf")
    try:
        with open(stripped, "wb") as f:
            r = subprocess.run(["fix-qdf"], input=b"".join(out), stdout=f, stderr=subprocess.DEVNULL,
                               timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    return stripped if r.returncode == 0 else None


def reference(path, password):
    """pdftotext's text of the page content, and whether annotations were left out. Only a file
    pdftotext reads as it is counts; the copy without annotations must have as many pages."""
    ref = run(["pdftotext", "-q", "-raw", "-enc", "UTF-8"] + (["-upw", password] if password else []) + [path, "-"])
    if password and (not ref or ref.returncode != 0):
        # pdftotext takes an owner password only as -opw (the manifest gives whichever opens it).
        ref = run(["pdftotext", "-q", "-raw", "-enc", "UTF-8", "-opw", password, path, "-"])
    if not ref or ref.returncode != 0:
        return ref, False
    with tempfile.TemporaryDirectory() as folder:
        bare = withoutAnnots(path, password, folder)
        if bare:
            alt = run(["pdftotext", "-q", "-raw", "-enc", "UTF-8", bare, "-"])
            if alt and alt.returncode == 0 and len(pages(alt.stdout)) == len(pages(ref.stdout)):
                return alt, alt.stdout != ref.stdout
    return ref, False


def one(tool, corpus, name, password):
    path = os.path.join(corpus, name)
    ref, annots = reference(path, password)
    if not ref or ref.returncode != 0:
        return name, "SKIP", "pdftotext cannot read it"
    mine = run([tool, "text"] + (["--password", password] if password else []) + [path])
    if mine is None:
        return name, "FAIL", "ipdtool text timed out"
    err = mine.stderr.decode(errors="replace")
    if any(s in err for s in SANITIZER) or mine.returncode not in (0, 2, 3):
        return name, "CRASH", err.strip()[:200]
    if mine.returncode == 2:
        return name, "SKIP", err.strip()[:200]
    refs, ours = pages(ref.stdout), pages(mine.stdout)
    worst, texted = 1.0, False
    for i, r in enumerate(refs):
        a = chars(r)
        b = chars(ours[i]) if i < len(ours) else collections.Counter()
        longer = max(sum(a.values()), sum(b.values()))
        if longer == 0:
            continue
        texted = True
        worst = min(worst, sum((a & b).values()) / longer)
    if not texted:
        return name, "NOTEXT", ""
    status = "OK" if worst >= 0.99 else "LOW"
    return name, status, "%.3f%s" % (worst, " annots" if annots else "")


def letters(x, y, text, advance=7.2):
    """One Tj a letter, each placed by its own Tm (how office programs draw a line)."""
    return "".join("1 0 0 1 %g %g Tm (%s) Tj " % (x + i * advance, y, c) for i, c in enumerate(text))


# name, content of a page with Helvetica as /F1 (12 pt unless set)
LINE_CASES = [
    ("letter by letter", "BT /F1 12 Tf %s ET" % letters(72, 700, "Lorem")),
    ("words by position", "BT /F1 12 Tf 72 700 Td (Privacy) Tj 50 0 Td (policy) Tj 40 0 Td (here) Tj ET"),
    ("kerned TJ", "BT /F1 12 Tf 72 700 Td [(T) 80 (o) -20 (day) 60 (we)] TJ ET"),
    ("lowered letter", "BT /F1 12 Tf 72 700 Td (T) Tj 6.5 -2.5 Td (E) Tj 6.4 2.5 Td (X logo) Tj ET"),
    ("two columns", "BT /F1 12 Tf 72 700 Td (left column) Tj 300 0 Td (right column) Tj ET"),
    ("two lines", "BT /F1 12 Tf 72 700 Td (first line) Tj 0 -14 Td (second line) Tj ET"),
]


def check_lines(tool):
    """The --lines checks: a list of failures."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
    import pdfmake

    def lines(data):
        text = data.decode("utf-8", "replace").replace("\f", "\n")
        return [" ".join(line.split()) for line in text.split("\n") if line.strip()]

    fails = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, content in LINE_CASES:
            pdf = pdfmake.write_pdf(os.path.join(tmp, "t.pdf"), content, width=612, height=792,
                                    resources="/Font << /F1 5 0 R >>",
                                    objects=["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])
            want = lines(run(["pdftotext", "-raw", pdf, "-"]).stdout)
            mine = run([tool, "text", pdf])
            got = lines(mine.stdout) if mine else None
            if not mine or mine.returncode != 0 or got != want:
                fails.append("%s: %r, pdftotext -raw %r" % (name, got, want))
    return fails


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("--lines", action="store_true", help="check pages made here line by line")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--files", default="")
    ap.add_argument("--all-agree", action="store_true")
    args = ap.parse_args()
    if args.lines:
        fails = check_lines(args.tool)
        for f in fails:
            print("FAIL:", f)
        print("text lines: %d pages, %d failures" % (len(LINE_CASES), len(fails)))
        return 1 if fails else 0
    if not args.corpus:
        ap.error("--corpus is needed without --lines")
    rows = manifest(args.corpus)
    if args.files:
        wanted = set(args.files.split(","))
        rows = [r for r in rows if r[0] in wanted]
    counts = collections.Counter()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, status, why in pool.map(lambda r: one(args.tool, args.corpus, r[0], r[1]), rows):
            counts[status] += 1
            if status != "NOTEXT":
                print("%s\t%s\t%s" % (status, name, why), flush=True)
    withText = counts["OK"] + counts["LOW"]
    print("counts: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    if withText:
        print("agreeing files with text: %.1f %%" % (100.0 * counts["OK"] / withText))
    return 1 if counts["CRASH"] or (args.all_agree and counts["LOW"]) else 0


if __name__ == "__main__":
    sys.exit(main())
