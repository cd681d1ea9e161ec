#!/usr/bin/env python3
"""Checks of `ipdtool render` against real tools and against itself.

  files    one page in every accepted format and device: pngcheck, jpeginfo -c, identify (size
           and depth), tiffinfo (dpi, CCITT G4 min-is-white at 1 bit, PackBits otherwise,
           InkSet 1 for CMYK), three pages into one TIFF, raw = rows x stride; refused
           combinations and a failing write exit 2 and leave no file.
  bands    page 1 at 150 dpi, raw, devices 5, 100, 101, 211, with band budgets of 1,000 bytes
           (under one row), 64 KiB and 64 MiB: identical files. The screen path (device 15,
           raw) equals device 39 with R and B swapped.
  shapes   small hand-made pages (fills by both rules, clips, dashes, negative dashes, caps,
           rotations, far-away coordinates) against pdftoppm and mutool draw.
  robust   every page of every qpdf/ file that opens, 72 dpi: exit 0, 2 or 3 within 30 s and
           no sanitizer report.

A fixed sample runs in CTest; without --files a mode runs over the whole corpus (on demand).
"""
import argparse
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdfmake  # noqa: E402

FAILS = []


def fail(msg):
    FAILS.append(msg)
    print("FAIL", msg)


def run(cmd, timeout=120, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kw)


# The standard fonts come from the installation's resources: the source tree's.
os.environ.setdefault("TARVO_HOME", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))


def render(tool, pdf, out, *opts, timeout=120, **kw):
    return run([tool, "render", *opts, pdf, out], timeout=timeout, **kw)


def corpus_files(corpus, sub, names):
    folder = os.path.join(corpus, sub)
    if names:
        return [os.path.join(folder, n) for n in names]
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".pdf"))


