#!/usr/bin/env python3
"""Fills the form fields of files (ipdtool fields, then ipdtool fill) and checks the result
with qpdf and pdftk: text fields get 'Ä(1) \\ & < "', check boxes their on state, each radio
group the on state of its first button, list and combo boxes their last option; the saved
file passes qpdf --check and `pdftk OUT dump_data_fields_utf8` shows every value written
(fields matched by the last part of pdftk's dotted name); `ipdtool fdf` of the filled file
gives an FDF with which `pdftk IN fill_form` sets the same values, and `ipdtool fill --fdf`
with it the same dump as pdftk's; xmllint passes the XFDF. Also reports how many of the ASCII
values pdftotext finds on the pages (appearances are not rebuilt by fill).

Usage: forms_check.py --tool IPDTOOL --corpus DIR [--files A,B,...]
Without --files: samples 010 and 012, qpdf/field-types.pdf and qpdf/form-*.pdf. Exit 1 when a
file fails a check.
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile

TEXT = 'Ä(1) \\ & < "'


def run(cmd, timeout=120):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def pdftk_fields(path):
    r = run(["pdftk", path, "dump_data_fields_utf8"])
    if not r or r.returncode != 0:
        return None
    fields, cur = [], None
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        if line == "---":
            cur = {"options": []}
            fields.append(cur)
            continue
        if cur is None or ": " not in line:
            continue
        key, value = line.split(": ", 1)
        if key == "FieldStateOption":
            cur["options"].append(value)
        else:
            cur[key] = value
    return fields


def check(tool, path, work):
    rows = run([tool, "fields", path])
    if not rows or rows.returncode != 0:
        return "fields failed: %s" % (rows.stderr.decode().strip() if rows else "time-out"), None
    before = pdftk_fields(path)
    if before is None:
        return None, "pdftk cannot read the input"
    options = {}
    for f in before:
        name = f.get("FieldName", "").split(".")[-1]
        options.setdefault(name, f["options"])
    wanted = {}
    for line in rows.stdout.decode("utf-8").splitlines():
        page, name, kind, flags, value, rect = line.split("\t")
        if name in wanted or not name or "\\" in name:
            continue
        opts = options.get(name, [])
        if kind == "text":
            wanted[name] = TEXT
        elif kind in ("check", "radio"):
            on = [o for o in opts if o != "Off"]
            if on:
                wanted[name] = on[0]
        elif kind in ("combo", "list") and opts:
            wanted[name] = opts[-1]
    if not wanted:
        return None, "no fillable field"
    out = os.path.join(work, "out.pdf")
    r = run([tool, "fill", path, out] + ["%s=%s" % kv for kv in wanted.items()])
    if not r or r.returncode not in (0, 3):
        return "fill failed: %s" % (r.stderr.decode().strip() if r else "time-out"), None
    q = run(["qpdf", "--check", out])
    if not q or q.returncode == 2:
        return "qpdf --check fails", None
    after = pdftk_fields(out)
    if after is None:
        return "pdftk cannot read the output", None
    shown = {}
    for f in after:
        shown.setdefault(f.get("FieldName", "").split(".")[-1], f.get("FieldValue", ""))
    bad = [n for n, v in wanted.items() if shown.get(n) != v]
    if bad:
        return "pdftk shows other values for %s" % ", ".join(bad[:5]), None
    # The filled values as FDF and XFDF (ipdtool fdf): pdftk fills the original from the FDF to
    # the same values; xmllint passes the XFDF.
    fdf = os.path.join(work, "out.fdf")
    xfdf = os.path.join(work, "out.xfdf")
    r = run([tool, "fdf", out, fdf])
    r2 = run([tool, "fdf", "--format", "xfdf", out, xfdf])
    if not r or r.returncode or not r2 or r2.returncode:
        return "fdf failed", None
    if run(["xmllint", "--noout", xfdf]).returncode:
        return "xmllint rejects the XFDF", None
    refilled = os.path.join(work, "refilled.pdf")
    r = run(["pdftk", path, "fill_form", fdf, "output", refilled])
    if r and b"not an acroform" in r.stderr:
        # pdftk does not take the input's form (a damaged AcroForm): nothing to compare.
        return None, "%d values; pdftk does not fill this input" % len(wanted)
    again = pdftk_fields(refilled) if r and r.returncode == 0 else None
    if again is None:
        return "pdftk fill_form with the FDF failed: %s" % (r.stderr.decode().strip()[:200] if r else "time-out"), None
    refill = {}
    for f in again:
        refill.setdefault(f.get("FieldName", "").split(".")[-1], f.get("FieldValue", ""))
    bad = [n for n, v in wanted.items() if refill.get(n) != v]
    if bad:
        return "pdftk fill_form from the FDF gives other values for %s" % ", ".join(bad[:5]), None
    # ipdtool fill --fdf with the same FDF: pdftk's dump shows the same values.
    ours = os.path.join(work, "ours.pdf")
    r = run([tool, "fill", path, ours, "--fdf", fdf])
    mine = pdftk_fields(ours) if r and r.returncode in (0, 3) else None
    if mine is None:
        return "fill --fdf failed: %s" % (r.stderr.decode().strip()[:200] if r else "time-out"), None
    got = {}
    for f in mine:
        got.setdefault(f.get("FieldName", "").split(".")[-1], f.get("FieldValue", ""))
    bad = [n for n in wanted if got.get(n) != refill.get(n)]
    if bad:
        return "fill --fdf and pdftk fill_form differ for %s" % ", ".join(bad[:5]), None
    text = run(["pdftotext", out, "-"])
    body = text.stdout.decode("utf-8", "replace") if text else ""
    ascii_values = [v for v in wanted.values() if v.isascii() and len(v) > 2]
    found = sum(1 for v in ascii_values if v in body)
    return None, "%d values, pdftotext finds %d of %d ASCII ones" % (len(wanted), found, len(ascii_values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--files")
    a = ap.parse_args()
    if a.files:
        files = [os.path.join(a.corpus, f) for f in a.files.split(",")]
    else:
        files = sorted(glob.glob(os.path.join(a.corpus, "samples", "01[02]-*.pdf")))
        files += [os.path.join(a.corpus, "qpdf", "field-types.pdf")]
        files += sorted(glob.glob(os.path.join(a.corpus, "qpdf", "form-*.pdf")))
    failed = 0
    for path in files:
        with tempfile.TemporaryDirectory() as work:
            error, note = check(a.tool, path, work)
        rel = os.path.relpath(path, a.corpus)
        if error:
            failed += 1
            print("FAIL %s: %s" % (rel, error))
        else:
            print("ok   %s: %s" % (rel, note))
    print("%d files, %d failed" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
