#!/usr/bin/env python3
"""Corpus checks of the PDF object engine through ipdtool, with qpdf as the reference.

Usage: ipdtool_corpus.py MODE --tool IPDTOOL --corpus CORPUS_DIR [--jobs N] [--sample N]

CTest runs check and pages on a fixed sample (--sample 3); without --sample they cover the
whole corpus (on demand).

MODE is one of:
  check       ipdtool check on every corpus file: no crash, no hang, no sanitizer report.
  pages       ipdtool info gives qpdf's page count for every file qpdf reads (manifest);
              also counts the files qpdf could not read that ipdtool opens, whose page count
              must then be the one pdfinfo and mutool agree on.
  streams     decoded streams of a sample of files equal qpdf --filtered-stream-data.
  encryption  encrypted corpus files open with their passwords and refuse wrong ones;
              files encrypted by qpdf at 40, 128 (RC4, AES) and 256 bits open with the user
              and the owner password.
  damaged     good files damaged by script (bad startxref, shifted offsets, truncated table,
              missing trailer, truncated file) give the page count or one clear error.
Each file gets at most TIMEOUT seconds.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 20
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")
GENERAL_FILTERS = {"/FlateDecode", "/Fl", "/LZWDecode", "/LZW", "/ASCII85Decode", "/A85",
                   "/ASCIIHexDecode", "/AHx", "/RunLengthDecode", "/RL", "/Crypt"}


# Files where the engine departs from qpdf by design, with the reason. They are reported, and
# only a disagreement outside this list fails a check. Every other file qpdf reads must give
# qpdf's page count.
NO_HEADER = ("no %PDF- header in the first 50 lines: the document open refuses a file that does not "
             "say it is a PDF (error 14), where qpdf reconstructs one from any text (fuzzer output: "
             "with a header put in front, its trailer is still a dictionary with a key and no value, "
             "or none is found)")
NO_PAGE_TREE = ("no page tree: the catalogue's Pages is missing and no Pages object is among the "
                "objects, so the document open fails (error 3); qpdf counts 0 pages")
KNOWN = {
    # Page counts.
    "qpdf/bad-direct-root.pdf": NO_HEADER,
    "qpdf/fuzz-16214.pdf": NO_HEADER,
    "qpdf/inspect.pdf": NO_HEADER,
    "qpdf/issue-143.pdf": NO_HEADER,
    "qpdf/issue-119.pdf": NO_PAGE_TREE,
    "qpdf/issue-120.pdf": NO_PAGE_TREE,
    "samples/017-unreadable-meta-data_unreadablemetadata.pdf": NO_PAGE_TREE,
    # Decoded streams.
    "qpdf/issue-1688b.pdf": "Colors 536870913: the predictor keeps the low byte (1) as the decoder specifies; "
                            "qpdf refuses the predictor and passes the inflated byte",
    "qpdf/png-filters-1-column.pdf": "PNG rows with filter types above 4: the decoder clears the row's first "
                                     "byte where qpdf passes the row unchanged",
}


def run(argv, timeout=TIMEOUT):
    """(exit status, stdout bytes, stderr text); status None on a time-out."""
    try:
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, b"", "timed out"


SAMPLE = 1  # --sample N: every Nth manifest row (and every row named in KNOWN) in check and pages


def sampled(rows):
    """The fixed sample CTest runs: every SAMPLE-th row and every file with a known departure;
    the whole corpus (SAMPLE 1) is the on-demand run."""
    return [r for i, r in enumerate(rows) if i % SAMPLE == 0 or r["file"] in KNOWN]


def manifest(corpus):
    rows = []
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            cells = line.rstrip("\n").split("\t")
            if len(cells) == len(header):
                rows.append(dict(zip(header, cells)))
    return rows


def password_args(row):
    pw = row.get("password", "-")
    return [] if pw in ("-", "?") else ["--password", pw]


def sound(status, err):
    """True when the run ended by itself with one of ipdtool's own exit codes."""
    if status is None or status not in (0, 2, 3):
        return False
    return not any(mark in err for mark in SANITIZER_MARKS)


