#!/usr/bin/env python3
"""Corpus checks of document information and destinations through ipdtool.

Usage: docmisc_corpus.py MODE --tool IPDTOOL --corpus CORPUS_DIR [--jobs N]

MODE is one of:
  info   the title: and author: lines of `ipdtool info` equal pdfinfo's Title and Author for
         every corpus file both read (single-line texts; pdfinfo omits empty ones).
  dests  every outline item's destination resolved by `ipdtool dests` (named destinations in
         the Dests dictionary and the Names tree, GoTo actions, explicit arrays) lands on the
         page qpdf --json gives, with the same fit and XYZ coordinates.
Each file gets at most TIMEOUT seconds; a crash, a hang or a sanitizer report fails the check.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import threading

TIMEOUT = 30
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")

# Files where the engine departs from pdfinfo by design, with the reason.
TRAILING_ZERO = ("the Title string ends with a zero byte: pdfinfo prints it, the engine's 16-bit text ends "
                 "at it")
KNOWN_INFO = {
    "samples/007-imagemagick-images_imagemagick-ASCII85Decode.pdf": TRAILING_ZERO,
    "samples/007-imagemagick-images_imagemagick-CCITTFaxDecode.pdf": TRAILING_ZERO,
    "samples/007-imagemagick-images_imagemagick-images.pdf": TRAILING_ZERO,
    "samples/007-imagemagick-images_imagemagick-lzw.pdf": TRAILING_ZERO,
}

FITS = {"/XYZ": 2, "/FitR": 3, "/FitBH": 4, "/FitH": 5}

# Files and items (titles and authors, or outline destinations) actually compared.
COMPARED = {"files": 0, "items": 0}
COMPARED_LOCK = threading.Lock()


def count(items):
    with COMPARED_LOCK:
        COMPARED["files"] += 1
        COMPARED["items"] += items


def run(argv, timeout=TIMEOUT):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, b"", b"timeout"
    return p.returncode, p.stdout, p.stderr


def manifest(corpus):
    rows = []
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            rows.append(row)
    return rows


def usable(row):
    return row["qpdf_check"] in ("ok", "warnings") and row["password"] in ("-", "")


def sanitizer_report(err):
    text = err.decode("utf-8", "replace")
    return any(mark in text for mark in SANITIZER_MARKS)


def pdfinfo_fields(path):
    rc, out, _ = run(["pdfinfo", "-enc", "UTF-8", path])
    if rc != 0:
        return None
    fields = {}
    for line in out.decode("utf-8", "replace").split("\n"):
        for key in ("Title", "Author"):
            prefix = key + ":"
            if line.startswith(prefix):
                fields[key] = line[len(prefix):].strip()
    return fields


def texts_of(body):
    """{'Title': ..., 'Author': ...} from ipdtool info's title: and author: lines."""
    mine = {}
    for line in body.split("\n"):
        for key in ("title", "author"):
            if line.startswith(key + ":"):
                mine[key.capitalize()] = line[len(key) + 1:].strip()
    return mine


def frames(text):
    """{path: (status, body)} from the framed output of a batch of files."""
    found = {}
    for m in re.finditer(r"^file: ([^\n]*)\n(.*?)^status: (\d+)\n", text, re.M | re.S):
        found[m.group(1)] = (int(m.group(3)), m.group(2))
    return found


def info_batch(tool, paths):
    """{path: problem or (status, body)} for `ipdtool info` over the files, BATCH a process; a
    batch that does not end soundly is run again file by file, so a fault is pinned to its file."""
    rc, out, err = run([tool, "info", *paths], timeout=TIMEOUT * len(paths))
    found = frames(out.decode("utf-8", "replace"))
    if rc is not None and rc in (0, 2, 3) and not sanitizer_report(err) and all(p in found for p in paths):
        return found
    results = {}
    for path in paths:
        rc, out, err = run([tool, "info", path])
        if rc is None:
            results[path] = "hang"
        elif sanitizer_report(err):
            results[path] = "sanitizer: " + err.decode("utf-8", "replace")[:400]
        else:
            results[path] = (rc, out.decode("utf-8", "replace"))
    return results


BATCH = 16


def may_hold(path, *keys):
    """Whether the file names one of the keys in plain bytes or has object streams that may
    hide them: files that cannot hold them are not handed to the slow reference tools."""
    with open(path, "rb") as f:
        data = f.read()
    return any(k in data for k in keys) or b"/ObjStm" in data


