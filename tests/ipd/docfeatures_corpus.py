#!/usr/bin/env python3
"""Page labels and outlines of corpus files through ipdtool, against qpdf and mutool.

Usage: docfeatures_corpus.py MODE --tool IPDTOOL --corpus CORPUS_DIR [--sample FILE...] [--jobs N]

MODE is one of:
  labels   ipdtool labels equals the labels computed from qpdf --json --json-key=pagelabels.
  outline  ipdtool outline equals mutool show F outline (titles, depth, order, page).
Every file qpdf reads without a password (manifest.tsv) is compared, or only the --sample
files (paths relative to the corpus). A file that qpdf or mutool reads with warnings is
counted but not compared. Exit 0 on no mismatch, 1 otherwise. Each run gets TIMEOUT seconds.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

TIMEOUT = 20
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")

# Files where the engine departs from the reference by design, with the reason: reported, not
# failed.
KNOWN = {
    "qpdf/page-labels-num-tree-damaged.pdf":
        "a leaf's keys are out of order (5, 6 before 3): the lookup takes the greatest key at or "
        "below the page over every entry, where qpdf's binary search of the leaf skips 5 and 6",
}


def run(cmd):
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", "", ""


def roman(n):
    steps = [(1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"), (90, "xc"), (50, "l"),
             (40, "xl"), (10, "x"), (9, "ix"), (5, "v"), (4, "iv"), (1, "i")]
    out = ""
    for v, s in steps:
        while n >= v:
            out += s
            n -= v
    return out


def decode_prefix(text):
    """qpdf's JSON string form to the label prefix: u:TEXT or b:HEX (bytes as the engine reads them)."""
    if text.startswith("u:"):
        return text[2:]
    if text.startswith("b:"):
        raw = bytes.fromhex(text[2:])
        if raw[:2] == b"\xfe\xff":
            return raw[2:].decode("utf-16-be", "replace")
        if raw[:2] == b"\xff\xfe":
            return raw[2:].decode("utf-16-le", "replace")
        return raw.split(b"\0")[0].decode("latin-1")
    return text


def label_text(label, first, index):
    prefix = decode_prefix(label.get("/P", "")) if isinstance(label.get("/P"), str) else ""
    style = label.get("/S")
    if not isinstance(style, str) or not style.startswith("/"):
        return prefix[:99]
    st = label.get("/St", 1)
    if not isinstance(st, int):
        st = 1
    n = st + index - first
    s = style[1:2]
    if s in ("A", "a"):
        num = chr(ord("A") + (n - 1) % 26) * min((n - 1) // 26 + 1, 99) if n >= 1 else ""
        num = num.lower() if s == "a" else num
    elif s in ("R", "r") and 1 <= n <= 3999:
        num = roman(n).upper() if s == "R" else roman(n)
    else:
        num = str(n)
    return (prefix + num)[:99]


def expected_labels(path, pages):
    rc, out, err = run(["qpdf", "--json", "--json-key=pagelabels", path])
    if rc != 0:
        return None
    ranges = sorted(((e["index"], e["label"]) for e in json.loads(out).get("pagelabels", [])
                     if isinstance(e.get("label"), dict)), key=lambda r: r[0])
    lines = []
    for i in range(pages):
        best = None
        for first, label in ranges:
            if first <= i:
                best = (first, label)
        lines.append("%d\t%s" % (i + 1, label_text(best[1], best[0], i) if best else ""))
    return lines


def expected_outline(path):
    rc, out, err = run(["mutool", "show", path, "outline"])
    if rc != 0 or err.strip():
        return None
    lines = []
    for line in out.splitlines():
        if not line:
            continue
        body = line[1:]
        depth = len(body) - len(body.lstrip("\t")) - 1
        body = body.lstrip("\t")
        if not body.startswith('"'):
            return None
        end = body.rfind('"\t')
        title, uri = (body[1:end], body[end + 2:]) if end > 0 else (body[1:].rstrip('"'), "")
        page = 0
        if uri.startswith("#page="):
            digits = uri[6:].split("&")[0]
            page = int(digits) if digits.isdigit() else 0
        lines.append("%d\t%d\t%s" % (depth, page, title.replace("\r", " ").replace("\n", " ")))
    return lines


def check(mode, tool, path, pages):
    if mode == "labels":
        want = expected_labels(path, pages)
    else:
        want = expected_outline(path)
    rc, out, err = run([tool, mode, path])
    if any(m in err for m in SANITIZER_MARKS) or rc == "timeout" or (isinstance(rc, int) and rc < 0):
        return "fault", "rc=%s %s" % (rc, err[-400:])
    if want is None:
        return "skipped", ""
    if rc not in (0, 3):
        return "mismatch", "ipdtool failed: " + err.strip()
    got = out.splitlines()
    if got != want:
        for i, (a, b) in enumerate(zip(got + [""] * len(want), want + [""] * len(got))):
            if a != b:
                return "mismatch", "line %d: got %r want %r" % (i + 1, a, b)
    return "ok", ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["labels", "outline"])
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--sample", nargs="*")
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    files = []
    with open(os.path.join(a.corpus, "manifest.tsv")) as f:
        for row in f.read().splitlines()[1:]:
            name, _, qcheck, pages, enc, password = row.split("\t")[:6]
            if password != "-" or not pages.isdigit():
                continue
            if a.sample is not None and name not in a.sample:
                continue
            files.append((name, int(pages)))
    counts = {}
    problems = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as ex:
        futures = {ex.submit(check, a.mode, a.tool, os.path.join(a.corpus, n), p): n for n, p in files}
        for fut in concurrent.futures.as_completed(futures):
            status, detail = fut.result()
            counts[status] = counts.get(status, 0) + 1
            if status == "mismatch" and futures[fut] in KNOWN:
                print("known: %s: %s (%s)" % (futures[fut], detail, KNOWN[futures[fut]]))
                counts["known"] = counts.get("known", 0) + 1
                counts[status] -= 1
            elif status in ("mismatch", "fault"):
                problems.append("%s: %s: %s" % (status, futures[fut], detail))
    for p in sorted(problems):
        print(p)
    print("%s: %d files: %s" % (a.mode, len(files), ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
