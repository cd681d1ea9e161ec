#!/usr/bin/env python3
"""Pictures of analysed pages and rendered page areas, against the poppler, ImageMagick and
Ghostscript tools, on fixtures the script makes.

Usage: picture_check.py --tool IPDTOOL

- picture --scan: one row per image drawing of `pdfimages -list`, per page; an RGB image with a
  soft mask becomes a PNG of colour type 6 and a TIFF with an associated alpha sample; the
  mirrored drawing comes out mirrored; the PNG's Description is the tool's caption expanded
  for the page; an image (XObject or inline) whose data does not decode gives an error and no
  file in any format.
- area: groff text over filled shapes at 150 dpi; with --keep-text against pdftoppm's crop of
  the same rectangle (under 2 % of pixels off by more than 10 %: glyph edges differ), without it
  against Ghostscript with its text filtered out (under 1 %); tiff-multi of three rectangles has three directories; JPEG of
  depth 1 and PNG of depth 5 are refused (code 24); a rectangle off the page exits 3.
Exit 0 when every check holds, 1 otherwise (each failure on a line).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

FAILURES = []
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1")


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL:", what)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300, env=ENV, **kw)


def pdf(objects, title):
    """A PDF of the numbered objects (1-based, as texts or bytes) with an Info dictionary."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    objects = objects + ["<< /Title (%s) >>" % title]
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + (body if isinstance(body, bytes) else body.encode("latin-1")) + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, len(objects), xref)
    return bytes(out)


def stream(dictionary, data):
    return b"<< " + dictionary.encode() + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def picture_fixture(path):
    # 4 x 2 RGB: red, green, blue, white / black, grey, yellow, cyan; its soft mask a ramp.
    rgb = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128, 255, 255, 0, 0, 255, 255])
    mask = bytes([0, 85, 170, 255, 255, 170, 85, 0])
    grey = bytes(range(0, 256, 16))  # 4 x 4 grey
    page1 = (b"q 80 0 0 40 100 600 cm /Im1 Do Q\n"
             b"q -80 0 0 40 300 600 cm /Im1 Do Q\n")
    page2 = b"q 64 0 0 64 100 400 cm /Im2 Do Q\n"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R"
        " /Resources << /XObject << /Im1 7 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R"
        " /Resources << /XObject << /Im2 9 0 R >> >> >>",
        stream("", page1),
        stream("", page2),
        stream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8"
               " /SMask 8 0 R", rgb),
        stream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", mask),
        stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8"
               " /Filter /FlateDecode", zlib.compress(grey)),
    ]
    with open(path, "wb") as f:
        f.write(pdf(objects, "Picture Check"))


def pdfimages_rows(path):
    out = run(["pdfimages", "-list", path]).stdout.splitlines()[2:]
    rows = {}
    for line in out:
        fields = line.split()
        if fields and fields[2] == "image":
            rows[int(fields[0])] = rows.get(int(fields[0]), 0) + 1
    return rows


def pixels(path):
    """The pixels of an image file as 'x,y: (...)' texts, through ImageMagick."""
    out = run(["convert", path, "txt:-"]).stdout.splitlines()[1:]
    return {tuple(map(int, l.split(":")[0].split(","))): l.split()[1] for l in out}


