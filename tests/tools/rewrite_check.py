#!/usr/bin/env python3
"""Page content written back (ipdtool rewrite --content) against its input, page by page, with
pdftoppm, pdftotext and ImageMagick as the references.

Usage: rewrite_check.py --tool IPDTOOL [--corpus DIR] [--texlive] [--files LIST] [--pages LIST]
                        [--jobs N] [--results FILE] [--skip-missing]

Files: every file of the corpus manifest (--corpus; with the password the manifest gives),
every PDF of the installed texlive-base package (--texlive, from dpkg -L), and the files of
--files (comma-separated paths; "texlive:REL" names a file under the texlive documentation
folder). For each file, ipdtool rewrite --content writes every page again from its display
list, and then:
  - every page (or the pages of --pages) rendered by pdftoppm -r 50 differs from the input's in
    at most 0.5 % of its pixels (compare -metric AE -fuzz 5%);
  - pdftotext -raw gives the same text;
  - pdftoppm reports no syntax error on the output that it does not report on the input.
A page over the threshold is checked again against a plain rewrite of the input (read and saved
without touching the content): when it matches that, the file itself reads otherwise than in
poppler (status OK-READ, listed with the pages). Files poppler cannot render, or that ipdtool
cannot open, are skipped with the reason. Prints a line per file and the counts; exit 1 when a
file failed, 77 when --skip-missing is given and a named file does not exist (nothing checked).
"""
import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

TIMEOUT = 300
THRESHOLD = 0.005
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")
TEXLIVE_DOC = "/usr/share/doc/texlive-doc"

lock = threading.Lock()
totals = {"pages": 0, "over": 0, "syntax": 0, "text": 0, "kept": 0}


def run(cmd, timeout=TIMEOUT):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def texlive_files():
    r = run(["dpkg", "-L", "texlive-base"])
    if not r or r.returncode != 0:
        return []
    return sorted(p for p in r.stdout.decode().split("\n") if p.endswith(".pdf") and os.path.isfile(p))


def corpus_files(corpus):
    rows = []
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        next(f)
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 6:
                continue
            name, password = parts[0], parts[5]
            rows.append((os.path.join(corpus, name), "" if password in ("-", "", "?") else password,
                         password == "?"))
    return rows


def syntax_errors(stderr):
    """Poppler's syntax errors without their offsets, counted by message."""
    out = {}
    for line in stderr.decode(errors="replace").splitlines():
        if line.startswith("Syntax Error"):
            msg = re.sub(r"^Syntax Error \([0-9]+\)", "Syntax Error", line)
            out[msg] = out.get(msg, 0) + 1
    return out


def render(path, pw, prefix, pages):
    """{page: png} and poppler's syntax errors; None when poppler renders nothing."""
    pages_png, errors = {}, {}
    ranges = [(None, None)] if not pages else [(p, p) for p in pages]
    for first, last in ranges:
        cmd = ["pdftoppm", "-r", "50", "-png"]
        if first:
            cmd += ["-f", str(first), "-l", str(last)]
        if pw:
            cmd += ["-opw", pw, "-upw", pw]
        r = run(cmd + [path, prefix + ("-%d" % first if first else "")])
        if r is None:
            return None, {}
        for k, v in syntax_errors(r.stderr).items():
            errors[k] = errors.get(k, 0) + v
    for png in glob.glob(glob.escape(prefix) + "*.png"):
        m = re.search(r"-([0-9]+)\.png$", png)
        if m:
            pages_png[int(m.group(1))] = png
    return (pages_png or None), errors


def differing(a, b):
    r = run(["compare", "-metric", "AE", "-fuzz", "5%", a, b, "null:"])
    if not r:
        return None
    m = re.match(rb"\s*([0-9.e+]+)", r.stderr)
    if not m:
        return None  # a size mismatch, or no image
    size = run(["identify", "-format", "%w %h", a])
    w, h = (int(x) for x in size.stdout.split()) if size and size.returncode == 0 else (1, 1)
    return float(m.group(1)) / max(1, w * h)


def text_of(path, pw):
    cmd = ["pdftotext", "-q", "-raw", "-enc", "UTF-8"]
    if pw:
        cmd += ["-opw", pw, "-upw", pw]
    r = run(cmd + [path, "-"])
    return r.stdout if r and r.returncode == 0 else None