def pool(jobs):
    return concurrent.futures.ThreadPoolExecutor(max_workers=jobs)


BATCH = 16


def frames(text):
    """{path: (status, body)} from the framed output of a batch."""
    found = {}
    for m in re.finditer(r"^file: ([^\n]*)\n(.*?)^status: (\d+)\n", text, re.M | re.S):
        found[m.group(1)] = (int(m.group(3)), m.group(2))
    return found


def batched(args, command, items):
    """Runs `ipdtool command` over (path, extra arguments) items, BATCH files a process (one
    engine start for many files); {path: (status, stdout, stderr)}. A batch that does not end
    soundly (a crash, a sanitizer report, its time spent) is run again file by file, so every
    fault is pinned to its file and each file keeps its own time limit."""
    groups = {}
    for path, extra in items:
        groups.setdefault(tuple(extra), []).append(path)
    batches = [(list(extra), paths[i:i + BATCH]) for extra, paths in groups.items()
               for i in range(0, len(paths), BATCH)]

    def one_batch(batch):
        extra, paths = batch
        status, out, err = run([args.tool, command, *extra, *paths], timeout=TIMEOUT * len(paths))
        outs, errs = frames(out.decode("utf-8", "replace")), frames(err)
        if sound(status, err) and all(p in outs and p in errs for p in paths):
            return {p: (outs[p][0], outs[p][1].encode(), errs[p][1]) for p in paths}
        return {p: run([args.tool, command, *extra, p]) for p in paths}

    results = {}
    with pool(args.jobs) as ex:
        for r in ex.map(one_batch, batches):
            results.update(r)
    return results


def pages_of(out):
    m = re.search(rb"^pages: (-?\d+)$", out, re.M)
    return int(m.group(1)) if m else None


def info(tool, path, extra=()):
    status, out, err = run([tool, "info", *extra, path])
    return status, pages_of(out), err


# ---------------------------------------------------------------------------------------

def mode_check(args):
    rows = sampled(manifest(args.corpus))
    bad = []
    paths = {os.path.join(args.corpus, r["file"]): r["file"] for r in rows}
    results = batched(args, "check", [(os.path.join(args.corpus, r["file"]), password_args(r)) for r in rows])

    counts = {0: 0, 2: 0, 3: 0}
    for path, (status, _, err) in results.items():
        if not sound(status, err):
            bad.append((paths[path], status, err[-2000:]))
        else:
            counts[status] += 1
    print(f"check: {len(rows)} files: {counts[0]} clean, {counts[3]} repaired or with failures, "
          f"{counts[2]} not opened")
    for name, status, err in bad:
        print(f"FAIL {name}: status {status}\n{err}")
    return 1 if bad else 0


