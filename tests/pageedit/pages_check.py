#!/usr/bin/env python3
"""Page list edits checked with outside tools: 20-page files (one whose page tree has an inner
node with an inherited Rotate, one encrypted with a user password) get pages deleted, empty
pages inserted and runs of pages moved by `ipdtool pages`; the saved file must pass `qpdf
--check`, show the expected page on every page (`pdftotext -f i -l i`), keep each page's
rotation and size (`pdfinfo`), hold one flat Pages node and no trace of the deleted pages'
dictionaries or content streams. Over a fixed sample of the corpus's other multi-page files,
deleting the first page must give one page fewer, the old second page first, and no new
complaint from `qpdf --check`."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

SOURCE = "qpdf/to-rotate.pdf"
ENCRYPTED = ("qpdf/20-pages.pdf", "user")
TIMEOUT = 120

# Each case: the operations given to the tool (1-based pages, each on the document the
# operations before left).
CASES = [
    ["--delete", "3,5-6", "--blank", "1", "300x400", "--move", "10-12", "2"],
    ["--move", "1-2", "21", "--blank", "21", "500x250", "--delete", "#"],
    ["--move", "15-17", "3", "--delete", "1-2,18-#", "--blank", "4", "200x200"],
    ["--delete", "2-#"],
]
ENCRYPTED_CASE = ["--delete", "2-3", "--move", "1", "5", "--blank", "1", "100x100"]

# Edits the tool must refuse (exit 2, no output file): a target inside the moved run, pages
# beyond the document, a run that is not one piece, a bad size.
REFUSED = [
    ["--move", "3-5", "4"],
    ["--delete", "21"],
    ["--move", "1-2,5", "9"],
    ["--blank", "23", "100x100"],
    ["--blank", "1", "100x0"],
]


def run(argv):
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def page_facts(path, pw=None):
    """Per page: (rotation, (width, height)) from pdfinfo."""
    status, out, err = run(["pdfinfo"] + (["-upw", pw] if pw else []) + ["-f", "1", "-l", "100000", path])
    if status != 0:
        raise RuntimeError(f"pdfinfo {path}: {err}")
    text = out.decode("latin-1")
    sizes = {int(n): (float(w), float(h)) for n, w, h in
             re.findall(r"Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts", text)}
    rots = {int(n): int(r) for n, r in re.findall(r"Page\s+(\d+) rot:\s+(\d+)", text)}
    count = int(re.search(r"^Pages:\s+(\d+)", text, re.M).group(1))
    return count, [(rots[i], sizes[i]) for i in range(1, count + 1)]


def page_text(path, i, pw=None):
    status, out, err = run(["pdftotext"] + (["-upw", pw] if pw else []) + ["-f", str(i), "-l", str(i), path, "-"])
    if status != 0:
        raise RuntimeError(f"pdftotext page {i}: {err}")
    return out.decode("utf-8", "replace").strip()


def range_pages(text, count):
    pages = set()
    for part in text.split(","):
        a, _, b = part.partition("-")
        first = count if a == "#" else int(a)
        last = first if not _ else (count if b == "#" else int(b))
        pages.update(range(first, last + 1))
    return pages


def model(ops, original):
    """The expected pages: ("page", original number) or ("blank", rotation, (w, h))."""
    pages = [("page", k) for k in range(1, len(original) + 1)]
    deleted = set()
    i = 0
    while i < len(ops):
        op = ops[i]
        n = len(pages)
        if op == "--delete":
            gone = range_pages(ops[i + 1], n)
            deleted.update(p[1] for j, p in enumerate(pages, 1) if j in gone and p[0] == "page")
            pages = [p for j, p in enumerate(pages, 1) if j not in gone]
            i += 2
        elif op == "--move":
            run_ = sorted(range_pages(ops[i + 1], n))
            to = int(ops[i + 2])
            moved = pages[run_[0] - 1:run_[-1]]
            anchor = pages[to - 1] if to <= n else None
            rest = pages[:run_[0] - 1] + pages[run_[-1]:]
            at = rest.index(anchor) if anchor else len(rest)
            pages = rest[:at] + moved + rest[at:]
            i += 3
        else:
            at = int(ops[i + 1])
            w, h = (float(x) for x in ops[i + 2].split("x"))
            # A new page takes the rotation of the document's first page.
            first = pages[0]
            rot = original[first[1] - 1][0] if first[0] == "page" else first[1]
            pages.insert(min(at, n + 1) - 1, ("blank", rot, (w, h)))
            i += 3
    return pages, deleted


def check_case(tool, source, original, texts, ops, work, pw=None):
    out = os.path.join(work, "out.pdf")
    if os.path.exists(out):
        os.unlink(out)
    status, _, err = run([tool, "pages"] + (["--password", pw] if pw else []) + [source, out] + ops)
    if status != 0:
        return [f"ipdtool pages failed ({status}): {err.strip()}"]
    faults = []
    password = [f"--password={pw}"] if pw else []
    status, qout, qerr = run(["qpdf", "--check"] + password + [out])
    if status != 0:
        faults.append(f"qpdf --check status {status}: {(qout.decode() + qerr).strip()[-400:]}")
    want, deleted = model(ops, original)
    count, facts = page_facts(out, pw)
    if count != len(want):
        return faults + [f"{count} pages, expected {len(want)}"]
    for i, (page, (rot, size)) in enumerate(zip(want, facts), 1):
        text = page_text(out, i, pw)
        if page[0] == "page":
            exp_text, exp_rot, exp_size = texts[page[1] - 1], *original[page[1] - 1]
        else:
            exp_text, exp_rot, exp_size = "", page[1], page[2]
        if text != exp_text:
            faults.append(f"page {i}: text {text!r}, expected {exp_text!r}")
        if rot != exp_rot or size != exp_size:
            faults.append(f"page {i}: rotation {rot} size {size}, expected {exp_rot} {exp_size}")
    # Uncompressed, every object on its own: no content of a deleted page may remain, and the
    # page tree is one Pages node over exactly the pages.
    status, qdf, qerr = run(["qpdf", "--qdf", "--object-streams=disable", "--decrypt"] + password + [out, "-"])
    if status not in (0, 3):
        return faults + [f"qpdf --qdf failed: {qerr.strip()}"]
    for k in sorted(deleted):
        if b"(" + texts[k - 1].encode() + b")" in qdf:
            faults.append(f"content of deleted page {k} is still in the file")
    nodes = len(re.findall(rb"/Type /Pages\b", qdf))
    leaves = len(re.findall(rb"/Type /Page(?![A-Za-z])", qdf))
    if nodes != 1 or leaves != len(want):
        faults.append(f"{nodes} Pages nodes and {leaves} page objects, expected 1 and {len(want)}")
    return faults


def qpdf_check_status(path):
    return run(["qpdf", "--check", path])[0]


def sweep(tool, corpus, work):
    """Delete page 1 of every sixth readable, unencrypted multi-page corpus file."""
    rows = []
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            r = dict(zip(header, line.rstrip("\n").split("\t")))
            if r.get("qpdf_check") == "ok" and r.get("encrypted") == "no" and r.get("pages", "").isdigit() \
                    and int(r["pages"]) >= 2:
                rows.append(r)
    rows.sort(key=lambda r: r["file"])
    out = os.path.join(work, "swept.pdf")
    faults = []
    for r in rows[::6]:
        path, n = os.path.join(corpus, r["file"]), int(r["pages"])
        if os.path.exists(out):
            os.unlink(out)
        status, _, err = run([tool, "pages", path, out, "--delete", "1"])
        if status != 0:
            faults.append(f"{r['file']}: ipdtool pages failed ({status}): {err.strip()[-200:]}")
            continue
        count, _ = page_facts(out)
        before, after = qpdf_check_status(path), qpdf_check_status(out)
        kept = page_text(path, 2) == page_text(out, 1)
        if count != n - 1 or not kept or after > before:
            faults.append(f"{r['file']}: {count} pages (expected {n - 1}), qpdf --check {before} -> {after}, "
                          f"first page text {'kept' if kept else 'differs'}")
    return len(rows[::6]), faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    source = os.path.join(args.corpus, SOURCE)
    encrypted, pw = os.path.join(args.corpus, ENCRYPTED[0]), ENCRYPTED[1]
    facts, texts = {}, {}
    for path, password in ((source, None), (encrypted, pw)):
        count, facts[path] = page_facts(path, password)
        texts[path] = [page_text(path, i, password) for i in range(1, count + 1)]
        # Every page must say which it is, or the order could not be told.
        if count != 20 or len(set(texts[path])) != 20 or not all(t.startswith("Original page") for t in texts[path]):
            print(f"{path}: expected 20 pages each reading 'Original page N'")
            return 1
    runs = [(source, None, ops) for ops in CASES] + [(encrypted, pw, ENCRYPTED_CASE)]
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for path, password, ops in runs:
            faults = check_case(args.tool, path, facts[path], texts[path], ops, work, password)
            print(("FAIL " if faults else "ok ") + os.path.basename(path) + " " + " ".join(ops))
            for f in faults:
                print("  " + f)
            failed += bool(faults)
        out = os.path.join(work, "refused.pdf")
        for ops in REFUSED:
            status, _, err = run([args.tool, "pages", source, out] + ops)
            bad = status != 2 or os.path.exists(out)
            print(("FAIL " if bad else "ok ") + "refused " + " ".join(ops))
            if bad:
                print(f"  status {status}, output {'written' if os.path.exists(out) else 'absent'}: {err.strip()}")
            failed += bad
        swept, faults = sweep(args.tool, args.corpus, work)
        print(("FAIL " if faults else "ok ") + f"first page deleted from {swept} corpus files")
        for f in faults:
            print("  " + f)
        failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
