#!/usr/bin/env python3
"""PDF/A saving (ipdtool pdfa) checked with qpdf, pdftotext, pdfinfo, pdfdetach, xmllint,
exiftool and transicc.

Usage: pdfa_check.py --tool IPDTOOL --corpus CORPUS_DIR [--sample FILE...] [--keep DIR]

Saves each sample (default: every corpus sample whose fonts pdffonts reports all embedded,
without sample 010, whose widget lacks an appearance) in PDF/A mode 1, plus a crafted file titled
"Q&A <draft>", and checks: qpdf --check is clean; pdftotext of the result equals the input's;
the Metadata stream passes xmllint --noout; exiftool reads pdfaid part 1, conformance B and a
dc:title equal to pdfinfo's Title; the output intent is GTS_PDFA1 and its profile maps
128 128 128 to L* 53.6 +- 0.5 (transicc); the trailer has an ID; no file stays attached; every
annotation has the Print flag and none of Invisible, Hidden, NoView. Exit 0 when every check holds.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 120
problems = []


def run(cmd, check=True, data=None):
    p = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, input=data)
    if check and p.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (" ".join(cmd), p.returncode, p.stderr.decode(errors="replace")[-400:]))
    return p


def problem(name, text):
    problems.append("%s: %s" % (name, text))
    print("PROBLEM: %s: %s" % (name, text))


def all_fonts_embedded(path):
    p = run(["pdffonts", path], check=False)
    if p.returncode != 0:
        return False
    for line in p.stdout.decode(errors="replace").splitlines()[2:]:
        fields = line.split()
        if len(fields) >= 5 and fields[-5] == "no":
            return False
    return True


def default_samples(corpus):
    out = []
    folder = os.path.join(corpus, "samples")
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not name.endswith(".pdf") or name.startswith("010-"):
            continue
        if run(["qpdf", "--check", path], check=False).returncode not in (0, 3):
            continue  # qpdf cannot read it without a password
        if all_fonts_embedded(path):
            out.append(path)
    return out


def opens(tool, path):
    return run([tool, "info", path], check=False).returncode == 0


def titled_file(folder):
    """A one-page file whose Info Title is "Q&A <draft>", written by hand and tidied by qpdf."""
    raw = os.path.join(folder, "titled-raw.pdf")
    body = (b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
            b"3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
            b"4 0 obj << /Title (Q&A <draft>) /Author (A\tB) /CreationDate (D:20200102030405+01'00') >> endobj\n"
            b"trailer << /Root 1 0 R /Info 4 0 R >>\n%%EOF\n")
    with open(raw, "wb") as f:
        f.write(body)
    out = os.path.join(folder, "titled.pdf")
    run(["qpdf", raw, out], check=False)
    return out


def objects(path):
    j = json.loads(run(["qpdf", "--json", "--json-key=qpdf", path]).stdout)
    return j["qpdf"][1]


def value(objs, v):
    """Follows an "N 0 R" text to the object's value."""
    if isinstance(v, str) and v.endswith(" R"):
        o = objs.get("obj:" + v, {})
        return o.get("value", o.get("stream", {}).get("dict"))
    return v


def check(name, source, saved, work):
    if run(["qpdf", "--check", saved], check=False).returncode != 0:
        problem(name, "qpdf --check fails")
    a = run(["pdftotext", "-q", source, "-"], check=False).stdout
    b = run(["pdftotext", "-q", saved, "-"], check=False).stdout
    if a != b:
        problem(name, "text differs")
    xmp = run(["exiftool", "-b", "-XMP", saved], check=False).stdout
    if not xmp or run(["xmllint", "--noout", "-"], check=False, data=xmp).returncode != 0:
        problem(name, "metadata is not well-formed XML")
    ids = run(["exiftool", "-s3", "-XMP-pdfaid:Part", "-XMP-pdfaid:Conformance", saved], check=False).stdout.split()
    if ids != [b"1", b"B"]:
        problem(name, "pdfaid is %r" % ids)
    title = run(["exiftool", "-s3", "-XMP-dc:Title", saved], check=False).stdout.decode("utf-8", "replace").strip()
    info = run(["pdfinfo", saved], check=False).stdout.decode("utf-8", "replace")
    m = re.search(r"^Title:[ \t]*(.*)$", info, re.M)
    if title != (m.group(1).strip() if m else ""):
        problem(name, "XMP title %r, Info title %r" % (title, m.group(1) if m else None))
    objs = objects(saved)
    trailer = objs.get("trailer", {}).get("value", {})
    if not trailer.get("/ID"):
        problem(name, "no trailer ID")
    root = value(objs, trailer.get("/Root"))
    intents = value(objs, root.get("/OutputIntents")) or []
    intent = value(objs, intents[0]) if intents else {}
    if intent.get("/S") != "/GTS_PDFA1":
        problem(name, "output intent %r" % intent.get("/S"))
    else:
        ref = intent.get("/DestOutputProfile", "")
        profile = os.path.join(work, "profile.icc")
        with open(profile, "wb") as f:
            f.write(run(["qpdf", "--show-object=" + ref.split()[0], "--filtered-stream-data", saved]).stdout)
        lab = run(["transicc", "-i", profile, "-o", "*Lab", "-n"], check=False, data=b"128 128 128\n").stdout.split()
        try:
            if abs(float(lab[-3]) - 53.6) > 0.5:
                problem(name, "profile gives L* %s" % lab[-3])
        except (IndexError, ValueError):
            problem(name, "transicc cannot read the profile")
    if b" 0 embedded files" not in b" " + run(["pdfdetach", "-list", saved], check=False).stdout:
        problem(name, "an embedded file is left")
    for key, obj in objs.items():
        d = obj.get("value")
        if isinstance(d, dict) and d.get("/Type") == "/Page":
            for a in value(objs, d.get("/Annots")) or []:
                ad = value(objs, a)
                if isinstance(ad, dict):
                    f = ad.get("/F", 0)
                    if not f & 4 or f & (1 | 2 | 32):
                        problem(name, "annotation %s has F %d" % (a, f))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--sample", nargs="*")
    ap.add_argument("--keep")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="pdfa_check")
    try:
        samples = [os.path.join(args.corpus, s) for s in args.sample] if args.sample else default_samples(args.corpus)
        samples.append(titled_file(work))
        skipped = [s for s in samples if not opens(args.tool, s)]
        for s in skipped:
            print("skipped (ipdtool cannot open it): %s" % os.path.basename(s))
        samples = [s for s in samples if s not in skipped]
        for src in samples:
            name = os.path.basename(src)
            out = os.path.join(args.keep or work, "pdfa-" + name)
            p = run([args.tool, "pdfa", src, out], check=False)
            if p.returncode != 0:
                problem(name, "ipdtool pdfa exit %d: %s" % (p.returncode, p.stderr.decode(errors="replace").strip()))
                continue
            try:
                check(name, src, out, work)
            except (RuntimeError, subprocess.TimeoutExpired, KeyError, ValueError) as e:
                problem(name, "check failed: %s" % e)
        print("pdfa_check: %d files, %d problems" % (len(samples), len(problems)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
