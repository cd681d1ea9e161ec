#!/usr/bin/env python3
"""Form values drawn, filled and saved as PDF/A, judged by pdftoppm, pdftotext, pdffonts and
qpdf --json on a small office-style form the script writes itself: NeedAppearances true, a text
field "name" holding "Alice" under an empty appearance (an office program leaves the drawing to
the reader), a text field "other" without a value in Helvetica of the standard encoding, and a
check box "tick" with Off and Yes states and the caption 8 (a cross); the other fields' font is a
TrueType font that is not embedded.

Cases (one table):
  render      ipdtool render draws "Alice" in the field, as pdftoppm does.
  fill-latin  ipdtool fill "tick=Yes" and "Ærøskøbing €" into both text fields: pdftoppm warns of no font and shows
              the box ticked; with NeedAppearances taken away, pdftoppm draws the box ticked
              from the saved appearance and pdftotext reads the value as typed.
  fill-greek  ipdtool fill "Жук Ωμέγα" into both: the same text read back, its font embedded.
  std-encoding  ipdtool render draws the accented letters of a standard font in its standard
              encoding (no Encoding entry) as pdftoppm does (Æ, ø; not á, ù).
  pdfa        ipdtool pdfa: the appearances are made before NeedAppearances goes (qpdf --json
              has no NeedAppearances, pdftotext reads "Alice" from the appearance); every font
              of the file embedded or the tool says what stands in the way and exits 3.
  pdfa-refused  (with --corpus) the office form sample whose fields' font is left unembedded:
              "pdfa: no", the font named, exit 3.

Usage: formdraw_check.py --tool IPDTOOL [--corpus DIR] [--keep DIR]. Exit 0 when every case
holds, 1 else.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402
from pdfmake import stream  # noqa: E402

TIMEOUT = 120
NAME_RECT = (100, 700, 260, 720)
OTHER_RECT = (100, 660, 260, 680)
TICK_RECT = (100, 620, 114, 634)


def run(cmd, data=None):
    return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, input=data)


def rect(r):
    return b"[%d %d %d %d]" % r


def make_form(path):
    w = TICK_RECT[2] - TICK_RECT[0]
    box = b"0 G 0.5 0.5 %d %d re S" % (w - 1, w - 1)
    cross = box + b" 2 2 m %d %d l S %d 2 m 2 %d l S" % (w - 2, w - 2, w - 2, w - 2)
    page_content = (b"BT /F1 10 Tf 40 706 Td (Name) Tj 0 -40 Td (Other) Tj 0 -40 Td (Tick) Tj ET "
                    b"0 G 0.5 w 100 700 160 20 re S 100 660 160 20 re S")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /DR 7 0 R"
        b" /DA (/F1 12 Tf 0 g) /NeedAppearances true >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Resources << /Font << /F1 8 0 R >> >>"
        b" /Contents 9 0 R /Annots [4 0 R 5 0 R 6 0 R] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Alice) /F 4 /P 3 0 R /Rect " + rect(NAME_RECT) +
        b" /DA (/F2 12 Tf 0 g) /AP << /N 10 0 R >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /F 4 /P 3 0 R /Rect " + rect(OTHER_RECT) +
        b" /DA (/F3 12 Tf 0 g) /AP << /N 11 0 R >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Btn /T (tick) /V /Off /AS /Off /F 4 /P 3 0 R /Rect " +
        rect(TICK_RECT) + b" /DA (/F2 0 Tf 0 g) /MK << /CA (8) >> /AP << /N << /Off 12 0 R /Yes 13 0 R >> >> >>",
        b"<< /Font << /F2 14 0 R /F3 16 0 R >> >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream("", page_content),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 160 20] /Resources 7 0 R", b"/Tx BMC\nEMC"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 160 20] /Resources 7 0 R", b"/Tx BMC\nEMC"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 %d %d]" % (w, w), box),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 %d %d]" % (w, w), cross),
        # A TrueType font of a family this machine lacks, not embedded (an office program's
        # fields name the document's own font).
        b"<< /Type /Font /Subtype /TrueType /BaseFont /OfficeSansMissing /Encoding /WinAnsiEncoding"
        b" /FirstChar 32 /LastChar 32 /Widths [250] /FontDescriptor 15 0 R >>",
        b"<< /Type /FontDescriptor /FontName /OfficeSansMissing /Flags 32 /FontBBox [0 -200 1000 900]"
        b" /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>",
        # A standard font in its standard encoding, which has no euro sign.
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    with open(path, "wb") as f:
        f.write(pdfmake.assemble(objects))


def gray(png_or_pdf, rect_pts, tool=None, dpi=72, page_height=800):
    """The darkest grey (0-255) inside the rectangle (page points) of page 1, drawn by pdftoppm
    (a PDF) or read from a PNG drawn at dpi."""
    scale = dpi / 72.0
    x0, y0, x1, y1 = rect_pts
    crop = "%dx%d+%d+%d" % ((x1 - x0) * scale - 4, (y1 - y0) * scale - 4, x0 * scale + 2,
                            (page_height - y1) * scale + 2)
    r = run(["convert", png_or_pdf, "-colorspace", "gray", "-crop", crop, "+repage", "-depth", "8", "pgm:-"])
    if r.returncode != 0:
        return None
    data = r.stdout
    # P5 header: magic, width, height, maximum (comments between), then the samples.
    fields = re.match(rb"P5(?:\s+|#[^\n]*\n)+(\d+)(?:\s+|#[^\n]*\n)+(\d+)(?:\s+|#[^\n]*\n)+(\d+)\s", data)
    if not fields:
        return None
    pixels = data[fields.end():]
    return min(pixels) if pixels else None


def dark(png, rect_pts):
    """Whether something dark is drawn inside the rectangle."""
    g = gray(png, rect_pts) if png else None
    return g is not None and g < 128


def pdftoppm(pdf, prefix):
    r = run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", pdf, prefix])
    png = prefix + "-1.png"
    return (png if os.path.exists(png) else None), r.stderr.decode(errors="replace")


def without_need_appearances(pdf, out):
    """A copy whose form no longer asks readers to make the appearances, so that they draw the
    saved ones."""
    qdf = out + ".qdf"
    run(["qpdf", "--qdf", "--object-streams=disable", pdf, qdf])
    with open(qdf, "rb") as f:
        data = f.read().replace(b"/NeedAppearances true", b"/NeedAppearances false")
    with open(qdf, "wb") as f:
        f.write(data)
    r = run(["fix-qdf", qdf])
    with open(out, "wb") as f:
        f.write(r.stdout)
    return out


def text_of(pdf):
    r = run(["pdftotext", "-layout", pdf, "-"])
    return r.stdout.decode("utf-8", "replace")


def catalog_form(pdf):
    """The catalog's AcroForm as qpdf --json (version 2) gives it, references followed once."""
    r = run(["qpdf", "--json=2", "--json-key=qpdf", pdf])
    objs = json.loads(r.stdout)["qpdf"][1]

    def value(v):
        if isinstance(v, str) and v.endswith(" R"):
            v = objs.get("obj:" + v, {}).get("value", {})
        return v

    for obj in objs.values():
        v = obj.get("value") if isinstance(obj, dict) else None
        if isinstance(v, dict) and v.get("/Type") == "/Catalog":
            return value(v.get("/AcroForm")) or {}
    return {}


