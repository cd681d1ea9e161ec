#!/usr/bin/env python3
"""The image commands of ipdtool end to end, with ImageMagick, pngcheck, tiffinfo, djpeg and
cjpeg as the oracles:
- imgwrite: rows read back in every format, refusals with the engine's code, resolution and
  texts (pngcheck, the BMP header), a three-page TIFF with its compressions and descriptions;
- imgread: samples and alpha planes as ImageMagick reads them, code 55 refusals, files cut in
  half fail cleanly, no temporary file left;
- picture: a scaled image gives the block means in every format (BMP stores rows bottom up, the
  others top down), a scaled bilevel image is the same in PNG and BMP, data that ends early
  gives its rows and then zero rows, a non-image is refused;
  fax data copied into a TIFF strip only where TIFF keeps it the same way.

  image_commands.py --tool build/bin/ipdtool
"""
import argparse
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

failures = []


def run(argv, timeout=120, env=None):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout, env=env)
        return p.returncode, p.stdout, p.stderr.decode("latin-1")
    except subprocess.TimeoutExpired:
        return 124, b"", "timeout"


def check(what, ok, detail=""):
    if not ok:
        failures.append("%s %s" % (what, detail))


def refused(what, result, code):
    """Exit 2 with the one line "ipdtool: CMD: error CODE: MESSAGE"."""
    rc, _, err = result
    lines = err.strip().splitlines()
    check(what, rc == 2 and len(lines) == 1 and re.search(r": error %d: " % code, lines[0]) is not None,
          "exit %d: %r" % (rc, err[-300:]))


def pixels(path, layout):
    rc, out, err = run(["convert", path, "-depth", "8", layout + ":-"])
    return out if rc == 0 else None


def djpeg(path):
    return run(["djpeg", "-pnm", path])[1]


# ---- imgwrite ------------------------------------------------------------------------------

