#!/usr/bin/env python3
"""Round trip of page content through ipdtool rewrite --content, with qpdf, pdftotext,
pdftoppm and ImageMagick as the references.

Usage: content_roundtrip.py --tool IPDTOOL --corpus CORPUS_DIR [--jobs N] [--sample N]
                            [--files LIST] [--second]

For each corpus file qpdf reads (manifest: "ok", or "warnings" when it reads it after repair), with its password when the manifest has one:
  - the rewrite must not crash, hang or leave a sanitizer report (exit 0, or 3 when a page
    kept its content, which is reported);
  - qpdf --check passes on the output, the page count is the same, pdftotext gives the same
    text, and page 1 plus up to 4 others rendered at 72 dpi differ in at most 0.5 % of pixels
    (compare -metric AE -fuzz 5%); where the output differs from the input but not from a plain
    rewrite of it (no content touched), the file itself reads otherwise (status OK-READ);
  - with --second, a second rewrite of the output writes the same operators (numbers within
    0.001, 0.1 in TJ arrays).
--sample N takes every file whose index is a multiple of (count / N): the fixed sample CTest
runs. Prints one line per file and the counts; exit 1 when a file failed.
"""
import argparse
import base64
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")


PAGES = []  # (pages, kept pages) of every file rewritten whose pages qpdf counts
KEPT_WHY = {}  # reason -> pages kept for it


def run(cmd, timeout=TIMEOUT, **kw):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return None


def manifest(corpus):
    rows = []
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        next(f)
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 6:
                continue
            name, _, check, pages, encrypted, password = parts[:6]
            rows.append((name, check, pages, encrypted, password))
    return rows


def page_count(path, password):
    args = ["qpdf", "--show-npages"]
    if password:
        args.append("--password=" + password)
    r = run(args + [path])
    if not r or r.returncode not in (0, 3):
        return None
    try:
        return int(r.stdout.decode().strip())
    except ValueError:
        return None


def text_of(path, password):
    args = ["pdftotext", "-q", "-enc", "UTF-8"]
    if password:
        args += ["-upw", password]
    r = run(args + [path, "-"])
    return r.stdout if r and r.returncode == 0 else None


def render(path, password, page, out):
    args = ["pdftoppm", "-q", "-r", "72", "-f", str(page), "-l", str(page), "-singlefile", "-png"]
    if password:
        args += ["-upw", password]
    r = run(args + [path, out])
    return out + ".png" if r and r.returncode == 0 else None


def differing(a, b):
    r = run(["compare", "-metric", "AE", "-fuzz", "5%", a, b, "null:"])
    if not r:
        return None
    m = re.match(rb"\s*([0-9.e+]+)", r.stderr)
    if not m:
        return None
    size = run(["identify", "-format", "%w %h", a])
    w, h = (int(x) for x in size.stdout.split()) if size and size.returncode == 0 else (1, 1)
    return float(m.group(1)) / max(1, w * h)


def operators(content):
    """Content text as a list of tokens with numbers rounded (for the stability check)."""
    return re.findall(rb"[-+]?[0-9]*\.?[0-9]+|/[^\s/\[\]()<>]+|\([^)]*\)|<[^>]*>|[A-Za-z'\"*]+|[\[\]]", content)


def page_contents(path, password):
    """The decoded content of every page, one bytes value a page (its streams joined), from one
    qpdf JSON dump with the stream data inline."""
    pw = ["--password=" + password] if password else []
    r = run(["qpdf"] + pw + ["--json=2", "--json-key=pages", "--json-key=qpdf", "--json-stream-data=inline",
                             "--decode-level=generalized", path, "-"], timeout=300)
    if not r or r.returncode not in (0, 3):
        return None
    try:
        # Names and strings the input holds may not be UTF-8 in qpdf's dump (weird-tokens.pdf);
        # the stream data is base64 and unaffected.
        dump = json.loads(r.stdout.decode("utf-8", "replace"))
        objects = dump["qpdf"][1]
        out = []
        for page in dump["pages"]:
            data = b""
            for ref in page["contents"]:
                data += base64.b64decode(objects["obj:" + ref]["stream"].get("data", "")) + b"\n"
            out.append(data)
        return out
    except (ValueError, KeyError, TypeError):
        return None


def same_operators(a, b):
    """None when two contents give the same operators with numbers within 0.001 (0.1 inside
    TJ arrays), else a short description of the first difference."""
    ta, tb = operators(a), operators(b)
    if len(ta) != len(tb):
        return "%d tokens, then %d" % (len(ta), len(tb))
    in_array = False
    for x, y in zip(ta, tb):
        if x == b"[":
            in_array = True
        elif x == b"]":
            in_array = False
        if x == y:
            continue
        try:
            if abs(float(x) - float(y)) <= (0.1 if in_array else 0.001):
                continue
        except ValueError:
            pass
        return "%r then %r" % (x, y)
    return None


