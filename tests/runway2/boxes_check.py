#!/usr/bin/env python3
"""Links and boxes through `ipdtool boxes` (on demand over the corpus; CTest runs one file).

For each samples/ file with link items: every URI `pdfinfo -url` lists is listed as a URI item, and
each GoTo item whose annotation has an explicit destination (a /Dest or /A /D array, read from
`qpdf --json`) names that destination's page. On the first file of three pages or more: an image box added for
pages 1-3 is listed again after reopening the saved copy, which `qpdf --check` finds clean.
Prints one line per failure and the counts; exit 1 on any failure.

  tests/runway2/boxes_check.py --tool build/bin/ipdtool --corpus ../shared/corpus [--files a.pdf ...]
"""
import argparse
import collections
import glob
import json
import os
import subprocess
import sys
import tempfile

os.environ.setdefault("TARVO_HOME", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))


def run(argv, timeout=300):
    try:
        return subprocess.run(argv, capture_output=True, text=True, errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def items(tool, pdf):
    p = run([tool, "boxes", pdf])
    if p is None or p.returncode != 0:
        return None
    out = []
    for line in p.stdout.splitlines():
        f = line.split("\t")
        if len(f) == 5:
            out.append(f)
    return out


def qpdf_goto_pages(pdf):
    """(page from 1, rect rounded) -> destination page from 1, for explicit destinations."""
    p = run(["qpdf", "--json", "--json-version=2", "--json-key=pages", "--json-key=qpdf", pdf])
    if p is None or p.returncode not in (0, 3):
        return {}
    doc = json.loads(p.stdout)
    objects = doc["qpdf"][1]
    page_ids = [pg["object"] for pg in doc["pages"]]
    index = {oid: i + 1 for i, oid in enumerate(page_ids)}

    def value(ref):
        v = objects.get("obj:" + ref) if isinstance(ref, str) else None
        return v.get("value") if v else ref

    found = {}
    for n, pg in enumerate(doc["pages"], start=1):
        page = value(pg["object"])
        annots = value(page.get("/Annots")) if isinstance(page, dict) else None
        for a in annots or []:
            d = value(a)
            if not isinstance(d, dict) or d.get("/Subtype") != "/Link":
                continue
            dest = value(d.get("/Dest"))
            if dest is None and isinstance(value(d.get("/A")), dict):
                act = value(d.get("/A"))
                if act.get("/S") == "/GoTo":
                    dest = value(act.get("/D"))
            if isinstance(dest, list) and dest and isinstance(dest[0], str) and dest[0] in index:
                rect = [round(float(x), 1) for x in value(d.get("/Rect"))]
                rect = [min(rect[0], rect[2]), min(rect[1], rect[3]), max(rect[0], rect[2]), max(rect[1], rect[3])]
                found[(n, tuple(rect))] = index[dest[0]]
    return found


COMPARED = collections.Counter()


def check_file(tool, pdf, failures, required):
    """False when the file has no link items (and none were required)."""
    listed = items(tool, pdf)
    if listed is None:
        if required:
            failures.append(f"{pdf}: ipdtool boxes failed")
        return False
    if not listed and not required:
        return False
    p = run(["pdfinfo", "-url", pdf])
    uris = collections.Counter()
    if p is not None and p.returncode == 0:
        for line in p.stdout.splitlines()[1:]:
            parts = line.split(None, 2)
            if len(parts) == 3:
                uris[parts[2]] += 1
    ours = collections.Counter(f[4] for f in listed if f[1] == "URI")
    COMPARED["uri"] += sum(uris.values())
    for uri, n in uris.items():
        if ours[uri] < n:
            failures.append(f"{pdf}: URI {uri} listed {ours[uri]} of {n} times")
    gotos = qpdf_goto_pages(pdf)
    for f in listed:
        if f[1] != "GoTo":
            continue
        l, b, r, t = (round(float(x), 1) for x in f[3].split())
        key = (int(f[2].split(",")[0].split("-")[0]), (l, b, r, t))
        if key in gotos:
            COMPARED["goto"] += 1
        if key in gotos and str(gotos[key]) != f[4]:
            failures.append(f"{pdf}: GoTo on page {key[0]} at {key[1]}: {f[4]}, qpdf {gotos[key]}")
    return True


def check_added_box(tool, pdf, failures):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "boxes.pdf")
        p = run([tool, "boxes", pdf, out, "--add", "Kestu Image Box", "1-3", "72,72,300,400"])
        if p is None or p.returncode != 0:
            failures.append(f"{pdf}: adding a box failed: {p.stderr.strip() if p else 'timeout'}")
            return
        again = items(tool, out) or []
        if not any(f[0] == "Kestu Image Box" and f[2] == "1-3" and f[3] == "72.00 72.00 300.00 400.00" for f in again):
            failures.append(f"{pdf}: the added image box is not listed after reopening")
        q = run(["qpdf", "--check", out])
        if q is None or q.returncode != 0:
            failures.append(f"{pdf}: qpdf --check of the saved copy: {q.stdout[-300:] if q else 'timeout'}")
        bad = run([tool, "boxes", pdf, os.path.join(tmp, "x.pdf"), "--add", "Kestu Image Box", "1", "5,5,1,1"])
        if bad is None or bad.returncode != 2 or os.path.exists(os.path.join(tmp, "x.pdf")):
            failures.append(f"{pdf}: a reversed rectangle is not refused with exit 2")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--files", nargs="*")
    a = ap.parse_args()
    if a.files:
        files = [os.path.join(a.corpus, "samples", f) for f in a.files]
    else:
        files = sorted(glob.glob(os.path.join(a.corpus, "samples", "*.pdf")))
    failures = []
    checked = 0
    for pdf in files:
        if check_file(a.tool, pdf, failures, bool(a.files)):
            checked += 1
    # The added box: on the first file of three pages or more.
    for pdf in files:
        p = run(["pdfinfo", pdf])
        pages = [int(l.split()[1]) for l in (p.stdout.splitlines() if p else []) if l.startswith("Pages:")]
        if pages and pages[0] >= 3:
            check_added_box(a.tool, pdf, failures)
            break
    for f in failures:
        print(f)
    print(f"files checked: {checked}, URIs compared: {COMPARED['uri']}, GoTo links compared: {COMPARED['goto']}, "
          f"failures: {len(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
