#!/usr/bin/env python3
"""Embedding check: DejaVuSans.ttf and face 1 of wqy-microhei.ttc are embedded as Type 0
(Identity-H) fonts and NimbusSans-Regular.otf is kept simple, each showing a text on a page;
the saved file must pass `qpdf --check`; `pdffonts` must list two CID TrueType fonts and one
Type 1C font, all embedded, the CID ones with ToUnicode; `pdftotext` must give the texts back;
and fontTools must decompile the collection face's embedded FontFile2.
Usage: embed.py --tool IPDTOOL   (exit 1 on any failure)"""
import argparse, os, re, subprocess, sys, tempfile

FONTS = [("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", [], "Hello Ωμέγα"),
         ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc:1", [], "漢字"),
         ("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", ["--simple"], "Hello")]

PAGE = b"""%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >> endobj
4 0 obj << /Length 0 >> stream

endstream endobj
"""

def pdf():
    body = PAGE
    offsets, out = [], b""
    for m in re.finditer(rb"(\d+) 0 obj", body):
        offsets.append(m.start())
    xref = len(body)
    out = body + b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return out + b"trailer << /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    a = ap.parse_args()
    fails = []
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, "in.pdf"), os.path.join(d, "out.pdf")
        open(src, "wb").write(pdf())
        args = [a.tool, "embedfont", src, out]
        for path, extra, text in FONTS:
            args += ["--font", path] + extra + ["--text", text]
        r = subprocess.run(args, capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            print("embedfont failed: " + r.stderr.strip())
            return 1
        q = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True, timeout=120)
        if q.returncode != 0:
            fails.append("qpdf --check: " + (q.stdout + q.stderr).strip()[-400:])
        rows = subprocess.run(["pdffonts", out], capture_output=True, text=True, timeout=60).stdout.splitlines()[2:]
        kinds = sorted(("CID TrueType" if "CID TrueType" in r else "Type 1C" if "Type 1C" in r else r) for r in rows)
        if kinds != ["CID TrueType", "CID TrueType", "Type 1C"]:
            fails.append("pdffonts types: %s" % rows)
        for r in rows:
            t = r.split()
            emb, uni = t[-5], t[-3]
            if emb != "yes" or ("CID" in r and uni != "yes"):
                fails.append("pdffonts row: " + r)
        text = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True, timeout=60).stdout
        for _, _, want in FONTS:
            if want not in text:
                fails.append("pdftotext lacks %r in %r" % (want, text))
        # The collection face's program, decompiled.
        ex = os.path.join(d, "x")
        os.mkdir(ex)
        subprocess.run(["mutool", "extract", out], cwd=ex, capture_output=True, timeout=60)
        ttfs = [f for f in os.listdir(ex) if f.endswith(".ttf")]
        decompiled = 0
        for f in ttfs:
            t = subprocess.run(["/usr/bin/python3", "-m", "fontTools.ttx", "-q", "-o", os.path.join(d, f + ".ttx"),
                                os.path.join(ex, f)], capture_output=True, text=True, timeout=600)
            if t.returncode != 0:
                fails.append("ttx %s: %s" % (f, t.stderr.strip()[-300:]))
            else:
                decompiled += 1
        if decompiled != 2:
            fails.append("FontFile2 programs decompiled: %d of %d" % (decompiled, len(ttfs)))
        print("embedded fonts %d (%s); qpdf %s; texts %s; FontFile2 decompiled %d"
              % (len(rows), ", ".join(kinds), "ok" if q.returncode == 0 else "FAILED",
                 "ok" if all(w in text for _, _, w in FONTS) else "MISSING", decompiled))
    for f in fails:
        print("  " + f)
    return 1 if fails else 0

if __name__ == "__main__":
    sys.exit(main())