def mode_pages(args):
    rows = sampled(manifest(args.corpus))
    readable = [r for r in rows if r["qpdf_check"] in ("ok", "warnings") and re.fullmatch(r"\d+", r["pages"])
                and r["password"] != "?"]
    unreadable = [r for r in rows if r["qpdf_check"] not in ("ok", "warnings")]
    mismatches = []

    def qpdf_pages(row):
        """qpdf's own page walk; the manifest's count (the root node's /Count, which
        --show-npages prints) when qpdf cannot list the pages."""
        argv = ["qpdf", "--json=2", "--json-key=pages"]
        if row["password"] not in ("-", "?"):
            argv.append(f"--password={row['password']}")
        status, out, _ = run(argv + [os.path.join(args.corpus, row["file"])], timeout=60)
        try:
            if status in (0, 3):
                return len(json.loads(out)["pages"])
        except (ValueError, KeyError, TypeError):
            pass
        return int(row["pages"])

    results = batched(args, "info", [(os.path.join(args.corpus, r["file"]), password_args(r))
                                     for r in readable + unreadable])
    # The manifest's count is the root node's /Count; where it differs from ipdtool's, qpdf's
    # own page walk decides.
    differ = [r for r in readable if pages_of(results[os.path.join(args.corpus, r["file"])][1]) != int(r["pages"])]
    with pool(args.jobs) as ex:
        wanted = {r["file"]: int(r["pages"]) for r in readable}
        wanted.update(zip((r["file"] for r in differ), ex.map(qpdf_pages, differ)))
    for row in readable:
        status, out, err = results[os.path.join(args.corpus, row["file"])]
        want, pages = wanted[row["file"]], pages_of(out)
        if status != 0 or pages != want:
            mismatches.append((row["file"], want, status, pages, err.strip()[-300:]))
    # Files qpdf cannot read that the recovery opens: the count must be the one both poppler
    # (pdfinfo) and mutool give, where those two agree.
    def other_readers(row):
        path = os.path.join(args.corpus, row["file"])
        counts = []
        for argv, pattern in ((["pdfinfo", path], rb"^Pages:\s+(\d+)"), (["mutool", "info", path], rb"^Pages: (\d+)")):
            if not shutil.which(argv[0]):
                return None
            _, out, _ = run(argv, timeout=60)
            m = re.search(pattern, out, re.M)
            counts.append(int(m.group(1)) if m else None)
        return counts[0] if counts[0] is not None and counts[0] == counts[1] else None

    opened_rows = [r for r in unreadable if results[os.path.join(args.corpus, r["file"])][0] == 0
                   and (pages_of(results[os.path.join(args.corpus, r["file"])][1]) or 0) > 0]
    with pool(args.jobs) as ex:
        others = list(ex.map(other_readers, opened_rows))
    wrong = []
    for row, other in zip(opened_rows, others):
        got = pages_of(results[os.path.join(args.corpus, row["file"])][1])
        if other is not None and got != other:
            wrong.append(f"RECOVERED WRONG {row['file']}: ipdtool {got}, pdfinfo and mutool {other}")
    agree = len(readable) - len(mismatches)
    print(f"pages: {agree} of {len(readable)} files qpdf reads give qpdf's page count")
    print(f"pages: {len(opened_rows)} of {len(unreadable)} files qpdf cannot read open with pages "
          f"({len(opened_rows) - len(wrong)} agree with pdfinfo and mutool or with no agreed count)")
    for w in wrong:
        print(w)
    unexpected = len(wrong)
    for name, want, status, got, err in mismatches:
        if name in KNOWN:
            print(f"known {name}: qpdf {want}, ipdtool {got}: {KNOWN[name]}")
        else:
            unexpected += 1
            print(f"MISMATCH {name}: qpdf {want}, ipdtool status {status} pages {got}: {err}")
    return 1 if unexpected else 0


def stream_objects(path, pw):
    """Object numbers of streams whose filters qpdf decodes, from qpdf's JSON."""
    argv = ["qpdf", "--json=2", "--json-key=qpdf"]
    if pw:
        argv.append(f"--password={pw}")
    status, out, _ = run(argv + [path], timeout=60)
    if status not in (0, 3) or not out:
        return []
    try:
        data = json.loads(out)
    except ValueError:
        return []
    objs = []
    for key, value in data.get("qpdf", [{}, {}])[1].items():
        m = re.fullmatch(r"obj:(\d+) (\d+) R", key)
        if not m or not isinstance(value, dict) or "stream" not in value:
            continue
        d = value["stream"].get("dict", {})
        f = d.get("/Filter")
        names = f if isinstance(f, list) else ([f] if f else [])
        if d.get("/Type") == "/XRef" or not all(isinstance(n, str) and n in GENERAL_FILTERS for n in names):
            continue
        parms = d.get("/DecodeParms")
        predictor = any(isinstance(p, dict) and p.get("/Predictor", 1) > 1
                        for p in (parms if isinstance(parms, list) else [parms]))
        objs.append((int(m.group(1)), tuple(names) + (("predictor",) if predictor else ())))
    return objs