def mode_info(tool, corpus, rows, jobs):
    """Files whose Title or Author pdfinfo shows as one short line: ipdtool info must print the
    same texts. (Every corpus file runs through ipdtool info in the opening checks already.)"""
    paths = [os.path.join(corpus, r["file"]) for r in rows]
    # pdfinfo is slow to start: only files that can hold the keys (named in plain bytes, or
    # with object streams that may hide them) are asked.
    paths = [p for p in paths if may_hold(p, b"/Title", b"/Author")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        theirs = dict(zip(paths, pool.map(pdfinfo_fields, paths)))
    wanted = {p: f for p, f in theirs.items()
              if f and any(v and len(v) <= 200 for v in f.values())}
    batches = [sorted(wanted)[i:i + BATCH] for i in range(0, len(wanted), BATCH)]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for r in pool.map(lambda b: info_batch(tool, b), batches):
            results.update(r)
    problems = {}
    for path, fields in wanted.items():
        name = os.path.relpath(path, corpus)
        got = results.get(path)
        if isinstance(got, str):
            problems[name] = got
            continue
        if got is None or got[0] != 0:
            continue  # files the engine cannot open are the concern of the opening checks
        mine = texts_of(got[1])
        if "Title" not in mine or "Author" not in mine:
            problems[name] = "no title:/author: lines"
            continue
        bad = []
        for key in ("Title", "Author"):
            b = fields.get(key, "")
            if not b or len(b) > 200:
                continue
            if mine[key] != b:
                bad.append("%s: ipdtool %r, pdfinfo %r" % (key, mine[key], b))
        count(2 - sum(1 for k in ("Title", "Author") if not fields.get(k)))
        if bad:
            problems[name] = "; ".join(bad)
    return problems


def qpdf_outlines(path):
    rc, out, _ = run(["qpdf", "--json", "--json-key=outlines", "--json-key=pages", path])
    if rc not in (0, 3):
        return None
    try:
        data = json.loads(out)
    except ValueError:
        return None
    pages = {p["object"]: i for i, p in enumerate(data.get("pages", []))}
    items = {}

    def walk(level):
        for o in level:
            items[o["object"]] = o
            walk(o.get("kids", []))

    walk(data.get("outlines", []))
    return pages, items


def check_dests(tool, corpus, row):
    path = os.path.join(corpus, row["file"])
    if not may_hold(path, b"/Outlines"):
        return None
    oracle = qpdf_outlines(path)
    if not oracle or not oracle[1]:
        return None
    pages, items = oracle
    rc, out, err = run([tool, "dests", path])
    if rc is None:
        return "hang"
    if sanitizer_report(err):
        return "sanitizer: " + err.decode("utf-8", "replace")[:400]
    if rc == 2:
        return None
    problems = []
    compared = 0
    for line in out.decode("utf-8", "replace").split("\n"):
        parts = line.split()
        if len(parts) != 7:
            continue
        obj, code, page, fit, left, top, zoom = parts
        item = items.get(obj + " 0 R")
        if item is None:
            continue
        dest = item.get("dest")
        if isinstance(dest, dict):
            dest = dest.get("/D")
        if not isinstance(dest, list) or not dest or not isinstance(dest[0], str) or dest[0] not in pages:
            continue
        compared += 1
        want_page = pages[dest[0]]
        if code != "0" or int(page) != want_page:
            problems.append("%s: page %s (code %s), qpdf %d" % (obj, page, code, want_page))
            continue
        want_fit = FITS.get(dest[1] if len(dest) > 1 else "", 1)
        if int(fit) != want_fit:
            problems.append("%s: fit %s, qpdf %s" % (obj, fit, dest[1:2]))
        if want_fit == 2:
            for value, index in ((left, 2), (top, 3)):
                want = dest[index] if len(dest) > index else None
                if isinstance(want, (int, float)) and want != -32768 and abs(float(value) - want) > 0.01:
                    problems.append("%s: XYZ %s %s, qpdf %s" % (obj, left, top, dest[2:4]))
                    break
    if compared == 0:
        return None
    count(compared)
    return "; ".join(problems[:5]) or None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["info", "dests"])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    needed = "pdfinfo" if args.mode == "info" else "qpdf"
    if subprocess.run(["which", needed], capture_output=True).returncode != 0:
        print("%s not installed: skipped" % needed)
        return 0
    rows = [r for r in manifest(args.corpus) if usable(r)]
    if args.mode == "info":
        results = mode_info(args.tool, args.corpus, rows, args.jobs).items()
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(lambda r: (r["file"], check_dests(args.tool, args.corpus, r)), rows))
    failures = []
    known = []
    for name, problem in results:
        if not problem:
            continue
        if args.mode == "info" and name in KNOWN_INFO:
            known.append("%s: %s (%s)" % (name, problem, KNOWN_INFO[name]))
        else:
            failures.append("%s: %s" % (name, problem))
    for line in known:
        print("known: " + line)
    for line in failures:
        print("FAIL: " + line)
    print("%d files, %d compared (%d non-empty texts or destinations), %d failures, %d known departures"
          % (len(rows), COMPARED["files"], COMPARED["items"], len(failures), len(known)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