def check_pictures(tool, work):
    src = os.path.join(work, "pictures.pdf")
    picture_fixture(src)
    for fmt in ("png", "tiff"):
        outdir = os.path.join(work, "scan-" + fmt)
        os.mkdir(outdir)
        r = run([tool, "picture", "--scan", "--format", fmt, src, outdir])
        check(r.returncode == 0, "picture --scan %s: exit %d %s" % (fmt, r.returncode, r.stderr.strip()))
        rows = [l.split("\t") for l in r.stdout.splitlines()]
        per_page = {}
        for row in rows:
            per_page[int(row[0])] = per_page.get(int(row[0]), 0) + 1
        check(per_page == pdfimages_rows(src), "%s: rows per page %s, pdfimages %s" % (fmt, per_page, pdfimages_rows(src)))
        files = {(row[0], row[3]): row[4] for row in rows}
        plain, mirrored = files.get(("1", "-")), files.get(("1", "h"))
        check(plain and mirrored, "%s: a plain and a mirrored picture on page 1: %s" % (fmt, rows))
        if not (plain and mirrored):
            continue
        if fmt == "png":
            with open(plain, "rb") as f:
                head = f.read(32)
            check(head[25] == 6, "png: colour type %d, want 6 (RGB with alpha)" % head[25])
            a, b = pixels(plain), pixels(mirrored)
            check(a and all(a[(x, y)] == b[(3 - x, y)] for (x, y) in a), "png: the mirrored picture is not mirrored")
            check(a.get((0, 0), "").startswith("(255,0,0,0") and a.get((3, 0), "").startswith("(255,255,255,255"),
                  "png: red under alpha 0, white under alpha 255: %s %s" % (a.get((0, 0)), a.get((3, 0))))
            text = run(["pngcheck", "-t", plain]).stdout
            check(re.search(r"Taken from page 0*1\b", text) is not None, "pngcheck -t: caption not expanded: %s" % text)
        else:
            info = run(["tiffinfo", plain]).stdout
            check(re.search(r"Extra Samples: 1<assoc-alpha>", info) is not None, "tiff: no associated alpha: %s" % info)


def check_damaged(tool, work):
    """An image whose data does not decode (object 5, and an inline one on page 2): an error and
    no file, in every format."""
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R"
        " /Resources << /XObject << /Im1 5 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R >>",
        stream("/Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceGray /BitsPerComponent 8"
               " /Filter /FlateDecode", b"not flate data " * 4),
        stream("", b"q 100 0 0 100 10 10 cm /Im1 Do Q"),
        stream("", b"q 100 0 0 100 10 10 cm BI /W 20 /H 20 /CS /G /BPC 8 /F /Fl ID not flate data EI Q"),
    ]
    src = os.path.join(work, "damaged.pdf")
    with open(src, "wb") as f:
        f.write(pdf(objects, "Damaged Image"))
    for fmt in ("png", "jpeg", "tiff", "bmp"):
        out = os.path.join(work, "damaged." + fmt)
        r = run([tool, "picture", "--format", fmt, src, "5", out])
        check(r.returncode == 2 and not os.path.exists(out),
              "damaged image as %s: exit %d, file left: %s" % (fmt, r.returncode, os.path.exists(out)))
    outdir = os.path.join(work, "scan-damaged")
    os.mkdir(outdir)
    r = run([tool, "picture", "--scan", "--pages", "2", src, outdir])
    check(r.returncode in (2, 3) and not os.listdir(outdir),
          "damaged inline image: exit %d, files %s" % (r.returncode, os.listdir(outdir)))


GROFF = r""".ps 14
.vs 18
.sp 0.5i
\M[red]\D'P 3i 0 0 0.6i -3i 0'\M[]
.br
.sp -0.5i
The quick brown fox jumps over the lazy dog; text over shapes.
.br
\M[blue]\D'P 2i 0 0 0.5i -2i 0'\M[]
.br
.sp -0.4i
Packing boxes with five dozen liquor jugs, twice.
.br
"""


def compare(a, b):
    r = run(["compare", "-metric", "AE", "-fuzz", "10%", a, b, "null:"])
    try:
        differing = float(r.stderr.split()[0])
    except (ValueError, IndexError):
        return None
    size = run(["identify", "-format", "%w %h", a]).stdout.split()
    return differing / (int(size[0]) * int(size[1]))