def pick(objs, limit):
    """Up to limit streams, one of each filter combination first."""
    chosen, seen = [], set()
    for num, kind in objs:
        if kind and kind not in seen:
            seen.add(kind)
            chosen.append(num)
    for num, kind in objs:
        if len(chosen) >= limit:
            break
        if num not in chosen:
            chosen.append(num)
    return chosen[:limit]


def mode_streams(args):
    rows = [r for r in manifest(args.corpus) if r["qpdf_check"] == "ok" and r["password"] != "?"]
    # A sample: every encrypted file, every eighth of the others, and the first three files
    # that name each of the less common filters or a predictor; in each file one stream of
    # every filter combination (predictors counted), then others up to four.
    rare = {name: 0 for name in (b"/LZWDecode", b"/ASCII85Decode", b"/ASCIIHexDecode", b"/RunLengthDecode",
                                 b"/Predictor")}
    chosen = []
    for i, row in enumerate(rows):
        data = open(os.path.join(args.corpus, row["file"]), "rb").read()
        hits = [n for n in rare if rare[n] < 3 and n in data]
        for n in hits:
            rare[n] += 1
        if row["encrypted"] == "yes" or i % 8 == 0 or hits:
            chosen.append(row)

    def listing(row):
        pw = row["password"] if row["password"] not in ("-", "?") else None
        return row, pw, stream_objects(os.path.join(args.corpus, row["file"]), pw)

    with pool(args.jobs) as ex:
        sample = list(ex.map(listing, chosen))
    jobs = []
    jobs_kinds = []
    for row, pw, objs in sample:
        path = os.path.join(args.corpus, row["file"])
        kind_of = dict(objs)
        nums = pick(objs, 4)
        if nums:
            jobs.append((row, path, pw, nums))
        jobs_kinds.extend((row, path, pw, n, k) for n in nums for k in kind_of.get(n, ()))
    diffs = []

    def ours(row, path, nums):
        """{num: (status, data)} for the streams, from one ipdtool run (objects framed)."""
        status, out, err = run([args.tool, "stream", *password_args(row), path, *map(str, nums)],
                               timeout=TIMEOUT * len(nums))
        found, at = {}, 0
        while sound(status, err) and len(nums) > 1:
            m = re.compile(rb"object: (\d+) length: (\d+)\n").match(out, at)
            if not m:
                break
            start = m.end()
            stop = start + int(m.group(2))
            t = re.compile(rb"\nstatus: (\d+)\n").match(out, stop)
            if not t:
                break
            found[int(m.group(1))] = (int(t.group(1)), out[start:stop], "")
            at = t.end()
        if len(found) == len(nums):
            return found
        return {n: run([args.tool, "stream", *password_args(row), path, str(n)]) for n in nums}

    def one(job):
        row, path, pw, nums = job
        mine = ours(row, path, nums)
        outcome = []
        for num in nums:
            qargv = ["qpdf", f"--show-object={num}", "--filtered-stream-data"]
            if pw:
                qargv.append(f"--password={pw}")
            qs, qout, _ = run(qargv + [path])
            if qs not in (0, 3):
                continue  # qpdf cannot decode it either
            ts, tout, terr = mine[num]
            # Status 3 (data cut short) still counts when the bytes agree: an empty Flate
            # stream (empty-stream-compressed.pdf) gives no data in both, only ipdtool calls it cut.
            if not sound(ts, terr) or ts not in (0, 3) or tout != qout:
                outcome.append((row["file"], num, ts, len(qout), len(tout), terr.strip()[-300:]))
            else:
                outcome.append("same")
        return outcome

    compared = 0
    with pool(args.jobs) as ex:
        for outcome in ex.map(one, jobs):
            for r in outcome:
                if r == "same":
                    compared += 1
                else:
                    diffs.append(r)
    kinds = sorted({k for _, _, _, _, k in jobs_kinds})
    print(f"streams: {compared} identical of {compared + len(diffs)} compared in {len(sample)} files")
    print(f"streams: filters and predictors covered: {' '.join(kinds)}")
    unexpected = 0
    for name, num, status, qlen, tlen, err in diffs:
        if name in KNOWN:
            print(f"known {name} object {num}: {KNOWN[name]}")
        else:
            unexpected += 1
            print(f"DIFF {name} object {num}: ipdtool status {status}, qpdf {qlen} bytes, ipdtool {tlen}: {err}")
    return 1 if unexpected or compared == 0 else 0