def check_files(tool, pdf, multi, tmp, quick):
    accepted = {
        "png": [5, 39, 99, 100, 101],
        "tiff": [5, 39, 99, 100, 101, 211],
        "jpeg": [5, 100, 211],
        "bmp": [5, 99, 100, 101],
        "raw": [5, 39, 99, 100, 101, 211],
    }
    if quick:
        # One of each format, each device at least once, the 1-bit forms of each file format.
        accepted = {"png": [39, 101], "tiff": [99, 211], "jpeg": [100], "bmp": [5, 99], "raw": [101]}
    refused = [("jpeg", 39), ("jpeg", 99), ("jpeg", 101), ("png", 211), ("bmp", 211), ("bmp", 39), ("tiff", 15)]
    for fmt, devices in accepted.items():
        for dev in devices:
            out = os.path.join(tmp, "f%d.%s" % (dev, fmt))
            p = render(tool, pdf, out, "--dpi", "50", "--format", fmt, "--device", str(dev))
            if p.returncode != 0 or not os.path.exists(out):
                fail("files: %s device %d: exit %d %s" % (fmt, dev, p.returncode, p.stderr.strip()))
                continue
            w, h = (int(v) for v in p.stdout.split()[2].split("x"))
            if fmt == "png" and run(["pngcheck", "-q", out]).returncode != 0:
                fail("files: pngcheck %s" % out)
            if fmt == "jpeg" and "OK" not in run(["jpeginfo", "-c", out]).stdout:
                fail("files: jpeginfo %s" % out)
            if fmt == "raw":
                bits = {5: 24, 39: 32, 99: 1, 100: 8, 101: 1, 211: 32}[dev]
                if os.path.getsize(out) != h * ((bits * w + 7) // 8):
                    fail("files: raw device %d is %d bytes for %dx%d" % (dev, os.path.getsize(out), w, h))
                continue
            ident = run(["identify", "-format", "%w %h %z\n", out]).stdout.split()
            want_depth = "1" if dev in (99, 101) else "8"
            if ident[:2] != [str(w), str(h)]:
                fail("files: identify %s gives %s for %dx%d" % (out, ident, w, h))
            depth = ident[2] if fmt != "png" else run(["pngcheck", "-v", out]).stdout
            if fmt == "png":
                if (want_depth == "1") != ("1-bit" in depth):
                    fail("files: %s is not %s-bit" % (out, want_depth))
            elif depth != want_depth:
                fail("files: %s has depth %s, not %s" % (out, depth, want_depth))
            if fmt == "tiff":
                info = run(["tiffinfo", out]).stdout
                if "Resolution: 50, 50" not in info:
                    fail("files: tiffinfo %s: no 50 dpi" % out)
                if dev in (99, 101):
                    if "CCITT Group 4" not in info or "min-is-white" not in info:
                        fail("files: %s is not CCITT G4 min-is-white" % out)
                elif "PackBits" not in info:
                    fail("files: %s is not PackBits" % out)
                if dev == 211 and "InkSet: 1" not in info:
                    fail("files: %s has no InkSet 1" % out)
    for fmt, dev in refused:
        out = os.path.join(tmp, "refused.%s" % fmt)
        p = render(tool, pdf, out, "--format", fmt, "--device", str(dev))
        if p.returncode != 2 or os.path.exists(out) or len(p.stderr.strip().splitlines()) != 1:
            fail("files: %s with device %d: exit %d, file %s" % (fmt, dev, p.returncode, os.path.exists(out)))
    # A failing write: the file-size limit makes every write past 2,000 bytes fail.
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))
    for fmt in ("png", "bmp") if quick else ("png", "tiff", "jpeg", "bmp", "raw"):
        out = os.path.join(tmp, "short.%s" % fmt)
        p = render(tool, pdf, out, "--dpi", "100", "--format", fmt, preexec_fn=limit)
        if p.returncode != 2 or os.path.exists(out):
            fail("files: a failing %s write: exit %d, file left %s" % (fmt, p.returncode, os.path.exists(out)))
    if multi:
        out = os.path.join(tmp, "multi.tiff")
        p = render(tool, multi, out, "--pages", "1-3", "--format", "tiff")
        dirs = run(["tiffinfo", out]).stdout.count("TIFF Directory")
        if p.returncode != 0 or dirs != 3:
            fail("files: --pages 1-3 into one TIFF: exit %d, %d directories" % (p.returncode, dirs))
        out = os.path.join(tmp, "multi.png")
        p = render(tool, multi, out, "--pages", "1-3")
        if p.returncode != 2 or os.path.exists(out):
            fail("files: several pages into one PNG must be refused")


def check_bands(tool, files, tmp, dpi):
    for pdf in files:
        name = os.path.basename(pdf)
        for dev in (5, 100, 101, 211):
            outs = []
            for budget in ("1000", "65536", "67108864"):
                out = os.path.join(tmp, "b%d_%s.raw" % (dev, budget))
                p = render(tool, pdf, out, "--dpi", dpi, "--format", "raw", "--device", str(dev),
                           "--band-budget", budget)
                if p.returncode not in (0, 3):
                    break
                outs.append(open(out, "rb").read())
            if p.returncode == 2:
                continue  # does not open
            if len(outs) != 3 or outs[0] != outs[1] or outs[0] != outs[2]:
                fail("bands: %s device %d differs between budgets" % (name, dev))
        screen = os.path.join(tmp, "s15.raw")
        rgba = os.path.join(tmp, "s39.raw")
        p1 = render(tool, pdf, screen, "--dpi", dpi, "--format", "raw", "--device", "15", "--band-budget", "65536")
        p2 = render(tool, pdf, rgba, "--dpi", dpi, "--format", "raw", "--device", "39")
        if p1.returncode == 2 and p2.returncode == 2:
            continue
        a = open(screen, "rb").read() if os.path.exists(screen) else b""
        b = bytearray(open(rgba, "rb").read()) if os.path.exists(rgba) else bytearray()
        b[0::4], b[2::4] = b[2::4], b[0::4]
        if a != bytes(b) or not a:
            fail("bands: %s: the screen path differs from device 39 with R and B swapped" % name)