def one(args, row):
    name, check, pages, encrypted, password = row
    path = os.path.join(args.corpus, name)
    pw = "" if password in ("-", "") else password
    work = tempfile.mkdtemp(prefix="tarvo-content-")
    try:
        out = os.path.join(work, "out.pdf")
        cmd = [args.tool, "rewrite"]
        if pw:
            cmd += ["--password", pw]
        r = run(cmd + ["--content", path, out], timeout=120)
        if r is None:
            return name, "FAIL", "timeout"
        err = r.stderr.decode(errors="replace")
        if any(m in err for m in SANITIZER_MARKS):
            return name, "FAIL", "sanitizer report"
        if r.returncode not in (0, 3):
            return name, "SKIP" if r.returncode == 2 else "FAIL", "exit %d: %s" % (r.returncode, err.strip()[:200])
        kept = err.count("content kept")
        total_pages = page_count(path, pw)
        if total_pages is not None:
            PAGES.append((total_pages, kept))
        for line in err.splitlines():
            if "content kept" in line:
                KEPT_WHY[line.split("content kept: ", 1)[-1]] = KEPT_WHY.get(line.split("content kept: ", 1)[-1], 0) + 1
        if check not in ("ok", "warnings"):
            return name, "OK", "rewritten (qpdf does not read the input)"
        c = run(["qpdf", "--check"] + (["--password=" + pw] if pw else []) + [out])
        if not c or c.returncode not in (0, 3):
            return name, "FAIL", "qpdf --check: " + (c.stdout.decode(errors="replace")[-200:] if c else "timeout")
        n_in, n_out = page_count(path, pw), page_count(out, pw)
        if n_in != n_out:
            return name, "FAIL", "pages %s -> %s" % (n_in, n_out)
        # The reference is the input; when the output differs from it, a plain rewrite (the
        # file read and saved without touching the content) tells whether the difference comes
        # from how the file itself was read (a damaged file repaired otherwise than poppler
        # does): the content round trip is then judged against that rewrite.
        reference, read_differs = path, []
        plain = os.path.join(work, "plain.pdf")

        def against_plain(what):
            nonlocal reference
            if reference == path:
                rp = run([args.tool, "rewrite"] + (["--password", pw] if pw else []) + [path, plain], timeout=120)
                if not rp or rp.returncode != 0:
                    return False
                reference = plain
            read_differs.append(what)
            return True

        t_in, t_out = text_of(path, pw), text_of(out, pw)
        if t_in != t_out and (not against_plain("text") or text_of(reference, pw) != t_out):
            return name, "FAIL", "pdftotext differs"
        total = n_in or 0
        chosen = [1] + [p for p in range(2, total + 1)][:: max(1, (total - 1) // 4 or 1)][:4]
        for p in chosen:
            b = render(out, pw, p, os.path.join(work, "b%d" % p))
            d = None
            for attempt in range(2):
                a = render(reference, pw, p, os.path.join(work, "a%d-%d" % (p, attempt)))
                if not a or not b:
                    break
                d = differing(a, b)
                if d is not None and d <= 0.005:
                    break
                if attempt or not against_plain("page %d" % p):
                    return name, "FAIL", "page %d differs in %s of pixels" % (p, "?" if d is None else "%.2f%%" % (100 * d))
        if args.second:
            out2 = os.path.join(work, "out2.pdf")
            r2 = run(cmd + ["--content", out, out2], timeout=120)
            if not r2 or r2.returncode not in (0, 3):
                return name, "FAIL", "second rewrite failed"
            first, second = page_contents(out, pw), page_contents(out2, pw)
            if first is None or second is None or len(first) != len(second):
                return name, "FAIL", "second rewrite: pages cannot be compared"
            for i, (x, y) in enumerate(zip(first, second)):
                why = same_operators(x, y)
                if why:
                    return name, "FAIL", "second rewrite, page %d: %s" % (i + 1, why)
        note = "kept %d page(s)" % kept if kept else ""
        if read_differs:
            return name, "OK-READ", ("the file reads otherwise than in poppler (%s); " % ", ".join(read_differs)) + note
        return name, "OK", note
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--sample", type=int, default=0)
    ap.add_argument("--files", default="")
    ap.add_argument("--second", action="store_true")
    args = ap.parse_args()
    rows = manifest(args.corpus)
    if args.files:
        wanted = set(args.files.split(","))
        rows = [r for r in rows if r[0] in wanted]
    elif args.sample:
        step = max(1, len(rows) // args.sample)
        rows = rows[::step][: args.sample]
    counts = {}
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for name, status, why in pool.map(lambda r: one(args, r), rows):
            counts[status] = counts.get(status, 0) + 1
            print("%s\t%s\t%s" % (status, name, why), flush=True)
            if status == "FAIL":
                failed.append(name)
    print("counts: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    total = sum(p for p, _ in PAGES)
    kept = sum(k for _, k in PAGES)
    print("pages: %d rewritten, %d kept" % (total - kept, kept))
    for why, n in sorted(KEPT_WHY.items(), key=lambda kv: -kv[1]):
        print("  kept %d: %s" % (n, why))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