def mode_encryption(args):
    rows = manifest(args.corpus)
    failures = []
    enc = [r for r in rows if r["encrypted"] == "yes" and r["password"] != "?"
           and r["qpdf_check"] in ("ok", "warnings")]
    def one(row):
        found = []
        path = os.path.join(args.corpus, row["file"])
        status, pages, err = info(args.tool, path, password_args(row))
        if status != 0 or str(pages) != row["pages"]:
            found.append(f"{row['file']} with its password: status {status}, pages {pages}: {err.strip()}")
        # A file whose streams and strings all use the Identity filter (only embedded files
        # are encrypted) opens without a password, as the security handler specifies.
        data = open(path, "rb").read()
        identity = re.search(rb"/StmF\s*/Identity", data) and re.search(rb"/StrF\s*/Identity", data)
        if row["password"] != "-" and not identity:
            status, _, err = info(args.tool, path, ["--password", "not-the-password"])
            if status != 2 or "password" not in err:
                found.append(f"{row['file']} with a wrong password: status {status}: {err.strip()}")
        return found

    with pool(args.jobs) as ex:
        for found in ex.map(one, enc):
            failures.extend(found)
    # Files encrypted here by qpdf, from a small corpus file.
    source = os.path.join(args.corpus, "samples", "004-pdflatex-4-pages_pdflatex-4-pages.pdf")
    _, want, _ = info(args.tool, source)
    kinds = [("40", ["40", "--"], ["--allow-weak-crypto"]),
             ("128-rc4", ["128", "--use-aes=n", "--"], ["--allow-weak-crypto"]),
             ("128-aes", ["128", "--use-aes=y", "--"], []),
             ("256", ["256", "--"], []),
             ("256-R5", ["256", "--force-R5", "--"], ["--allow-weak-crypto"])]
    with tempfile.TemporaryDirectory() as tmp:
        for name, spec, pre in kinds:
            out = os.path.join(tmp, f"enc-{name}.pdf")
            status, _, err = run(["qpdf", *pre, "--encrypt", "üser-pw", "owner-pw", *spec, source, out])
            if status not in (0, 3):
                failures.append(f"qpdf could not make {name}: {err.strip()}")
                continue
            for pw in ("üser-pw", "owner-pw"):
                status, pages, err = info(args.tool, out, ["--password", pw])
                if status != 0 or pages != want:
                    failures.append(f"{name} with {pw}: status {status}, pages {pages}: {err.strip()}")
            status, _, err = info(args.tool, out, ["--password", "wrong"])
            if status != 2 or "password" not in err:
                failures.append(f"{name} with a wrong password: status {status}: {err.strip()}")
            status, _, err = run([args.tool, "check", "--password", "üser-pw", out])
            if status != 0:
                failures.append(f"{name} check: status {status}: {err.strip()}")
    print(f"encryption: {len(enc)} corpus files and 5 files made by qpdf checked")
    unexpected = 0
    for f in failures:
        name = f.split(" ")[0]
        if name in KNOWN:
            print(f"known {f.splitlines()[0][:120]}: {KNOWN[name]}")
        else:
            unexpected += 1
            print("FAIL", f)
    return 1 if unexpected else 0


