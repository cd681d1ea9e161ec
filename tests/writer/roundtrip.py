#!/usr/bin/env python3
"""Round trip over the corpus: every file that opens is saved unedited by `ipdtool rewrite`;
the output must pass `qpdf --check` without errors, keep its page count, and render page 1
and the last page pixel for pixel as the original does (pdftoppm, 72 dpi).

usage: roundtrip.py IPDTOOL CORPUS SHARD SHARDS [REPORT] [--sample]
Files are dealt to shards by their position in the manifest, so several runs share the
corpus. With --sample only a fixed, varied part of the corpus is taken: every file of
samples/ (documents made by real producers) and every tenth other file in manifest order.
Exits 1 when any file fails; prints one line per file that did not pass. roundtrip_all.py
runs the whole corpus."""
import os
import re
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wtools  # noqa: E402

# Files rewritten by one ipdtool run.
BATCH = 16
# With --sample: every SAMPLE_STEP-th file outside samples/.
SAMPLE_STEP = 10

# Files whose output cannot match the original for a reason outside the writer; each with why.
KNOWN = {
    "qpdf/incremental-3.pdf": "the page's Contents names an object the last update deleted; the "
                              "renderer rebuilds the original's table and draws the deleted object, "
                              "while the rewrite (like qpdf) keeps it deleted and the page blank",
}


def float32_text(text):
    """The number as the engine keeps it (a 32-bit float) and writes it: three decimals, or
    more until the text reads back as the same float."""
    value = struct.unpack("f", struct.pack("f", float(text)))[0]
    for decimals in range(3, 31):
        out = "%.*f" % (decimals, value)
        if "." in out:
            out = out.rstrip("0").rstrip(".")
        if out in ("-0", ""):
            out = "0"
        if struct.unpack("f", struct.pack("f", float(out)))[0] == value:
            return out
    return text


REAL = re.compile(rb"(?<![\w.#/])[-+]?(?:\d+\.\d*|\.\d+)(?![\w.])")


def float_rounded_copy(src, work, pw, rounding=True):
    """A copy of the original whose real numbers outside stream data are rounded to 32-bit
    floats as the engine keeps them (or, without rounding, the same copy unrounded, as a
    control); None when qpdf cannot make it."""
    qdf = os.path.join(work, "orig.qdf")
    rc, _, _ = wtools.run(["qpdf", "--qdf", "--object-streams=disable", "--stream-data=preserve",
                           "--decrypt"] + wtools.password_args("qpdf", pw) + [src, qdf])
    if rc not in (0, 3):
        return None
    with open(qdf, "rb") as f:
        data = f.read()

    def fix(match):
        return float32_text(match.group(0).decode()).encode() if rounding else match.group(0)

    out = []
    pos = 0
    for m in re.finditer(rb"stream\r?\n.*?endstream", data, re.S):
        out.append(REAL.sub(lambda r: fix(r), data[pos:m.start()]))
        out.append(data[m.start():m.end()])
        pos = m.end()
    out.append(REAL.sub(lambda r: fix(r), data[pos:]))
    rounded = os.path.join(work, "rounded.qdf" if rounding else "control.qdf")
    with open(rounded, "wb") as f:
        f.write(b"".join(out))
    fixed = os.path.join(work, "rounded.pdf" if rounding else "control.pdf")
    rc, outb, _ = wtools.run(["fix-qdf", rounded])
    if rc != 0:
        return None
    with open(fixed, "wb") as f:
        f.write(outb)
    return fixed


def sample_pages(count):
    """Page 1 and, as the sample of the others, the last page."""
    return sorted(p for p in {1, count} if p >= 1)


def rewrite_batch(tool, corpus, rows, work):
    """Rewrites the files of rows (one password) in one ipdtool run: {file: (status, message,
    output path)}. Files the batch did not finish (a crash or the time bound) are run alone."""
    results = {}
    pw = rows[0]["password"]
    argv = [tool, "rewrite"] + wtools.password_args("ipdtool", pw)
    for i, row in enumerate(rows):
        argv += [os.path.join(corpus, row["file"]), os.path.join(work, "out%d.pdf" % i)]
    rc, _, err = wtools.run(argv, timeout=60 * len(rows))
    text = err.decode("utf-8", "replace")
    if len(rows) == 1:
        # A crash (negative code) or the time bound (-999) is reported as the file's failure.
        results[rows[0]["file"]] = (rc, text.strip(), os.path.join(work, "out0.pdf"))
        return results
    current, lines = None, []
    for line in text.splitlines():
        if line.startswith("file: "):
            current, lines = line[6:], []
        elif line.startswith("status: ") and current is not None:
            rel = os.path.relpath(current, corpus)
            index = next(i for i, r in enumerate(rows) if r["file"] == rel)
            results[rel] = (int(line[8:]), "\n".join(lines).strip(), os.path.join(work, "out%d.pdf" % index))
            current = None
        else:
            lines.append(line)
    for row in rows:
        if row["file"] not in results:
            results.update(rewrite_batch(tool, corpus, [row], work))
    return results