def case_render(tool, form, tmp):
    problems = []
    png = os.path.join(tmp, "render.png")
    r = run([tool, "render", "--dpi", "72", form, png])
    if r.returncode != 0:
        return ["ipdtool render exit %d" % r.returncode]
    ref, _ = pdftoppm(form, os.path.join(tmp, "render-ref"))
    if not dark(ref, NAME_RECT):
        problems.append("pdftoppm draws no value in the field")
    if not dark(png, NAME_RECT):
        problems.append("ipdtool render draws no value in the field")
    if dark(png, OTHER_RECT):
        problems.append("ipdtool render draws something in the empty field")
    return problems


def case_fill(tool, form, tmp, value, tick):
    problems = []
    out = os.path.join(tmp, "filled.pdf")
    args = [tool, "fill", form, out, "name=" + value, "other=" + value] + (["tick=Yes"] if tick else [])
    r = run(args)
    if r.returncode != 0:
        return ["ipdtool fill exit %d: %s" % (r.returncode, r.stderr.decode(errors="replace").strip())]
    png, warnings = pdftoppm(out, os.path.join(tmp, "filled"))
    if "Unknown font tag" in warnings or "No font in show" in warnings:
        problems.append("pdftoppm: %s" % warnings.strip().splitlines()[0])
    if tick and not dark(png, TICK_RECT):
        problems.append("pdftoppm shows the box unticked")
    saved = without_need_appearances(out, os.path.join(tmp, "saved-only.pdf"))
    png2, _ = pdftoppm(saved, os.path.join(tmp, "saved-only"))
    if tick and not dark(png2, TICK_RECT):
        problems.append("the saved appearance shows the box unticked")
    if text_of(saved).count(value) != 2:
        problems.append("pdftotext of the saved appearances does not read %r twice: %r" %
                        (value, text_of(saved).strip()[:120]))
    fonts = run(["pdffonts", saved]).stdout.decode(errors="replace").splitlines()[2:]
    for line in fonts:
        if "Identity-H" in line and " no " in line[line.find("Identity-H"):line.find("Identity-H") + 20]:
            problems.append("the value's font is not embedded: %s" % line)
    return problems