def damage_variants(data):
    """(name, damaged bytes) for one good file."""
    out = []
    m = list(re.finditer(rb"startxref\s+(\d+)", data))
    if m:
        last = m[-1]
        out.append(("bad-startxref", data[:last.start(1)] + b"999999999" + data[last.end(1):]))
        out.append(("startxref-off-by-7", data[:last.start(1)] + str(int(last.group(1)) + 7).encode() +
                    data[last.end(1):]))
    header = data.find(b"%PDF-")
    eol = data.find(b"\n", header)
    if eol > 0:
        out.append(("shifted-offsets", data[:eol + 1] + b"% inserted junk shifts every offset\n" + data[eol + 1:]))
    x = data.rfind(b"\nxref")
    t = data.rfind(b"trailer")
    if 0 < x < t:
        cut = x + (t - x) // 2
        out.append(("truncated-table", data[:cut] + b"\n" + data[t:]))
    if t > 0:
        end = data.find(b">>", t)
        if end > 0:
            out.append(("missing-trailer", data[:t] + data[end + 2:]))
    out.append(("truncated-90", data[:len(data) * 9 // 10]))
    out.append(("truncated-50", data[:len(data) // 2]))
    return out


def mode_damaged(args):
    rows = manifest(args.corpus)
    good = [r for r in rows if r["qpdf_check"] == "ok" and r["encrypted"] == "no" and r["file"].startswith("samples/")]
    good += [r for r in rows if r["file"] in ("qpdf/xref-with-short-size.pdf", "qpdf/minimal.pdf",
                                              "qpdf/obj0.pdf", "qpdf/linearized-and-modified.pdf")
             and r["qpdf_check"] == "ok"]
    failures = []
    recovered = failed_clearly = 0
    with tempfile.TemporaryDirectory() as tmp:
        cases = []
        for row in good:
            data = open(os.path.join(args.corpus, row["file"]), "rb").read()
            for name, damaged in damage_variants(data):
                path = os.path.join(tmp, f"{len(cases)}-{name}.pdf")
                with open(path, "wb") as f:
                    f.write(damaged)
                cases.append((row, name, path))

        results = batched(args, "info", [(path, []) for _, _, path in cases])
        partial = 0
        for row, name, path in cases:
            status, out, err = results[path]
            pages, want = pages_of(out), int(row["pages"])
            label = f"{row['file']} {name}"
            if not sound(status, err):
                failures.append(f"{label}: status {status}: {err[-1500:]}")
            elif status == 0 and pages == want:
                recovered += 1
            elif status == 2 and len(err.strip().splitlines()) == 1:
                failed_clearly += 1
                print(f"failed clearly: {label}: {err.strip()}")
            elif status == 0 and name.startswith("truncated") and pages is not None and 0 <= pages < want:
                # The end of the file took page objects with it: the pages that are left.
                partial += 1
                print(f"partly recovered: {label}: {pages} of {want} pages")
            else:
                failures.append(f"{label}: status {status}, pages {pages} (want {want}): {err.strip()}")
    print(f"damaged: {len(cases)} damaged files: {recovered} recovered, {partial} truncated ones partly, "
          f"{failed_clearly} failed with one clear error")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["check", "pages", "streams", "encryption", "damaged"])
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--jobs", type=int, default=max(2, os.cpu_count() or 2))
    ap.add_argument("--sample", type=int, default=1, metavar="N",
                    help="check and pages: every Nth file and the known departures (default: all)")
    args = ap.parse_args()
    global SAMPLE
    SAMPLE = max(1, args.sample)
    if not os.path.isfile(os.path.join(args.corpus, "manifest.tsv")):
        print(f"no corpus at {args.corpus}")
        return 1
    if args.mode in ("pages", "streams", "encryption") and not shutil.which("qpdf"):
        print("qpdf is not installed")
        return 1
    return {"check": mode_check, "pages": mode_pages, "streams": mode_streams,
            "encryption": mode_encryption, "damaged": mode_damaged}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
