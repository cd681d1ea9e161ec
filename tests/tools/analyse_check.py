#!/usr/bin/env python3
"""Text export of analysed pages against poppler's pdftotext, and the ground-truth page.

Usage: analyse_check.py --tool IPDTOOL [--files F...] [--corpus DIR] [--texlive DIR]
                        [--jobs N] [--strict] [--ground DATA]

Corpus: each file goes through `ipdtool export --format text IN OUT` and `pdftotext IN OUT`
(60 s each); both are cut into pages at form feeds. Words: NFKC, split at white space and
hyphens, punctuation stripped, empty words dropped. Per page with text (pdftotext finds words):
the F1 of the two word multisets, and the longest common subsequence of the two word sequences
as a share of the shorter one. Goals: F1 >= 0.97 on >= 95 % of the pages, LCS >= 90 % on
>= 90 % of the pages; the pages below are listed. --corpus takes every PDF that qpdf checks
clean in DIR/manifest.tsv, --texlive every PDF under DIR (the texlive-base manuals).

Ground truth (--ground tests/runway2/data/analysis), with the analysis flags 0x740431: the
source's reading of the whole document is ground.txt's paragraphs with the cells of
ground_tables.txt read row by row after the paragraph that announces each table; the words of
ground.pdf's text export follow it to a longest common subsequence of at least 98 % of the
source's words. Every source paragraph comes out of `analyse --format blocks` as one paragraph
(or as a galley's last paragraph run on by the first of the next galley of its chain), compared
without spaces and hyphens. The bulleted and numbered lines carry a list flag (0x1000 or
0x1000000), the 2 of H2O is a subscript (mark 0x40), the picture on page 2 has one caption link, below it
(kind 0x8) to a "Caption" galley, the two table boxes give the cells of ground_tables.txt, the
footnote's line has LINE_FOOTNOTE and the drop capital's LINE_DROP_CAP. "international" must come out joined, and with --no-dehyphen as
"inter-" ... "national"; the drop capital reads with its word ("Winter").

Exit 0 (a survey), 1 on a crash, a time-out or a sanitizer report, and with --strict also 1
when a goal or a ground check is missed.
"""
import argparse
import collections
import concurrent.futures
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

TIMEOUT = 60
SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")
F1_GOAL, F1_SHARE = 0.97, 0.95
LCS_GOAL, LCS_SHARE = 0.90, 0.90
SPLIT = re.compile(r"[\s\-\u2010\u2011\u2012\u2013\u2014\u00ad]+")
PUNCT = re.compile(r"^[\W_]+|[\W_]+$")


def run(cmd, timeout=TIMEOUT):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def words(text):
    out = []
    for w in SPLIT.split(unicodedata.normalize("NFKC", text)):
        w = PUNCT.sub("", w)
        if w:
            out.append(w)
    return out


def f1(a, b):
    ca, cb = collections.Counter(a), collections.Counter(b)
    common = sum((ca & cb).values())
    if not a and not b:
        return 1.0
    if not common:
        return 0.0
    p, r = common / len(a), common / len(b)
    return 2 * p * r / (p + r)


def lcs(a, b):
    """Length of the longest common subsequence (bit-parallel over a)."""
    if not a or not b:
        return 0
    masks = {}
    for i, w in enumerate(a):
        masks[w] = masks.get(w, 0) | (1 << i)
    full = (1 << len(a)) - 1
    s = full
    for w in b:
        m = masks.get(w, 0)
        u = s & m
        s = ((s + u) | (s - u)) & full
    return len(a) - bin(s).count("1")


def lcs_share(a, b):
    shorter = min(len(a), len(b))
    return lcs(a, b) / shorter if shorter else (1.0 if not a and not b else 0.0)


def problem(res):
    if res is None:
        return "timeout"
    err = res.stderr.decode("utf-8", "replace")
    if res.returncode not in (0, 2, 3) or any(s in err for s in SANITIZER):
        return "exit %d: %s" % (res.returncode, err.strip()[-300:])
    return None


def pages_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\f")


def check_file(tool, pdf):
    """(file, [(page, f1, lcs share)], problem or None, skipped reason or None)."""
    with tempfile.TemporaryDirectory() as work:
        ours, theirs = os.path.join(work, "ours.txt"), os.path.join(work, "theirs.txt")
        ref = run(["pdftotext", "-enc", "UTF-8", pdf, theirs])
        if ref is None or ref.returncode != 0:
            return pdf, [], None, "pdftotext failed"
        res = run([tool, "export", "--format", "text", "--flags", "740401:7", pdf, ours])
        bad = problem(res)
        if bad:
            return pdf, [], bad, None
        if res.returncode == 2:
            return pdf, [], None, "ipdtool: " + res.stderr.decode("utf-8", "replace").strip()[:200]
        a, b = pages_of(ours), pages_of(theirs)
        rows = []
        for i, ref_page in enumerate(b):
            wb = words(ref_page)
            if not wb:
                continue
            wa = words(a[i]) if i < len(a) else []
            rows.append((i + 1, f1(wa, wb), lcs_share(wa, wb)))
        return pdf, rows, None, None