def one(args, path, pw, unknown_password):
    name = os.path.relpath(path, args.corpus) if args.corpus and path.startswith(args.corpus) else path
    if unknown_password:
        return name, "SKIP", "password not known"
    work = tempfile.mkdtemp(prefix="tarvo-rewrite-")
    try:
        out = os.path.join(work, "out.pdf")
        pwargs = ["--password", pw] if pw else []
        r = run([args.tool, "rewrite"] + pwargs + ["--content", path, out])
        if r is None:
            return name, "FAIL", "rewrite timed out"
        err = r.stderr.decode(errors="replace")
        if any(m in err for m in SANITIZER_MARKS):
            return name, "FAIL", "sanitizer report: " + err.strip()[-300:]
        if r.returncode == 2:
            return name, "SKIP", "ipdtool does not open it: " + err.strip()[:160]
        if r.returncode not in (0, 3):
            return name, "FAIL", "rewrite exit %d: %s" % (r.returncode, err.strip()[:200])
        kept = err.count("content kept")
        pin, ein = render(path, pw, os.path.join(work, "in"), args.pages)
        if not pin:
            return name, "SKIP", "poppler renders no page of the input"
        pout, eout = render(out, pw, os.path.join(work, "out"), args.pages)
        if not pout:
            return name, "FAIL", "poppler renders no page of the output"
        problems, read_pages = [], []
        plain = None
        plain_pdf = os.path.join(work, "plain.pdf")

        def plain_rewrite():
            rp = run([args.tool, "rewrite"] + pwargs + [path, plain_pdf])
            return rp is not None and rp.returncode == 0

        new_errors = {k: v - ein.get(k, 0) for k, v in eout.items() if v > ein.get(k, 0)}
        if new_errors and plain_rewrite():
            # Errors a plain rewrite shows too come from how the file was read.
            plain, eplain = render(plain_pdf, pw, os.path.join(work, "plain"), args.pages)
            plain = plain or {}
            if all(eplain.get(k, 0) >= v + ein.get(k, 0) for k, v in new_errors.items()):
                read_pages.append("syntax errors")
                new_errors = {}
        if new_errors:
            problems.append("syntax errors: " + "; ".join("%s x%d" % kv for kv in sorted(new_errors.items())))

        over = 0
        for p in sorted(pin):
            if p not in pout:
                problems.append("page %d missing" % p)
                over += 1
                continue
            d = differing(pin[p], pout[p])
            if d is not None and d <= THRESHOLD:
                continue
            # The reading of the file, not the writing of its content?
            if plain is None:
                plain = (render(plain_pdf, pw, os.path.join(work, "plain"), args.pages)[0] or {}) if plain_rewrite() else {}
            dp = differing(plain[p], pout[p]) if plain and p in plain else None
            if dp is not None and dp <= THRESHOLD:
                read_pages.append(p)
                continue
            over += 1
            problems.append("page %d differs in %s of pixels" % (p, "?" if d is None else "%.2f%%" % (100 * d)))
        text_differs = False
        if not args.pages:
            t_in, t_out = text_of(path, pw), text_of(out, pw)
            if t_in is not None and t_in != t_out:
                # Read otherwise than in poppler: the plain rewrite gives the same text.
                if (os.path.exists(plain_pdf) or plain_rewrite()) and text_of(plain_pdf, pw) == t_out:
                    read_pages.append("text")
                else:
                    text_differs = True
                    problems.append("pdftotext -raw differs")
        with lock:
            totals["pages"] += len(pin)
            totals["over"] += over
            totals["syntax"] += sum(new_errors.values())
            totals["text"] += 1 if text_differs else 0
            totals["kept"] += kept
        note = "%d pages" % len(pin) + (", %d kept their content" % kept if kept else "")
        if problems:
            return name, "FAIL", note + ": " + "; ".join(problems[:6])
        if read_pages:
            return name, "OK-READ", note + ": pages %s read otherwise than in poppler" % read_pages[:20]
        return name, "OK", note
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", default="")
    ap.add_argument("--texlive", action="store_true")
    ap.add_argument("--files", default="")
    ap.add_argument("--pages", default="", help="comma-separated page numbers (text not compared)")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--results", default="")
    ap.add_argument("--skip-missing", action="store_true")
    args = ap.parse_args()
    args.pages = [int(p) for p in args.pages.split(",") if p]
    if args.corpus:
        args.corpus = os.path.abspath(args.corpus)
    rows = []
    if args.corpus:
        rows += corpus_files(args.corpus)
    if args.texlive:
        rows += [(p, "", False) for p in texlive_files()]
    for f in [f for f in args.files.split(",") if f]:
        path = os.path.join(TEXLIVE_DOC, f[len("texlive:"):]) if f.startswith("texlive:") else f
        if not os.path.isfile(path):
            if args.skip_missing:
                print("SKIP\t%s\tnot on this machine" % path)
                return 77
            print("FAIL\t%s\tno such file" % path)
            return 1
        rows.append((path, "", False))
    done = set()
    if args.results and os.path.exists(args.results):
        with open(args.results) as f:
            done = {line.split("\t")[1] for line in f if "\t" in line}
    counts, failed = {}, []
    sink = open(args.results, "a") if args.results else None
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        todo = [r for r in rows if r[0] not in done and os.path.relpath(r[0], args.corpus or "/") not in done]
        for name, status, why in pool.map(lambda r: one(args, *r), todo):
            counts[status] = counts.get(status, 0) + 1
            line = "%s\t%s\t%s" % (status, name, why)
            print(line, flush=True)
            if sink:
                sink.write(line + "\n")
                sink.flush()
            if status == "FAIL":
                failed.append(name)
    print("files: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    print("pages: %(pages)d compared, %(over)d over the threshold, %(syntax)d new syntax errors, "
          "%(text)d files with other text, %(kept)d pages kept their content" % totals)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
