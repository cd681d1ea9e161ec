#!/usr/bin/env python3
"""Optional content kept through ipdtool rewrite --content, against qpdf and poppler.

Usage: layers_check.py --tool IPDTOOL

Each fixture made here has a hidden layer ("Hidden", OFF in the default configuration) and a
shown one, their sections marked with /OC BDC ... EMC in the ways files nest them: page level,
inside a text object, a shown section inside a hidden one, a form drawn inside a hidden
section, a form whose own content is marked, under a tagged section. After the rewrite:
  - the uncompressed output (qpdf --qdf) has as many /OC sections as the input, BDC and EMC
    balanced;
  - pdftotext -raw reads the same text (poppler leaves hidden layers out);
  - pdftoppm -r 36 draws the same pixels (compare -metric AE).
Exit 0 when all hold, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402


def text(s, y):
    return "BT /F1 20 Tf 20 %d Td (%s) Tj ET" % (y, s)


HIDDEN, SHOWN = text("HIDDEN", 150), text("SHOWN", 100)
FORM_MARKED = "/OC /oh BDC BT /F1 20 Tf 10 150 Td (HIDDEN) Tj ET EMC"
# name, page content, the form's content (drawn as /Fm)
CASES = [
    ("page level", "/OC /oh BDC %s EMC /OC /os BDC %s EMC" % (HIDDEN, SHOWN), None),
    ("inside text", "BT /F1 20 Tf 20 150 Td /OC /oh BDC (HIDDEN) Tj EMC 0 -50 Td /OC /os BDC (SHOWN) Tj EMC ET", None),
    ("shown inside hidden", "/OC /oh BDC /OC /os BDC %s EMC EMC %s" % (HIDDEN, SHOWN), None),
    ("hidden inside shown", "/OC /os BDC /OC /oh BDC %s EMC %s EMC" % (HIDDEN, SHOWN), None),
    ("form in a section", "/OC /oh BDC /Fm Do EMC %s" % SHOWN, None),
    ("marked form", "/Fm Do %s" % SHOWN, FORM_MARKED),
    ("tagged", "/P << /MCID 0 >> BDC /OC /oh BDC %s EMC EMC %s" % (HIDDEN, SHOWN), None),
]


def fixture(path, content, form):
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] "
        b"/D << /Order [5 0 R 6 0 R] /OFF [5 0 R] >> >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 7 0 R >> "
        b"/Properties << /oh 5 0 R /os 6 0 R >> /XObject << /Fm 8 0 R >> >> >>",
        pdfmake.stream("", content),
        b"<< /Type /OCG /Name (Hidden) >>",
        b"<< /Type /OCG /Name (Shown) >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        pdfmake.stream("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /F1 7 0 R >> "
                       "/Properties << /oh 5 0 R /os 6 0 R >> >>", form or text("FORM", 150)),
    ]
    with open(path, "wb") as f:
        f.write(pdfmake.assemble(objects))


def run(args):
    return subprocess.run(args, capture_output=True, timeout=120)


def sections(path):
    """(/OC sections, BDC, EMC) of every stream of the file."""
    data = run(["qpdf", "--qdf", "--object-streams=disable", path, "-"]).stdout
    return (len(re.findall(rb"/OC\s*/\w+\s*BDC", data)), len(re.findall(rb"\bBDC\b", data)),
            len(re.findall(rb"\bEMC\b", data)))


def pixels_differ(a, b, tmp):
    pa, pb = os.path.join(tmp, "a"), os.path.join(tmp, "b")
    run(["pdftoppm", "-r", "36", "-singlefile", "-png", a, pa])
    run(["pdftoppm", "-r", "36", "-singlefile", "-png", b, pb])
    r = run(["compare", "-metric", "AE", pa + ".png", pb + ".png", "null:"])
    try:
        return float(r.stderr.split()[0])
    except (ValueError, IndexError):
        return float("inf")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    args = ap.parse_args()
    fails = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, content, form in CASES:
            src, out = os.path.join(tmp, "in.pdf"), os.path.join(tmp, "out.pdf")
            fixture(src, content, form)
            r = run([args.tool, "rewrite", "--content", src, out])
            if r.returncode != 0:
                fails.append("%s: exit %d %r" % (name, r.returncode, r.stderr[-300:]))
                continue
            want, got = sections(src), sections(out)
            if got[0] != want[0] or got[1] != got[2]:
                fails.append("%s: (OC sections, BDC, EMC) %r, input %r" % (name, got, want))
            a, b = run(["pdftotext", "-raw", src, "-"]).stdout, run(["pdftotext", "-raw", out, "-"]).stdout
            if a != b:
                fails.append("%s: pdftotext -raw %r, input %r" % (name, b, a))
            differ = pixels_differ(src, out, tmp)
            if differ > 0:
                fails.append("%s: %g pixels differ from the input's" % (name, differ))
    for f in fails:
        print("FAIL:", f)
    print("layers_check: %d cases, %d failures" % (len(CASES), len(fails)))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