def check_file(corpus, row, work, rewritten):
    src = os.path.join(corpus, row["file"])
    pw = row["password"]
    rc, message, out = rewritten
    if rc == 2 and "cannot save" not in message:
        return "not-opened", message[:200]
    if rc != 0:
        return "FAIL", "rewrite exit %d: %s" % (rc, message[:300])
    crc, text = wtools.qpdf_check(out, pw if wtools.has_password(pw) else None)
    if crc not in (0, 3):
        if row["qpdf_check"] in ("errors", "rc139"):
            # qpdf finds errors in the original too (broken stream data is copied as it is).
            return "same-as-input", "qpdf --check %d on input and output" % crc
        if row["qpdf_check"] == "warnings":
            return "damaged-input", "qpdf --check %d on the output of a damaged input: %s" % (
                crc, " | ".join(text.splitlines()[-2:]))
        return "FAIL", "qpdf --check %d: %s" % (crc, " | ".join(text.splitlines()[-3:]))
    after = wtools.pdfinfo_pages(out, pw)
    listed = int(row["pages"]) if row["pages"].isdigit() else None
    # The manifest holds qpdf's count of the original; poppler's own count of the original is
    # asked only when the two may differ.
    before = listed if after is not None and after == listed else wtools.pdfinfo_pages(src, pw)
    if before is None:
        # poppler cannot count the pages of the original (no pages, or damage it does not
        # survive): qpdf's count of the output against the manifest's count of the input.
        after = wtools.qpdf_pages(out, pw)
        if after is None:
            return "FAIL", "qpdf cannot count the pages of the output"
        if listed is not None and listed != after:
            return "FAIL", "pages %d -> %d (qpdf)" % (listed, after)
        return "ok", "qpdf %d, %d pages (qpdf count)" % (crc, after)
    if after is None:
        return "FAIL", "pdfinfo cannot read the output"
    if before != after:
        return "FAIL", "pages %d -> %d" % (before, after)
    for page in sample_pages(after):
        a = wtools.render_page(src, page, os.path.join(work, "a"), pw)
        if a is None:
            continue
        b = wtools.render_page(out, page, os.path.join(work, "b"), pw)
        if b is None:
            return "FAIL", "page %d does not render" % page
        if a != b:
            if row["qpdf_check"] != "ok":
                # A damaged original: poppler's repair of it and our reading of it differ.
                return "damaged-input", "page %d renders differently from poppler's repair" % page
            control = float_rounded_copy(src, work, pw, rounding=False)
            rounded = float_rounded_copy(src, work, pw)
            c = wtools.render_page(rounded, page, os.path.join(work, "c")) if rounded else None
            d = wtools.render_page(control, page, os.path.join(work, "d")) if control else None
            if c is not None and c == b and d == a:
                # The engine keeps real numbers as 32-bit floats: the original with its reals
                # rounded the same way renders exactly as the output.
                return "float-precision", "page %d differs only by reals kept as 32-bit floats" % page
            return "FAIL", "page %d renders differently" % page
    return "ok", "qpdf %d, %d pages" % (crc, after)


def sample(rows):
    """The fixed sample: every file of samples/, every SAMPLE_STEP-th other file."""
    others = [r for r in rows if not r["file"].startswith("samples/")]
    chosen = {r["file"] for r in others[::SAMPLE_STEP]}
    return [r for r in rows if r["file"].startswith("samples/") or r["file"] in chosen]


def main():
    args = [a for a in sys.argv[1:] if a != "--sample"]
    tool, corpus, shard, shards = args[0], args[1], int(args[2]), int(args[3])
    report = args[4] if len(args) > 4 else None
    work = tempfile.mkdtemp(prefix="roundtrip")
    rows = wtools.manifest(corpus)
    if "--sample" in sys.argv:
        rows = sample(rows)
    rows = [r for i, r in enumerate(rows) if i % shards == shard]
    failures = 0
    lines = []
    try:
        todo = [r for r in rows if r["password"] != "?"]
        for r in rows:
            if r["password"] == "?":
                lines.append("%s\tskipped\tpassword unknown" % r["file"])
        # Files are rewritten in batches of one password each (one process start per batch).
        batches = []
        for pw in sorted({r["password"] for r in todo}):
            same = [r for r in todo if r["password"] == pw]
            batches += [same[i:i + BATCH] for i in range(0, len(same), BATCH)]
        for batch in batches:
            batch_dir = tempfile.mkdtemp(dir=work)
            results = rewrite_batch(tool, corpus, batch, batch_dir)
            for row in batch:
                status, why = check_file(corpus, row, batch_dir, results[row["file"]])
                if status == "FAIL" and row["file"] in KNOWN:
                    status, why = "known", KNOWN[row["file"]] + " (" + why + ")"
                lines.append("%s\t%s\t%s" % (row["file"], status, why))
                if status == "FAIL":
                    failures += 1
                    print("FAIL %s: %s" % (row["file"], why))
            shutil.rmtree(batch_dir, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if report:
        with open(report, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
    counts = {}
    for line in lines:
        counts[line.split("\t")[1]] = counts.get(line.split("\t")[1], 0) + 1
    print("shard %d/%d: %s" % (shard, shards, ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