SHAPES = [
    # name, content, page keys
    ("fills", "20 20 160 160 re 60 60 80 80 re f 220 20 m 380 20 l 300 180 l h 300 60 m 260 140 l 340 140 l h f*", {"width": 400}),
    ("clip", "q 10 10 m 190 10 l 100 190 l h W n 0 0 200 200 re f Q 150 150 40 40 re f", {}),
    ("strokes", "8 w 0 J 20 30 m 180 30 l S 1 J 20 60 m 180 60 l S 2 J 20 90 m 180 90 l S "
                "1 j 20 120 m 100 180 l 180 120 l S 0.2 w 20 190 m 180 190 l S", {}),
    ("dashes", "4 w [12 6] 0 d 20 40 m 180 40 l S [12 6] 9 d 20 80 m 180 80 l S [3 -2] 0 d 20 120 m 180 120 l S "
               "[] 0 d 20 160 m 180 160 l S", {}),
    ("curves", "20 100 m 20 180 180 180 180 100 c 180 20 20 20 20 100 c f", {}),
    ("rotate90", "0 80 30 20 re f 150 0 50 10 re f", {"width": 200, "height": 100, "rotate": 90}),
    ("rotate180", "0 80 30 20 re f 150 0 50 10 re f", {"width": 200, "height": 100, "rotate": 180}),
    ("rotate270", "0 80 30 20 re f 150 0 50 10 re f", {"width": 200, "height": 100, "rotate": 270}),
    # A negative turn is as legal as a positive one: -270 draws as 90.
    ("rotate-270", "0 80 30 20 re f 150 0 50 10 re f", {"width": 200, "height": 100, "rotate": -270}),
    ("cropped", "0 0 100 100 re f 120 120 60 60 re f", {"extra_page_keys": "/CropBox [50 50 200 200]"}),
    # 4-bit grey samples (each read, not the previous one), a stencil mask in the fill colour
    # with an inverting Decode, 2-bit RGB and an ASCII-hex filtered image.
    ("images", "q 80 0 0 80 10 110 cm BI /W 4 /H 4 /BPC 4 /CS /G ID \x01\x23\x45\x67\x89\xab\xcd\xef"
               "\xfe\xdc\xba\x98\x76\x54\x32\x10 EI Q "
               "q 80 0 0 40 110 110 cm BI /W 8 /H 2 /IM true /D [1 0] ID \xf0\x3c EI Q "
               "q 80 0 0 80 10 10 cm BI /W 2 /H 2 /BPC 2 /CS /RGB ID \x1b\x00\xe4\x00 EI Q "
               "q 80 0 0 80 110 10 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00ff80c0> EI Q", {}),
    ("nested", "q 20 20 160 160 re W n q 60 60 200 200 re W n 0 0 200 200 re f Q Q 0 0 10 10 re f", {}),
    # Constant opacity of fill and stroke, a filled and stroked path at one opacity, and the
    # separable blend modes over a coloured backdrop.
    ("opacity", "1 0 0 rg 0 0 1 RG 10 w 20 20 100 100 re f q /A gs 0 0 1 rg 80 80 100 100 re f "
                "0 1 0 rg 30 140 m 90 190 l 60 100 l h B Q q /M gs 0 1 0 rg 60 20 120 60 re f Q "
                "q /S gs 0 0 1 rg 20 70 60 60 re f Q q /D gs 0 0.5 1 rg 100 40 40 140 re f Q "
                "q /B gs 0 0 0 RG 20 w 150 10 m 150 190 l S Q",
     {"resources": "/ExtGState << /A << /ca 0.5 /CA 0.5 >> /M << /BM /Multiply >> /S << /BM /Screen >> "
                   "/D << /BM /Darken /ca 0.8 >> /B << /CA 0.3 >> >>"}),
    # A transparency group composes its overlapping content once, at the opacity it is painted with.
    ("group", "0.9 0.9 0 rg 0 90 200 20 re f q /A gs /F Do Q",
     {"resources": "/ExtGState << /A << /ca 0.5 /BM /Multiply >> >> /XObject << /F 5 0 R >>",
      "objects": [pdfmake.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
                                 "1 0 0 rg 20 20 100 100 re f 0 0 1 rg 80 80 100 100 re f")]}),
    # Luminosity and alpha soft masks (a mask group with its own opacity), and /None ending one.
    ("softmask", "q /L gs 1 0 0 rg 10 10 180 85 re f Q q /AL gs 0 0 1 rg 10 105 180 85 re f Q "
                 "q /L gs /N gs 0 1 0 rg 90 90 20 20 re f Q",
     {"resources": "/ExtGState << /L << /SMask << /S /Luminosity /G 5 0 R >> >> /AL << /SMask << /S /Alpha "
                   "/G 6 0 R >> >> /N << /SMask /None >> >>",
      "objects": [pdfmake.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                 "/Group << /S /Transparency /CS /DeviceGray >>",
                                 "1 g 0 0 100 100 re f 0.5 g 100 0 100 100 re f"),
                  pdfmake.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
                                 "/Resources << /ExtGState << /H << /ca 0.4 >> >> >>",
                                 "0 100 100 100 re f /H gs 100 100 100 100 re f")]}),
    # Tiling patterns: a coloured cell with gaps; an uncoloured one in its base colour, turned
    # by its Matrix and with a negative XStep; a pattern that uses itself inside its cell; a
    # stroke painted with a pattern.
    ("tiling", "/Pattern cs /P1 scn 10 10 180 80 re f /CP cs 0 0.6 0 /P2 scn 10 100 90 90 re f "
               "/Pattern cs /R scn 110 100 80 90 re f /Pattern CS /P1 SCN 12 w 5 195 m 195 195 l S",
     {"resources": "/ColorSpace << /CP [/Pattern /DeviceRGB] >> /Pattern << /P1 5 0 R /P2 6 0 R /R 7 0 R >>",
      "objects": [pdfmake.stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 25 /YStep 25 "
                                 "/Resources << >>", "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f"),
                  pdfmake.stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep -12 /YStep 12 "
                                 "/Matrix [0.7 0.7 -0.7 0.7 0 0] /Resources << >>", "0 0 m 10 5 l 0 10 l f"),
                  pdfmake.stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                                 "/Resources << /Pattern << /R 7 0 R >> >>",
                                 "/Pattern cs /R scn 0 0 10 10 re f 0 0 1 rg 2 2 4 4 re f")]}),
    # A cell whose BBox is far larger than the page (drawn at a bounded size).
    ("tiling-big", "/Pattern cs /B scn 10 10 180 180 re f",
     {"resources": "/Pattern << /B 5 0 R >>",
      "objects": [pdfmake.stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [-1e6 -1e6 1e6 1e6] "
                                 "/XStep 2e6 /YStep -2e6 /Resources << >>",
                                 "0 0 1 rg 0 0 100 100 re f 1 0 0 rg 100 100 1e5 1e5 re f")]}),
]

