#!/usr/bin/env python3
"""Fills the form fields of files (ipdtool fields, then ipdtool fill) and checks the result
with qpdf and pdftk: text fields get 'Ä(1) \\ & < "', check boxes their on state, each radio
group the on state of its first button, list and combo boxes their last option; the saved
file passes qpdf --check and `pdftk OUT dump_data_fields_utf8` shows every value written
(fields matched by the last part of pdftk's dotted name); `ipdtool fdf` of the filled file
gives an FDF with which `pdftk IN fill_form` sets the same values, and `ipdtool fill --fdf`
with it the same dump as pdftk's; xmllint passes the XFDF. Also reports how many of the ASCII
values pdftotext finds on the pages (appearances are not rebuilt by fill).

Then new fields on a blank page (ipdtool fill --add: every kind, the six check styles, three
radio buttons): qpdf --check passes; pdftk names them Text-1-1, Button-1-1, ... with the flags
of push buttons, combo boxes and radio groups (65536, 131072, 49152); every check box has N and
D appearances with Off and Yes (pikepdf); with every box ticked and a radio button on, ipdtool
render and pdftoppm -r 144 differ in at most 2 % of the pixels (compare -fuzz 25%).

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

try:
    import pikepdf
except ImportError:  # the system's interpreter has the Debian package
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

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


def blank_pdf(path):
    bodies = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"]
    out, offsets = b"%PDF-1.7\n", []
    for i, body in enumerate(bodies):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(bodies) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


STYLES = ["check", "circle", "cross", "diamond", "square", "star"]


def new_fields_check(tool, work):
    blank, new, ticked = (os.path.join(work, n) for n in ("blank.pdf", "new.pdf", "ticked.pdf"))
    blank_pdf(blank)
    args = [tool, "fill", blank, new, "--add", "text", "1", "50,700,250,720", "--add", "push", "1", "300,700,400,720",
            "--add", "combo", "1", "50,650,200,670", "--add", "list", "1", "300,600,400,670",
            "--add", "signature", "1", "50,550,200,590"]
    for i, style in enumerate(STYLES):
        x = 50 + 40 * i
        args += ["--add", "check", "1", "%d,500,%d,520" % (x, x + 20), style]
    for i in range(3):
        x = 50 + 40 * i
        args += ["--add", "radio", "1", "%d,450,%d,470" % (x, x + 20)]
    r = run(args)
    if not r or r.returncode or b"added: 14" not in r.stdout:
        return "fill --add failed: %s" % (r.stderr.decode().strip()[:200] if r else "time-out")
    if run(["qpdf", "--check", new]).returncode:
        return "qpdf --check fails on the new fields"
    fields = pdftk_fields(new) or []
    flags = {f.get("FieldName"): f.get("FieldFlags") for f in fields}
    want = {"Text-1-1": "0", "Button-1-1": "65536", "Combo-1-1": "131072", "List Box-1-1": "0",
            "Signature-1-1": "0", "Group-1-1": "49152"}
    want.update({"Check Box-1-%d" % (i + 1): "0" for i in range(6)})
    bad = [n for n, v in want.items() if flags.get(n) != v]
    if bad:
        return "pdftk shows other names or flags for %s (%s)" % (", ".join(bad[:4]), sorted(flags.items())[:6])
    with pikepdf.open(new) as pdf:
        for a in pdf.pages[0].Annots:
            if a.get("/FT") != "/Btn" or "/Parent" in a or "/Ff" in a:
                continue
            for key in ("/N", "/D"):
                states = a.AP.get(key)
                if states is None or sorted(str(k) for k in states.keys()) != ["/Off", "/Yes"]:
                    return "check box %s: %s is not Off and Yes" % (a.T, key)
    ticks = ["Check Box-1-%d=Yes" % (i + 1) for i in range(6)] + ["Group-1-1=Choice2", "Text-1-1=Hello"]
    r = run([tool, "fill", new, ticked] + ticks)
    if not r or r.returncode:
        return "ticking the new boxes failed"
    ours, theirs = os.path.join(work, "ours.png"), os.path.join(work, "theirs")
    run([tool, "render", "--dpi", "144", ticked, ours])
    run(["pdftoppm", "-r", "144", "-png", "-singlefile", ticked, theirs])
    c = run(["compare", "-metric", "AE", "-fuzz", "25%", ours, theirs + ".png", os.path.join(work, "diff.png")])
    try:
        differ = float(c.stderr.decode().split()[0])
    except (AttributeError, ValueError, IndexError):
        return "compare failed"
    share = differ / (1224 * 1584)
    if share > 0.02:
        return "render and pdftoppm differ in %.2f %% of the pixels" % (100 * share)
    return None, "14 new fields; render and pdftoppm differ in %.2f %% of the pixels" % (100 * share)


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
    with tempfile.TemporaryDirectory() as work:
        result = new_fields_check(a.tool, work)
    if isinstance(result, tuple):
        print("ok   new fields: %s" % result[1])
    else:
        failed += 1
        print("FAIL new fields: %s" % result)
    print("%d files, %d failed" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
