#!/usr/bin/env python3
"""Words and find of the Runway page analysis against poppler's pdftotext.

Usage: find_check.py --tool IPDTOOL [--files F...] [--corpus DIR] [--texlive DIR] [--jobs N]
                     [--strict]

Words: for each page, the set of whitespace-separated words (NFKC) of `ipdtool words` against
that of `pdftotext -raw`; a page agrees when their Jaccard index is at least 0.95 (pages where
both have no words are left out). Find: for each file's 20 most frequent words of
`pdftotext IN -` (letters only, case folded), `ipdtool find --word IN W` must report as many
matches as `grep -oiw W` counts in that text. Two checks of one file each: `--from 3` finds a
match that only page 1 holds exactly once (the search wraps), and `--odd` fetches no even page
(the fetch log that TARVO_FETCH_LOG names).

Prints a line per file and the totals: the share of agreeing pages (goal >= 95 %) and of equal
count pairs (goal >= 95 %). Exit 0 (a survey), 1 on a crash or sanitizer report, and with
--strict also 1 when a total misses its goal.
"""
import argparse
import collections
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

TIMEOUT = 300
SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")
WORD = re.compile(r"[^\W\d_]+")


def run(cmd, env=None):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None


def crashed(res):
    """A crash, a time-out or a sanitizer report (exit 2, a file the tool cannot read, is not)."""
    if res is None:
        return "timeout"
    err = res.stderr.decode("utf-8", "replace")
    if res.returncode not in (0, 2, 3) or any(s in err for s in SANITIZER):
        return "exit %d: %s" % (res.returncode, err.strip()[-300:])
    return None


def wordset(text):
    return set(unicodedata.normalize("NFKC", text).split())


def jaccard(a, b):
    if not a and not b:
        return None
    return len(a & b) / len(a | b)


def frequent(text, n=20):
    counts = collections.Counter(w.lower() for w in WORD.findall(text) if len(w) > 1)
    return [w for w, _ in counts.most_common(n)]


def grep_count(text, word):
    res = subprocess.run(["grep", "-oiw", "--", word], input=text.encode("utf-8"), capture_output=True)
    return len(res.stdout.decode("utf-8", "replace").splitlines())


def find_count(tool, path, word, extra=()):
    res = run([tool, "find", "--word", *extra, path, word])
    bad = crashed(res)
    if bad:
        return None, bad
    last = res.stdout.decode("utf-8", "replace").strip().splitlines()[-1:]
    m = re.match(r"matches: (\d+)$", last[0]) if last else None
    return (int(m.group(1)) if m else None), None


def check_file(tool, path):
    out = {"file": path, "pages": 0, "agree": 0, "pairs": 0, "equal": 0, "bad": [], "misses": []}
    mine = run([tool, "words", path])
    bad = crashed(mine)
    if bad:
        out["bad"].append("words " + bad)
        return out
    if mine.returncode == 2:
        return out
    ref = run(["pdftotext", "-raw", "-enc", "UTF-8", path, "-"])
    if ref is None or ref.returncode != 0:
        return out
    a = mine.stdout.decode("utf-8", "replace").split("\f")
    b = ref.stdout.decode("utf-8", "replace").split("\f")
    for i in range(min(len(a), len(b))):
        j = jaccard(wordset(a[i]), wordset(b[i]))
        if j is None:
            continue
        out["pages"] += 1
        if j >= 0.95:
            out["agree"] += 1
    plain = run(["pdftotext", "-enc", "UTF-8", path, "-"])
    text = plain.stdout.decode("utf-8", "replace") if plain and plain.returncode == 0 else ""
    for w in frequent(text):
        want = grep_count(text, w)
        got, bad = find_count(tool, path, w)
        if bad:
            out["bad"].append("find " + bad)
            break
        out["pairs"] += 1
        if got == want:
            out["equal"] += 1
        else:
            out["misses"].append("%s %s/%s" % (w, got, want))
    return out


def wrap_check(tool, path):
    """A word that only page 1 holds: --from 3 finds it once; --odd fetches no even page."""
    ref = run(["pdftotext", "-enc", "UTF-8", path, "-"])
    pages = ref.stdout.decode("utf-8", "replace").split("\f") if ref and ref.returncode == 0 else []
    if len(pages) < 4:
        return []
    rest = set(w.lower() for p in pages[1:] for w in WORD.findall(p))
    only = [w for w in WORD.findall(pages[0]) if w.lower() not in rest and len(w) > 3]
    only = [w for w in only if grep_count(pages[0], w) == 1]
    problems = []
    if only:
        got, bad = find_count(tool, path, only[0], ("--from", "3"))
        if bad or got != 1:
            problems.append("--from 3 %s: %s" % (only[0], bad or got))
    with tempfile.NamedTemporaryFile(suffix=".log") as log:
        env = dict(os.environ, TARVO_FETCH_LOG=log.name)
        res = run([tool, "find", "--odd", path, "the"], env=env)
        bad = crashed(res)
        if res is not None and res.returncode == 2:
            return problems
        fetched = [int(x) for x in open(log.name).read().split()]
        even = [p for p in fetched if p % 2 == 0]
        if bad or even or not fetched:
            problems.append("--odd fetched %s %s" % (even or fetched, bad or ""))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--files", nargs="*", default=[])
    ap.add_argument("--corpus")
    ap.add_argument("--texlive")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--strict", action="store_true")
    args = ap.parse_args()
    files = list(args.files)
    if args.corpus:
        files += sorted(glob.glob(os.path.join(args.corpus, "samples", "*.pdf")))
    if args.texlive:
        files += sorted(glob.glob(os.path.join(args.texlive, "**", "*.pdf"), recursive=True))
    total = collections.Counter()
    crash = False
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for r in pool.map(lambda f: check_file(args.tool, f), files):
            total["pages"] += r["pages"]
            total["agree"] += r["agree"]
            total["pairs"] += r["pairs"]
            total["equal"] += r["equal"]
            crash |= bool(r["bad"])
            print("%s\tpages %d/%d\tfind %d/%d\t%s" % (os.path.basename(r["file"]), r["agree"], r["pages"],
                                                      r["equal"], r["pairs"], "; ".join(r["bad"] + r["misses"][:5])))
    wrap = []
    for f in files:
        problems = wrap_check(args.tool, f)
        if problems:
            wrap.append((f, problems))
            print("%s\t%s" % (os.path.basename(f), "; ".join(problems)))
    pages = total["agree"] / total["pages"] if total["pages"] else 1.0
    pairs = total["equal"] / total["pairs"] if total["pairs"] else 1.0
    print("words: %d/%d pages agree (%.1f %%)" % (total["agree"], total["pages"], 100 * pages))
    print("find: %d/%d counts equal (%.1f %%)" % (total["equal"], total["pairs"], 100 * pairs))
    print("wrap and odd-page checks: %d files with problems" % len(wrap))
    if crash:
        return 1
    if args.strict and (pages < 0.95 or pairs < 0.95 or wrap):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