W, H = 13, 5
ROW = {1: (W + 7) // 8, 2: (W + 7) // 8, 3: W, 4: 3 * W, 5: 4 * W, 6: 4 * W}
LAYOUT = {3: "gray", 4: "rgb", 5: "cmyk", 6: "rgba"}


def rows_of(kind):
    n = ROW[kind]
    data = bytearray((y * 53 + i * 29 + (i % 3) * 71) & 0xFF for y in range(H) for i in range(n))
    if kind in (1, 2):  # pad bits past the width stay clear
        for y in range(H):
            data[y * n + n - 1] &= 0xF8
    return bytes(data)


def widen_bits(data):  # imgwrite's bilevel rows: a set bit is white
    n = ROW[1]
    return bytes(255 if (data[y * n + x // 8] >> (7 - x % 8)) & 1 else 0 for y in range(H) for x in range(W))


def cjpeg_of(tmp, pixels_, grey):
    pnm = os.path.join(tmp, "ref.pnm")
    with open(pnm, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (b"P5" if grey else b"P6", W, H) + pixels_)
    ref = os.path.join(tmp, "ref.jpg")
    run(["cjpeg", "-quality", "85", "-outfile", ref, pnm])
    return djpeg(ref)


def cmyk_to_rgb(data):
    out = bytearray()
    for i in range(0, len(data), 4):
        k = data[i + 3]
        out += bytes(255 - min(255, data[i + c] + k) for c in range(3))
    return bytes(out)


ACCEPTED = {"png": {1, 2, 3, 4, 6}, "tiff": {1, 2, 3, 4, 5, 6}, "bmp": {1, 3, 4}, "jpeg": {3, 4, 5}}
REFUSAL = {"png": 14, "tiff": 14, "bmp": 19, "jpeg": 19}


def write_raws(tmp):
    for kind in range(1, 7):
        with open(os.path.join(tmp, "k%d.raw" % kind), "wb") as f:
            f.write(rows_of(kind))


def imgwrite_table(tool, tmp, fmt):
    kinds = ACCEPTED[fmt]
    for kind in range(1, 7):
        raw = os.path.join(tmp, "k%d.raw" % kind)
        out = os.path.join(tmp, "w.%s" % fmt)
        r = run([tool, "imgwrite", "--format", fmt, "--kind", str(kind), "%dx%d" % (W, H), raw, out])
        what = "imgwrite %s kind %d" % (fmt, kind)
        if kind not in kinds:
            refused(what, r, REFUSAL[fmt])
            continue
        check(what, r[0] == 0, r[2])
        rows = rows_of(kind)
        if fmt == "jpeg":
            want = cjpeg_of(tmp, cmyk_to_rgb(rows) if kind == 5 else rows, kind == 3)
            check(what + " (as cjpeg)", djpeg(out) == want)
        elif kind in (1, 2):
            check(what, pixels(out, "gray") == widen_bits(rows))
        else:
            check(what, pixels(out, LAYOUT[kind]) == rows)


def imgwrite_options(tool, tmp):
    # Resolution in PNG and BMP, both texts in PNG.
    raw = os.path.join(tmp, "k4.raw")
    for dpi, ppm in ((72, 2834), (300, 11808), (96, 3779)):
        png, bmp = os.path.join(tmp, "d.png"), os.path.join(tmp, "d.bmp")
        run([tool, "imgwrite", "--dpi", str(dpi), "--text", "A comment", "(c) Me", "%dx%d" % (W, H), raw, png])
        _, out, _ = run(["pngcheck", "-v", "-t", png])
        out = out.decode("latin-1")
        check("png pHYs at %d dpi" % dpi, "%dx%d pixels/meter" % (ppm, ppm) in out, out)
        check("png texts", re.search(r"keyword: Comment.*A comment.*keyword: Copyright.*\(c\) Me", out, re.S) is not None, out)
        run([tool, "imgwrite", "--format", "bmp", "--dpi", str(dpi), "%dx%d" % (W, H), raw, bmp])
        with open(bmp, "rb") as f:
            header = f.read(54)
        check("bmp density at %d dpi" % dpi, struct.unpack("<ii", header[38:46]) == (ppm, ppm))
    # Three pages in one TIFF stream: Group 4 at 1 bit, PackBits otherwise, the description.
    for kind, compression in ((1, "CCITT Group 4"), (4, "PackBits")):
        tif = os.path.join(tmp, "p.tif")
        r = run([tool, "imgwrite", "--format", "tiff", "--kind", str(kind), "--pages", "3", "--text", "Note", "Mine",
                 "%dx%d" % (W, H), os.path.join(tmp, "k%d.raw" % kind), tif])
        check("tiff pages kind %d" % kind, r[0] == 0, r[2])
        _, out, _ = run(["tiffinfo", "-D", tif])
        out = out.decode("latin-1")
        check("tiff 3 directories", out.count("TIFF Directory at") == 3, out[:400])
        check("tiff compression kind %d" % kind, out.count("Compression Scheme: %s" % compression) == 3, out[:400])
        check("tiff description", out.count("ImageDescription: Note Mine") == 3, out[:400])
    # Other formats refuse a second page.
    r = run([tool, "imgwrite", "--format", "png", "--pages", "2", "%dx%d" % (W, H), raw, os.path.join(tmp, "p.png")])
    check("png second page refused", r[0] == 2, r[2])


# ---- imgread -------------------------------------------------------------------------------

def bmp_file(path, width, height, bpp, rows_top_first, palette=b"", used=0, compression=0):
    data = b""
    n = abs(height)
    for i in range(n):
        row = rows_top_first[i if height < 0 else n - 1 - i]
        data += row + b"\0" * (-len(row) % 4)
    off = 54 + len(palette)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IIII", off + len(data), 0, off, 40) +
                struct.pack("<iiHHIIiiII", width, height, 1, bpp, compression, len(data), 2834, 2834, used, 0) +
                palette + data)


def imgread_checks(tool, tmp):
    def make(name, *args, coder=""):
        path = os.path.join(tmp, name)
        rc, _, err = run(["convert", *args, coder + path])
        check("make " + name, rc == 0, err)
        return path

    env = dict(os.environ, TMPDIR=os.path.join(tmp, "t"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    grad = ["-size", "17x11", "gradient:red-blue", "-depth", "8"]
    alpha = ["(", "-size", "17x11", "gradient:white-black", ")", "-alpha", "off", "-compose", "CopyOpacity",
             "-composite"]
    cases = [  # file, expected components, alpha plane, samples as ImageMagick gives them
        (make("rgba.png", *grad, *alpha), 3, True, "rgb"),
        (make("pal.png", *grad, "-colors", "5", coder="png8:"), 3, False, "rgb"),
        (make("rgb16.png", *grad[:3], "-depth", "16"), 3, False, "rgb"),
        (make("interlaced.png", *grad, "-interlace", "PNG"), 3, False, "rgb"),
        (make("rgba.tif", *grad, *alpha, "-define", "tiff:alpha=unassociated"), 3, True, "rgb"),
        (make("tiled.tif", *grad, "-define", "tiff:tile-geometry=16x16"), 3, False, "rgb"),
        (make("planar.tif", *grad, "-interlace", "plane"), 3, False, "rgb"),
        (make("palette.tif", *grad, "-colors", "5", "-type", "palette"), 3, False, "rgb"),
        (make("rgb.bmp", *grad, "-type", "truecolor", coder="bmp3:"), 3, False, "rgb"),
    ]
    for path, components, has_alpha, layout in cases:
        raw, plane = os.path.join(tmp, "out.raw"), os.path.join(tmp, "out.alpha")
        for p in (raw, plane):
            if os.path.exists(p):
                os.unlink(p)
        rc, out, err = run([tool, "imgread", "--raw", raw, "--alpha", plane, path], env=env)
        name = os.path.basename(path)
        check("imgread " + name, rc == 0, err)
        if rc:
            continue
        info = dict(l.split(": ", 1) for l in out.decode().splitlines())
        check("imgread %s components" % name, info.get("components") == str(components), info)
        check("imgread %s alpha" % name, info.get("alpha") == ("yes" if has_alpha else "no"), info)
        with open(raw, "rb") as f:
            check("imgread %s samples" % name, f.read() == pixels(path, layout))
        if has_alpha:
            rc2, want, _ = run(["convert", path, "-alpha", "extract", "-depth", "8", "gray:-"])
            with open(plane, "rb") as f:
                check("imgread %s alpha plane" % name, f.read() == want)
    check("imgread leaves no temporary file", not os.listdir(env["TMPDIR"]), os.listdir(env["TMPDIR"]))
    # Refused layouts: code 55.
    bmp_file(os.path.join(tmp, "indexed.bmp"), 4, 2, 8, [b"\0\1\2\3", b"\3\2\1\0"], bytes(16), used=4)
    bmp_file(os.path.join(tmp, "rle.bmp"), 4, 2, 8, [b"\0\1\2\3", b"\3\2\1\0"], compression=1)
    make("grey16.tif", "-size", "5x3", "gradient:", "-depth", "16")
    for name in ("indexed.bmp", "rle.bmp", "grey16.tif"):
        refused("imgread " + name, run([tool, "imgread", "--raw", os.devnull, os.path.join(tmp, name)]), 55)
    # Cut in half: a clean failure or a clean (partial) read, never a crash.
    for name in ("rgba.png", "interlaced.png", "tiled.tif", "rgba.tif", "rgb.bmp"):
        with open(os.path.join(tmp, name), "rb") as f:
            data = f.read()
        half = os.path.join(tmp, "half-" + name)
        with open(half, "wb") as f:
            f.write(data[: len(data) // 2])
        rc, _, err = run([tool, "imgread", "--raw", os.path.join(tmp, "h.raw"), half])
        check("imgread half " + name, rc in (0, 2) and "Sanitizer" not in err and "runtime error" not in err,
              "exit %d %s" % (rc, err[-300:]))


# ---- picture -------------------------------------------------------------------------------

def write_pdf(path, images):
    """One page drawing the given image streams (dictionary text, samples, optionally the
    encoded data as it is); objects 5, 6, ..."""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"]
    names = b" ".join(b"/Im%d %d 0 R" % (i, 5 + i) for i in range(len(images)))
    objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << %s >> >> "
                b"/Contents 4 0 R >>" % names)
    content = b" ".join(b"q 100 0 0 100 %d 0 cm /Im%d Do Q" % (100 * i, i) for i in range(len(images)))
    objs.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    for d, data, *encoded in images:
        if encoded:
            packed = encoded[0]
        else:
            packed = zlib.compress(data)
            d += b" /Filter /FlateDecode"
        objs.append(b"<< /Type /XObject /Subtype /Image %s /Length %d >>\nstream\n"
                    % (d, len(packed)) + packed + b"\nendstream")
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n")
        offsets = []
        for i, o in enumerate(objs):
            offsets.append(f.tell())
            f.write(b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1))
        for o in offsets:
            f.write(b"%010d 00000 n \n" % o)
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref))


def picture_checks(tool, tmp):
    grey = bytes((x * 7 + y * 13 + x * y) & 0xFF for y in range(100) for x in range(100))
    bits = bytes((y * 37 + i * 101) & 0xFF for y in range(29) for i in range(5))  # 37 x 29, 5 bytes a row
    pdf = os.path.join(tmp, "pic.pdf")
    grey_dict = b"/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8"
    write_pdf(pdf, [(grey_dict, grey),
                    (b"/Width 37 /Height 29 /ColorSpace /DeviceGray /BitsPerComponent 1", bits),
                    (grey_dict + b" /Filter /FlateDecode", None, zlib.compress(grey[:4950]))])
    # Output pixel (x, y) is the mean of source rows and columns 2y-1, 2y and 2x-1, 2x (row and
    # column 0: 0 and 1).
    means = bytearray()
    for y in range(50):
        r = 2 * y - 1 if y else 0
        for x in range(50):
            c = 2 * x - 1 if x else 0
            means.append((grey[r * 100 + c] + grey[r * 100 + c + 1] + grey[(r + 1) * 100 + c] +
                          grey[(r + 1) * 100 + c + 1]) // 4)
    env = dict(os.environ, TMPDIR=os.path.join(tmp, "p"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    outs = {}
    for fmt in ("png", "tiff", "bmp", "jpeg"):
        out = outs[fmt] = os.path.join(tmp, "g.%s" % fmt)
        r = run([tool, "picture", "--format", fmt, "--size", "50x50", pdf, "5", out], env=env)
        check("picture grey %s" % fmt, r[0] == 0, r[2])
        if fmt != "jpeg":
            check("picture grey %s block means" % fmt, pixels(out, "gray") == bytes(means))
    pgm = os.path.join(tmp, "means.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5\n50 50\n255\n" + bytes(means))
    run(["cjpeg", "-quality", "85", "-outfile", os.path.join(tmp, "means.jpg"), pgm])
    check("picture grey jpeg as cjpeg", djpeg(outs["jpeg"]) == djpeg(os.path.join(tmp, "means.jpg")))
    for fmt in ("png", "bmp"):
        r = run([tool, "picture", "--format", fmt, "--size", "12x10", pdf, "6", os.path.join(tmp, "b." + fmt)], env=env)
        check("picture bilevel %s" % fmt, r[0] == 0, r[2])
    check("picture bilevel png = bmp",
          pixels(os.path.join(tmp, "b.png"), "gray") == pixels(os.path.join(tmp, "b.bmp"), "gray") is not None)
    check("picture leaves no temporary file", not os.listdir(env["TMPDIR"]), os.listdir(env["TMPDIR"]))
    # Data that ends early: the rows present, the rest zero (black), in every format.
    for fmt in ("png", "tiff", "bmp"):
        out = os.path.join(tmp, "short." + fmt)
        r = run([tool, "picture", "--format", fmt, pdf, "7", out])
        check("picture of short data %s" % fmt, r[0] == 0, r[2])
        check("picture of short data %s rows" % fmt, pixels(out, "gray") == grey[:4950] + bytes(5050))
    r = run([tool, "picture", pdf, "4", os.path.join(tmp, "x.png")])
    check("picture of a non-image", r[0] == 2 and re.search(r"error \d+: ", r[2]) is not None, r[2])


def tiff_strip(path):
    """The one strip of a TIFF file and its compression."""
    dump = run(["tiffdump", path])[1].decode("latin-1")
    off = re.search(r"StripOffsets \(273\) \w+ \(\d+\) 1<(\d+)>", dump)
    cnt = re.search(r"StripByteCounts \(279\) \w+ \(\d+\) 1<(\d+)>", dump)
    comp = re.search(r"Compression \(259\) SHORT \(3\) 1<(\d+)>", dump)
    if not (off and cnt and comp):
        return None, None
    with open(path, "rb") as f:
        data = f.read()
    return data[int(off.group(1)):int(off.group(1)) + int(cnt.group(1))], int(comp.group(1))


def fax_checks(tool, tmp):
    """Fax data copied into TIFF strips only where TIFF stores it the same way (Group 3 rows after
    end-of-line codes, Group 4 rows without); otherwise decoded. Pixels as pdfimages shows them."""
    src = os.path.join(tmp, "src.tif")
    run(["convert", "-size", "61x37", "xc:white", "-fill", "black", "-draw", "circle 30,18 30,4", "-draw",
         "rectangle 2,2 12,30", "-monochrome", "-depth", "1", src])
    coded = {}
    for scheme in ("g3", "g3:2d", "g4"):
        out = os.path.join(tmp, scheme.replace(":", "_") + ".tif")
        run(["tiffcp", "-c", scheme, "-r", "1000", src, out])
        coded[scheme] = tiff_strip(out)[0]
    cases = [  # coding, decode parameters, copied, TIFF compression
        ("g3", b"/K 0 /EndOfLine true", True, 3),
        ("g3", b"/K 0", False, 4),
        ("g3:2d", b"/K 1 /EndOfLine true", True, 3),
        ("g4", b"/K -1", True, 4),
    ]
    pdf = os.path.join(tmp, "fax.pdf")
    write_pdf(pdf, [(b"/Width 61 /Height 37 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                     b"/DecodeParms << /Columns 61 /Rows 37 %s >>" % parms, None, coded[scheme])
                    for scheme, parms, _, _ in cases])
    run(["pdfimages", "-png", pdf, os.path.join(tmp, "ref")])
    for i, (scheme, parms, copied, compression) in enumerate(cases):
        what = "fax %s %s" % (scheme, parms.decode())
        out = os.path.join(tmp, "fax%d.tif" % i)
        r = run([tool, "picture", "--format", "tiff", "--flags", "400", pdf, str(5 + i), out])
        check(what, r[0] == 0, r[2])
        strip, comp = tiff_strip(out)
        check(what + " compression", comp == compression, comp)
        check(what + (" copied" if copied else " decoded"), (strip == coded[scheme]) == copied)
        ref = os.path.join(tmp, "ref-%03d.png" % i)
        check(what + " pixels", pixels(out, "gray") == pixels(ref, "gray") is not None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="imgcmds") as tmp:
        jobs = [(imgwrite_table, fmt) for fmt in ACCEPTED] + [(imgwrite_options,), (imgread_checks,), (picture_checks,), (fax_checks,)]
        dirs = []
        for i, _ in enumerate(jobs):
            dirs.append(os.path.join(tmp, str(i)))
            os.mkdir(dirs[-1])
            write_raws(dirs[-1])
        # The checks are independent; each runs in a folder of its own.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for f in [pool.submit(job[0], a.tool, d, *job[1:]) for job, d in zip(jobs, dirs)]:
                f.result()
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