def check_areas(tool, work):
    roff = os.path.join(work, "area.ms")
    src = os.path.join(work, "area.pdf")
    with open(roff, "w") as f:
        f.write(GROFF)
    with open(src, "wb") as f:
        r = subprocess.run(["groff", "-Tpdf", roff], stdout=f, stderr=subprocess.PIPE)
    check(r.returncode == 0, "groff: %s" % r.stderr)
    box = run(["pdfinfo", src]).stdout
    height = float(re.search(r"Page size:\s+[\d.]+ x ([\d.]+)", box).group(1))
    # The top of the page: text and shapes.
    x0, y0, x1, y1 = 36, height - 200, 396, height - 4
    dpi = 150
    px, py = round(x0 * dpi / 72), round((height - y1) * dpi / 72)
    pw, ph = round((x1 - x0) * dpi / 72), round((y1 - y0) * dpi / 72)
    rect = ["--rect", str(x0), str(y0), str(x1), str(y1)]
    kept = os.path.join(work, "kept.png")
    r = run([tool, "area", "--page", "1", "--dpi", str(dpi), "--keep-text"] + rect + [src, kept])
    check(r.returncode == 0, "area --keep-text: exit %d %s" % (r.returncode, r.stderr.strip()))
    ref = os.path.join(work, "ref")
    run(["pdftoppm", "-r", str(dpi), "-x", str(px), "-y", str(py), "-W", str(pw), "-H", str(ph), "-png", "-singlefile",
         src, ref])
    share = compare(kept, ref + ".png")
    print("area --keep-text against pdftoppm: %s of the pixels differ" % share)
    # Glyph edges anti-aliased differently by the two renderers make about 1 %.
    check(share is not None and share < 0.02, "area --keep-text against pdftoppm: %s of the pixels differ" % share)
    hidden = os.path.join(work, "hidden.png")
    r = run([tool, "area", "--page", "1", "--dpi", str(dpi)] + rect + [src, hidden])
    check(r.returncode == 0, "area: exit %d %s" % (r.returncode, r.stderr.strip()))
    gsfull = os.path.join(work, "gs.png")
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dFILTERTEXT", "-sDEVICE=png16m", "-r%d" % dpi,
         "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-dFirstPage=1", "-dLastPage=1", "-o", gsfull, src])
    gscrop = os.path.join(work, "gscrop.png")
    run(["convert", gsfull, "-crop", "%dx%d+%d+%d" % (pw, ph, px, py), "+repage", gscrop])
    share = compare(hidden, gscrop)
    print("area without text against gs -dFILTERTEXT: %s of the pixels differ" % share)
    check(share is not None and share < 0.01, "area without text against gs -dFILTERTEXT: %s of the pixels differ" % share)
    share = compare(hidden, kept)
    check(share is not None and share > 0.01, "area without text still shows the text: %s differ" % share)
    multi = os.path.join(work, "multi.tif")
    r = run([tool, "area", "--page", "1", "--format", "tiff-multi"] + rect * 3 + [src, multi])
    check(r.returncode == 0, "tiff-multi: exit %d %s" % (r.returncode, r.stderr.strip()))
    dirs = run(["tiffinfo", multi]).stdout.count("TIFF Directory")
    check(dirs == 3, "tiff-multi of 3 rectangles: %d directories" % dirs)
    for fmt, depth in (("jpeg", "1"), ("png", "5")):
        r = run([tool, "area", "--page", "1", "--format", fmt, "--depth", depth] + rect + [src,
                                                                                       os.path.join(work, "x." + fmt)])
        check(r.returncode == 2 and ("not available for JPEG" in r.stderr or "for Tiff output only" in r.stderr),
              "%s depth %s: exit %d %s" % (fmt, depth, r.returncode, r.stderr.strip()))
    r = run([tool, "area", "--page", "1", "--rect", "2000", "2000", "2100", "2100"] + rect + [src,
                                                                                          os.path.join(work, "off.png")])
    check(r.returncode == 3 and os.path.exists(os.path.join(work, "off-2.png")),
          "a rectangle off the page: exit %d, the other one written" % r.returncode)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="picture_check")
    try:
        check_pictures(args.tool, work)
        check_damaged(args.tool, work)
        check_areas(args.tool, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