# Annotations as a reader shows the page: one without the Print flag and one with it drawn, a
# Hidden and a NoView one not.
_SQUARE_AP = pdfmake.stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f")
SHAPES.append(
    ("annots", "0.9 g 0 0 200 200 re f",
     {"extra_page_keys": "/Annots [5 0 R 6 0 R 7 0 R 8 0 R]",
      "objects": ["<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /AP << /N 9 0 R >> >>",
                  "<< /Type /Annot /Subtype /Square /Rect [110 10 160 60] /F 4 /AP << /N 9 0 R >> >>",
                  "<< /Type /Annot /Subtype /Square /Rect [10 110 60 160] /F 6 /AP << /N 9 0 R >> >>",
                  "<< /Type /Annot /Subtype /Square /Rect [110 110 160 160] /F 32 /AP << /N 9 0 R >> >>",
                  _SQUARE_AP]}))


def _mesh_data():
    """Packed data of the mesh fixtures: a free-form strip (flags 0 0 0 1 2: the flag-2 vertex
    continues from the first and last corners of the previous triangle), a 3 x 3 lattice and
    two Coons patches (the second sharing the first one's right edge)."""
    def vertex(flag, x, y, rgb):
        return (struct.pack(">B", flag) if flag is not None else b"") + struct.pack(">HH", x * 300, y * 300) + \
            bytes(int(c * 255) for c in rgb)
    strip = b"".join([vertex(0, 10, 10, (1, 0, 0)), vertex(0, 90, 10, (0, 1, 0)), vertex(0, 10, 90, (0, 0, 1)),
                      vertex(1, 90, 90, (1, 1, 1)), vertex(2, 100, 50, (0, 0, 0))])
    lattice = b"".join(vertex(None, 110 + 40 * i, 110 + 40 * j, (i / 2, j / 2, 0.5)) for j in range(3) for i in range(3))

    def patch(flag, points, colours):
        return struct.pack(">B", flag) + b"".join(struct.pack(">HH", x * 300, y * 300) for x, y in points) + \
            b"".join(bytes(int(c * 255) for c in rgb) for rgb in colours)
    first = [(10, 110), (10, 130), (20, 160), (10, 190), (30, 195), (40, 185), (50, 190), (50, 160), (55, 130),
             (50, 110), (30, 105), (20, 112)]
    second = [(60, 185), (80, 195), (90, 190), (90, 160), (95, 130), (90, 110), (70, 105), (60, 112)]
    patches = patch(0, first, [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0)]) + patch(1, second, [(0, 1, 1), (1, 0, 1)])
    return strip, lattice, patches