def corpus_files(corpus):
    out = []
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
        next(f)
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) >= 5 and cols[2] == "ok" and cols[4] == "no" and cols[0].endswith(".pdf"):
                out.append(os.path.join(corpus, cols[0]))
    return out


# The source sets each table of the ground page right after the paragraph ending with these
# words; the truth of the whole page reads the table's cells there, row by row.
TABLES_FOLLOW = ("in the table below.", "follow without rules.")
ORDER_GOAL = 0.98


def letters(text):
    """A paragraph's text without white space and hyphens: line breaks, joined or kept hyphens and
    word spaces do not make two readings of one paragraph differ."""
    return SPLIT.sub("", unicodedata.normalize("NFKC", text))


def ground_truth(data):
    """(source paragraphs, the page's words in source order with the table cells in place)."""
    with open(os.path.join(data, "ground.txt"), encoding="utf-8") as f:
        paras = [p.strip() for p in f.read().split("\n\n") if p.strip()]
    with open(os.path.join(data, "ground_tables.txt"), encoding="utf-8") as f:
        tables = [t.strip() for t in f.read().split("\n\n") if t.strip()]
    seq = []
    for p in paras:
        seq += words(p)
        for end, table in zip(TABLES_FOLLOW, tables):
            if p.endswith(end):
                seq += words(table)
    return paras, seq


def paragraphs_found(paras, blocks):
    """The source paragraphs that come out as one analysed paragraph, or as the last paragraph of a
    galley run on by the first of its chain successor (a paragraph going on in the next column)."""
    ours = []
    for line in blocks.splitlines():
        cols = line.split("\t")
        if len(cols) >= 6:
            ours.append((cols[0], cols[1], cols[2], letters(cols[5])))
    found = set()
    for i in range(len(ours)):
        text = ours[i][3]
        found.add(text)
        j = i
        while j + 1 < len(ours) and ours[j][0] == ours[j + 1][0] and ours[j][1] != ours[j + 1][1] \
                and ours[j][2] == ours[j + 1][1]:
            j += 1
            text += ours[j][3]
            found.add(text)
    return [p for p in paras if letters(p) in found]