def case_pdfa(tool, form, tmp):
    problems = []
    out = os.path.join(tmp, "pdfa.pdf")
    r = run([tool, "pdfa", form, out])
    said = r.stdout.decode(errors="replace")
    if r.returncode not in (0, 3):
        return ["ipdtool pdfa exit %d: %s" % (r.returncode, r.stderr.decode(errors="replace").strip())]
    if "NeedAppearances" in json.dumps(catalog_form(out)):
        problems.append("the PDF/A file keeps NeedAppearances")
    if "Alice" not in text_of(out):
        problems.append("pdftotext of the PDF/A file does not read Alice from the appearance")
    unembedded = [l for l in run(["pdffonts", out]).stdout.decode(errors="replace").splitlines()[2:]
                  if re.search(r"\s+no\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+$", l)]
    if unembedded and ("pdfa: yes" in said or r.returncode == 0):
        problems.append("fonts left unembedded, yet called conforming: %s" % unembedded)
    if r.returncode == 3 and "not conforming:" not in said:
        problems.append("exit 3 without saying what stands in the way")
    if r.returncode == 0 and "pdfa: yes" not in said:
        problems.append("exit 0 without pdfa: yes")
    return problems


def case_standard_encoding(tool, tmp):
    """Accented letters of a standard font in its standard encoding (no Encoding entry, as a
    form's value once was written) drawn as pdftoppm draws them: the encoding's AE and oslash,
    not the Latin-1 letters of the same codes; at most 200 pixels differ (compare -fuzz 25%)."""
    pdf = os.path.join(tmp, "standard.pdf")
    pdfmake.write_pdf(pdf, "BT /F1 30 Tf 10 40 Td <E172F9736BF962696E67> Tj ET", width=300, height=100,
                      resources="/Font << /F1 5 0 R >>",
                      objects=["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])
    ours = os.path.join(tmp, "ours.png")
    if run([tool, "render", "--dpi", "72", pdf, ours]).returncode != 0:
        return ["ipdtool render failed"]
    theirs, _ = pdftoppm(pdf, os.path.join(tmp, "ref"))
    r = run(["compare", "-metric", "AE", "-fuzz", "25%", ours, theirs, "null:"])
    differ = r.stderr.decode(errors="replace").strip().split(" ")[0]
    try:
        n = float(differ)
    except ValueError:
        return ["compare: %s" % differ]
    return ["%d pixels differ from pdftoppm's" % n] if n > 200 else []


def case_pdfa_refused(tool, sample, tmp):
    """The office sample with NeedAppearances cleared keeps its fields' own font, which this
    machine lacks, unembedded in their resources: not called PDF/A, the font named, exit 3."""
    if not os.path.exists(sample):
        return None
    form = without_need_appearances(sample, os.path.join(tmp, "sample.pdf"))
    out = os.path.join(tmp, "pdfa.pdf")
    r = run([tool, "pdfa", form, out])
    said = r.stdout.decode(errors="replace")
    problems = []
    if r.returncode != 3:
        problems.append("exit %d, not 3" % r.returncode)
    if "pdfa: no" not in said or "not conforming: font Ubuntu" not in said:
        problems.append("said %r" % said.strip().splitlines()[-2:])
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--keep")
    ap.add_argument("--corpus", help="the shared corpus: the office form sample's row runs when it is there")
    a = ap.parse_args()
    tmp = a.keep or tempfile.mkdtemp(prefix="formdraw-")
    os.makedirs(tmp, exist_ok=True)
    form = os.path.join(tmp, "office-form.pdf")
    make_form(form)
    cases = [
        ("render", lambda d: case_render(a.tool, form, d)),
        ("fill-latin", lambda d: case_fill(a.tool, form, d, "Ærøskøbing €", True)),
        ("fill-greek", lambda d: case_fill(a.tool, form, d, "Жук Ωμέγα", False)),
        ("std-encoding", lambda d: case_standard_encoding(a.tool, d)),
        ("pdfa", lambda d: case_pdfa(a.tool, form, d)),
        ("pdfa-refused", lambda d: case_pdfa_refused(
            a.tool, os.path.join(a.corpus or "", "samples/012-libreoffice-form_libreoffice-form.pdf"), d)),
    ]
    failed = 0
    for name, fn in cases:
        d = os.path.join(tmp, name)
        os.makedirs(d, exist_ok=True)
        problems = fn(d)
        if problems is None:
            print("skipped %s: the corpus sample is not there" % name)
            continue
        print("%s %s%s" % ("FAIL" if problems else "ok", name, (": " + "; ".join(problems)) if problems else ""))
        failed += bool(problems)
    if not a.keep:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