_STRIP, _LATTICE, _PATCHES = _mesh_data()
_MESH_KEYS = "/ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [0 218.45 0 218.45 0 1 0 1 0 1]"
SHAPES.append(
    # Function-based, free-form, lattice and Coons patch shadings painted by sh.
    ("meshes", "/S4 sh /S5 sh /S6 sh q 0 0 200 100 re W n /S1 sh Q",
     {"resources": "/Shading << /S4 5 0 R /S5 6 0 R /S6 7 0 R /S1 8 0 R >>",
      "objects": [pdfmake.stream("/ShadingType 4 /BitsPerFlag 8 " + _MESH_KEYS, _STRIP),
                  pdfmake.stream("/ShadingType 5 /VerticesPerRow 3 " + _MESH_KEYS, _LATTICE),
                  pdfmake.stream("/ShadingType 6 /BitsPerFlag 8 " + _MESH_KEYS, _PATCHES),
                  "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [80 0 0 80 110 10] "
                  "/Function 9 0 R >>",
                  pdfmake.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                                 "{ 2 copy add 2 div }")]}))


SHAPES.append(
    # Clipping text: mode 7 clips the fill that follows up to the restore; mode 5 strokes the
    # outlines and clips too; after the restore nothing is clipped.
    ("textclip", "q BT /F1 60 Tf 7 Tr 10 120 Td (Clip) Tj ET 0 0 1 rg 0 100 200 100 re f Q "
                 "q BT /F1 60 Tf 5 Tr 10 30 Td (Tx) Tj ET 1 0 0 rg 0 0 200 100 re f Q 0 1 0 rg 150 0 50 20 re f",
     {"resources": "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /FirstChar 67 "
                   "/LastChar 120 /Widths [%s] >> >>" % " ".join(
                       str({"C": 722, "l": 278, "i": 278, "p": 611, "T": 611, "x": 556}.get(chr(c), 0))
                       for c in range(67, 121))}))