def ground(tool, data):
    """The ground-truth page: failures as a list of lines."""
    fails = []
    pdf = os.path.join(data, "ground.pdf")
    paras, truth = ground_truth(data)
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "g.txt")
        res = run([tool, "export", "--format", "text", "--flags", "740431", pdf, out])
        bad = problem(res)
        if bad or res.returncode != 0:
            return ["ground export: %s" % (bad or res.stderr.decode().strip())]
        with open(out, encoding="utf-8") as f:
            text = f.read()
        got = words(text)
        order = lcs(got, truth) / len(truth)
        print("ground: word order %.3f of the source (goal %.2f)" % (order, ORDER_GOAL))
        if order < ORDER_GOAL:
            fails.append("ground: word order %.3f below %.2f" % (order, ORDER_GOAL))
        res = run([tool, "analyse", "--format", "blocks", "--flags", "740431", pdf])
        if problem(res) or res.returncode != 0:
            return fails + ["ground blocks: %s" % (problem(res) or res.stderr.decode().strip())]
        found = paragraphs_found(paras, res.stdout.decode("utf-8", "replace"))
        print("ground: %d of %d source paragraphs found as paragraphs" % (len(found), len(paras)))
        for p in paras:
            if p not in found:
                fails.append("ground: paragraph not as the source: %s" % p[:60])
        res = run([tool, "analyse", "--format", "lines", "--flags", "740431", pdf, "1"])
        lines_res = res
        items = [l.split("\t") for l in res.stdout.decode("utf-8", "replace").splitlines()
                 if re.match(r"\s*(\u2022|\d+\.)\s", l.split("\t")[-1])] if res and res.returncode == 0 else []
        if len(items) != 6 or any(not int(c[2], 16) & 0x1001000 for c in items):
            fails.append("ground: list lines without the list flags: %s" % [(c[2], c[-1][:12]) for c in items])
        res = run([tool, "analyse", "--format", "words", "--flags", "740431", pdf, "1"])
        marks = [l.split("\t")[4] for l in res.stdout.decode("utf-8", "replace").splitlines()
                 if l.endswith("\t2")] if res and res.returncode == 0 else []
        if marks != ["0x40"]:
            fails.append("ground: the 2 of H2O is not one subscript word: %s" % marks)
        lines = [l.split("\t") for l in lines_res.stdout.decode("utf-8", "replace").splitlines()] if lines_res else []
        notes = [c for c in lines if c[-1].startswith("1The logs") or c[-1].startswith("1 The logs")]
        if len(notes) != 1 or not int(notes[0][2], 16) & 0x40000000:
            fails.append("ground: the footnote line does not open with its number (LINE_FOOTNOTE)")
        caps = [c for c in lines if c[-1].startswith("Winter storms")]
        if len(caps) != 1 or not int(caps[0][2], 16) & 0x8:
            fails.append("ground: the drop capital's line is not LINE_DROP_CAP")
        res = run([tool, "analyse", "--format", "json", "--flags", "740431", pdf, "2"])
        try:
            page2 = json.loads(res.stdout.decode("utf-8", "replace"))["pages"][0]
            links = [(c["kind"], c["entity"]) for p in page2["pictures"] for c in p["captions"]]
            tables = ["\n".join("\t".join(c["text"] for c in r["cells"]) for r in t["rows"]) for t in page2["tables"]]
        except (AttributeError, ValueError, KeyError, IndexError):
            links, tables = None, None
        if links != [(0x8, "Caption")]:
            fails.append("ground: the picture's caption link is not one below it as a Caption: %s" % links)
        with open(os.path.join(data, "ground_tables.txt"), encoding="utf-8") as f:
            want = [t.strip() for t in f.read().split("\n\n") if t.strip()]
        if tables is None or sorted(tables) != sorted(want):
            fails.append("ground: the table boxes do not give the source's cells: %s" % tables)
        if not re.search(r"\binternational\b", text):
            fails.append("ground: 'international' not joined")
        if not re.search(r"\bWinter storms\b", text):
            fails.append("ground: the drop capital does not read with its word ('Winter')")
        res = run([tool, "export", "--format", "text", "--flags", "740431", "--no-dehyphen", pdf, out])
        if problem(res) or res.returncode != 0:
            return fails + ["ground --no-dehyphen: %s" % (problem(res) or res.stderr.decode().strip())]
        with open(out, encoding="utf-8") as f:
            kept = f.read()
        if not re.search(r"\binter-\s+national\b", kept):
            fails.append("ground --no-dehyphen: 'inter-' / 'national' not kept")
    return fails


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--files", nargs="*", default=[])
    ap.add_argument("--corpus")
    ap.add_argument("--texlive")
    ap.add_argument("--ground")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--strict", action="store_true")
    a = ap.parse_args()
    tool = os.path.abspath(a.tool)
    files = list(a.files)
    if a.corpus:
        files += corpus_files(a.corpus)
    if a.texlive:
        files += sorted(glob.glob(os.path.join(a.texlive, "**", "*.pdf"), recursive=True))
    crashes, missed = [], []
    if a.ground:
        missed += ground(tool, a.ground)
    rows = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for pdf, pages, bad, skipped in pool.map(lambda p: check_file(tool, p), files):
            name = os.path.relpath(pdf)
            if bad:
                crashes.append("%s: %s" % (name, bad))
                print("%s: CRASH %s" % (name, bad))
                continue
            if skipped:
                print("%s: skipped (%s)" % (name, skipped))
                continue
            good_f1 = sum(1 for _, x, _ in pages if x >= F1_GOAL)
            good_lcs = sum(1 for _, _, y in pages if y >= LCS_GOAL)
            print("%s: %d pages, F1 ok %d, LCS ok %d" % (name, len(pages), good_f1, good_lcs))
            for page, x, y in pages:
                rows.append((name, page, x, y))
    if rows:
        n = len(rows)
        f1_ok = sum(1 for r in rows if r[2] >= F1_GOAL) / n
        lcs_ok = sum(1 for r in rows if r[3] >= LCS_GOAL) / n
        print("pages with text: %d; F1 >= %.2f on %.1f %% (goal %.0f %%); LCS >= %.0f %% on %.1f %% (goal %.0f %%)"
              % (n, F1_GOAL, 100 * f1_ok, 100 * F1_SHARE, 100 * LCS_GOAL, 100 * lcs_ok, 100 * LCS_SHARE))
        for name, page, x, y in rows:
            if x < F1_GOAL or y < LCS_GOAL:
                print("  below: %s page %d: F1 %.3f LCS %.3f" % (name, page, x, y))
        if f1_ok < F1_SHARE:
            missed.append("F1 goal missed")
        if lcs_ok < LCS_SHARE:
            missed.append("LCS goal missed")
    for m in missed:
        print("MISSED:", m)
    for c in crashes:
        print("CRASH:", c)
    if crashes or (a.strict and missed):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