def ae(a, b):
    p = run(["compare", "-metric", "AE", "-fuzz", "25%", a, b, "null:"])
    try:
        return float(p.stderr.split()[0])
    except (ValueError, IndexError):
        return float("inf")


# The CTest sample of the shapes: both fill rules, clips, dashes, images, turned pages and
# annotations.
QUICK_SHAPES = ("fills", "clip", "dashes", "images", "rotate90", "rotate-270", "group", "softmask", "tiling", "meshes",
                "textclip", "annots")


def check_shapes(tool, tmp, quick):
    for name, content, keys in SHAPES:
        if quick and name not in QUICK_SHAPES:
            continue
        pdf = pdfmake.write_pdf(os.path.join(tmp, name + ".pdf"), content, **keys)
        ours = os.path.join(tmp, name + ".png")
        p = render(tool, pdf, ours, "--dpi", "100", timeout=30)
        if p.returncode != 0:
            fail("shapes: %s: exit %d %s" % (name, p.returncode, p.stderr.strip()))
            continue
        pop = os.path.join(tmp, name + "-p")
        run(["pdftoppm", "-r", "100", "-png", "-singlefile", pdf, pop])
        mu = os.path.join(tmp, name + "-m.png")
        run(["mutool", "draw", "-q", "-r", "100", "-o", mu, pdf])
        pixels = int(p.stdout.split()[2].split("x")[0]) * int(p.stdout.split()[2].split("x")[1])
        refs = ae(pop + ".png", mu)
        best = min(ae(ours, pop + ".png"), ae(ours, mu))
        allowed = max(0.02 * pixels, 1.5 * refs)
        if best > allowed:
            fail("shapes: %s: %d pixels differ from the nearer reference (allowed %d)" % (name, best, allowed))


def check_robust(tool, files, tmp):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    for pdf in files:
        out = os.path.join(tmp, "p%d.png")
        try:
            p = render(tool, pdf, out, "--pages", "1-#", "--dpi", "72", timeout=30 * 50, env=env)
        except subprocess.TimeoutExpired:
            fail("robust: %s: over the time bound" % os.path.basename(pdf))
            continue
        if p.returncode not in (0, 2, 3) or "Sanitizer" in p.stderr or "runtime error" in p.stderr:
            fail("robust: %s: exit %d %s" % (os.path.basename(pdf), p.returncode, p.stderr[-300:]))
        for f in os.listdir(tmp):
            if f.startswith("p") and f.endswith(".png"):
                os.remove(os.path.join(tmp, f))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["files", "bands", "shapes", "robust"])
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", help="the corpus folder (every mode but shapes, which draws its own pages)")
    ap.add_argument("--files", default="", help="comma-separated corpus files (default: the whole folder)")
    ap.add_argument("--quick", action="store_true", help="the CTest sample: fewer cases, lower resolution")
    a = ap.parse_args()
    names = [n for n in a.files.split(",") if n]
    if a.mode != "shapes" and not a.corpus:
        ap.error("--corpus is needed by mode " + a.mode)
    with tempfile.TemporaryDirectory() as tmp:
        if a.mode == "files":
            sample = os.path.join(a.corpus, "samples", "003-pdflatex-image_pdflatex-image.pdf")
            multi = os.path.join(a.corpus, "samples", "004-pdflatex-4-pages_pdflatex-4-pages.pdf")
            check_files(a.tool, sample, multi, tmp, a.quick)
        elif a.mode == "bands":
            check_bands(a.tool, corpus_files(a.corpus, "samples", names), tmp, "72" if a.quick else "150")
        elif a.mode == "shapes":
            check_shapes(a.tool, tmp, a.quick)
        else:
            check_robust(a.tool, corpus_files(a.corpus, "qpdf", names), tmp)
    print("%d failures" % len(FAILS))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
