#!/usr/bin/env python3
"""Exports every image XObject of the corpus through `ipdtool picture` in four formats and checks
the files: pngcheck -q, jpeginfo -c, tiffinfo -D and identify accept them, or the export is refused
with an error code. For Gray, RGB, ICCBased and Indexed-over-RGB images without Decode or soft mask,
PNG and TIFF pixels (BMP: 8-bit images) equal pdfimages -png (16-bit images: the stream's own
samples); for 8-bit images djpeg of our JPEG equals djpeg of cjpeg -quality 85 on the same pixels. CCITT images are
also written as TIFF with flag 0x400 (fax copy) and compared. Prints counts; exit 1 on a failure.

  picture_corpus.py --tool build/bin/ipdtool --corpus ../shared/corpus [--limit N] [--files a.pdf,...]
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

FORMATS = ["png", "jpeg", "tiff", "bmp"]
EXT = {"png": "png", "jpeg": "jpg", "tiff": "tif", "bmp": "bmp"}


def run(argv, timeout=60, **kw):
    try:
        return subprocess.run(argv, capture_output=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(argv, 124, b"", b"timeout")


def list_images(pdf, password):
    args = ["pdfimages", "-list"]
    if password:
        args += ["-upw", password]
    r = run(args + [pdf])
    seen = {}
    for line in r.stdout.decode("latin-1").splitlines()[2:]:
        f = line.split()
        if len(f) < 12 or f[2] not in ("image", "stencil") or not f[10].isdigit():
            continue  # inline images have no object of their own
        obj = int(f[10])
        if obj and obj not in seen:
            seen[obj] = dict(page=int(f[0]), num=int(f[1]), type=f[2], width=int(f[3]), height=int(f[4]),
                             color=f[5], comp=int(f[6]), bpc=int(f[7]), enc=f[8])
    return seen


def object_dict(pdf, obj, password):
    args = ["qpdf"]
    if password:
        args += ["--password=" + password]
    r = run(args + ["--show-object=%d" % obj, pdf])
    return r.stdout.decode("latin-1")


def validate(fmt, path):
    checks = {"png": ["pngcheck", "-q", path], "jpeg": ["jpeginfo", "-c", path],
              "tiff": ["tiffinfo", "-D", path], "bmp": ["identify", path]}
    r = run(checks[fmt])
    return r.returncode == 0


def pixels(path):
    if path.endswith(".tif"):
        # ImageMagick reads 2- and 4-bit min-is-white TIFFs as min-is-black: let libtiff's own
        # RGBA reader widen those first.
        bits = re.search(rb"Bits/Sample: (\d+)", run(["tiffinfo", path]).stdout)
        if bits and bits.group(1) in (b"2", b"4"):
            widened = path + ".rgba.tif"
            if run(["tiff2rgba", path, widened]).returncode != 0:
                return None
            path = widened
    r = run(["convert", "-limit", "memory", "2GiB", "-limit", "area", "2GiB", path, "-alpha", "off",
             "-colorspace", "sRGB", "-depth", "16", "rgb:-"], timeout=300)
    return r.stdout if r.returncode == 0 else None


def samples16(path, grey):
    """16-bit samples, most significant byte first, as the PDF stores them."""
    r = run(["convert", path, "-alpha", "off", "-depth", "16", "-endian", "MSB", ("gray:-" if grey else "rgb:-")])
    return r.stdout if r.returncode == 0 else None


def differing(a, b):
    """Samples (16-bit RGB as ImageMagick reads them) that differ; -1 when a file cannot be read."""
    x, y = pixels(a), pixels(b)
    if x is None or y is None or len(x) != len(y):
        return -1
    if x == y:
        return 0
    return sum(1 for i in range(0, len(x), 2) if x[i:i + 2] != y[i:i + 2])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--files", default="")
    a = ap.parse_args()
    rows = [l.rstrip("\n").split("\t") for l in open(os.path.join(a.corpus, "manifest.tsv"))][1:]
    if a.files:
        wanted = set(a.files.split(","))
        rows = [r for r in rows if os.path.basename(r[0]) in wanted]
    counts = dict(images=0, short=0, written=0, refused=0, invalid=0, crashed=0, compared=0, equal=0, unequal=0,
                  jpeg_compared=0, jpeg_equal=0, fax_copied=0, fax_equal=0, fax_strips=0,
                  fax_strips_equal=0)
    failures = []
    reasons = collections.Counter()
    tmp = tempfile.mkdtemp(prefix="piccorpus")
    # A private copy of the tool: rebuilding it during a long run does not break the run.
    tool = os.path.join(tmp, "ipdtool")
    shutil.copy2(a.tool, tool)
    a.tool = tool
    done_files = 0
    for row in rows:
        pdf = os.path.join(a.corpus, row[0])
        password = row[5] if len(row) > 5 and row[5] not in ("-", "") else None
        if row[2] not in ("ok", "warnings") and not row[2].startswith("ok"):
            continue
        images = list_images(pdf, password)
        if not images:
            continue
        done_files += 1
        if a.limit and done_files > a.limit:
            break
        print("%s: %d images" % (row[0], len(images)), file=sys.stderr, flush=True)
        ref_prefix = os.path.join(tmp, "ref")
        for obj, info in sorted(images.items()):
            counts["images"] += 1
            d = object_dict(pdf, obj, password)
            plain = re.search(r"/Decode(?!Parms)", d) is None and "/SMask" not in d and info["type"] == "image"
            kind = info["color"]
            comparable = plain and (kind in ("gray", "rgb", "icc") or (kind == "index" and re.search(r"/Indexed\s*/DeviceRGB|/Indexed\s*\[?\s*/ICCBased", d) is not None))
            ref = None
            if comparable:
                # Data that ends early is exported with zero rows where pdfimages pads with 255:
                # counted, not compared.
                rows_bytes = (info["width"] * info["comp"] * info["bpc"] + 7) // 8 * info["height"]
                data = run((["qpdf", "--password=" + password] if password else ["qpdf"]) +
                           ["--show-object=%d" % obj, "--filtered-stream-data", pdf]).stdout
                if len(data) < rows_bytes:
                    counts["short"] += 1
                    comparable = False
            if comparable:
                for f in os.listdir(tmp):
                    if f.startswith("ref"):
                        os.unlink(os.path.join(tmp, f))
                args = ["pdfimages", "-png", "-f", str(info["page"]), "-l", str(info["page"])]
                if password:
                    args += ["-upw", password]
                run(args + [pdf, ref_prefix])
                page_list = run((["pdfimages", "-list", "-f", str(info["page"]), "-l", str(info["page"])] +
                                 (["-upw", password] if password else []) + [pdf])).stdout.decode("latin-1").splitlines()[2:]
                for line in page_list:
                    f = line.split()
                    if len(f) > 10 and f[10].isdigit() and int(f[10]) == obj:
                        cand = "%s-%03d.png" % (ref_prefix, int(f[1]))
                        if os.path.exists(cand):
                            ref = cand
                        break
            outs = {}
            for fmt in FORMATS:
                out = os.path.join(tmp, "out.%s" % EXT[fmt])
                if os.path.exists(out):
                    os.unlink(out)
                args = [a.tool, "picture", "--page", str(info["page"]), "--format", fmt]
                if password:
                    args += ["--password", password]
                r = run(args + [pdf, str(obj), out], timeout=120)
                name = "%s obj %d %s" % (row[0], obj, fmt)
                if r.returncode == 2 and re.search(rb"error \d+:", r.stderr):
                    counts["refused"] += 1
                    # The reason without the object number: "png: error 14: Cannot output ...".
                    reason = r.stderr.decode("latin-1").strip().split("picture: ", 1)[-1]
                    reasons["%s: %s" % (fmt, re.sub(r"\d{2,}", "N", reason)[:90])] += 1
                    continue
                if r.returncode != 0:
                    counts["crashed"] += 1
                    failures.append("%s: exit %d %s" % (name, r.returncode, r.stderr.decode("latin-1")[-300:]))
                    continue
                if not validate(fmt, out):
                    counts["invalid"] += 1
                    failures.append("%s: not valid" % name)
                    continue
                counts["written"] += 1
                outs[fmt] = out
            if comparable and info["bpc"] == 16 and kind in ("gray", "rgb"):
                # 16-bit samples go into PNG and TIFF as they are; pdfimages brings them down to
                # 8 bits (and turns 65535 into 0), so the stream's own samples are the reference.
                raw = data[:rows_bytes]
                for fmt in ("png", "tiff"):
                    if fmt in outs:
                        counts["compared"] += 1
                        if samples16(outs[fmt], kind == "gray") == raw:
                            counts["equal"] += 1
                        else:
                            counts["unequal"] += 1
                            failures.append("%s obj %d %s: 16-bit samples differ from the stream's" % (row[0], obj, fmt))
            elif ref:
                for fmt in ("png", "tiff", "bmp"):
                    if fmt not in outs or (fmt == "bmp" and info["bpc"] != 8):
                        continue
                    counts["compared"] += 1
                    n = differing(outs[fmt], ref)
                    if n == 0:
                        counts["equal"] += 1
                    else:
                        counts["unequal"] += 1
                        failures.append("%s obj %d %s: %d pixels differ from pdfimages" % (row[0], obj, fmt, n))
            if "png" in outs and "jpeg" in outs and info["bpc"] == 8 and info["type"] == "image":
                grey = run(["identify", "-format", "%[channels]", outs["png"]]).stdout.decode().startswith("gray")
                pnm = os.path.join(tmp, "pix.pnm")
                run(["convert", outs["png"], "-alpha", "off", "-depth", "8", ("pgm:" if grey else "ppm:") + pnm])
                refjpg = os.path.join(tmp, "ref.jpg")
                run(["cjpeg", "-quality", "85", "-outfile", refjpg, pnm])
                mine = run(["djpeg", "-pnm", outs["jpeg"]]).stdout
                theirs = run(["djpeg", "-pnm", refjpg]).stdout
                counts["jpeg_compared"] += 1
                if mine == theirs and mine:
                    counts["jpeg_equal"] += 1
                else:
                    failures.append("%s obj %d jpeg: differs from cjpeg" % (row[0], obj))
            if info["enc"] == "ccitt" and ref:
                out = os.path.join(tmp, "fax.tif")
                r = run([a.tool, "picture", "--page", str(info["page"]), "--format", "tiff", "--flags", "400",
                         pdf, str(obj), out])
                if r.returncode == 0:
                    counts["fax_copied"] += 1
                    if differing(out, ref) == 0:
                        counts["fax_equal"] += 1
                    else:
                        failures.append("%s obj %d fax copy differs" % (row[0], obj))
                    # Where the data was copied, the one strip is the stream's raw data.
                    dump = run(["tiffdump", out]).stdout.decode("latin-1")
                    off = re.search(r"StripOffsets \(273\) \w+ \(\d+\) 1<(\d+)>", dump)
                    cnt = re.search(r"StripByteCounts \(279\) \w+ \(\d+\) 1<(\d+)>", dump)
                    comp = re.search(r"Compression \(259\) SHORT \(3\) 1<(\d+)>", dump)
                    if off and cnt and comp and comp.group(1) in ("3", "4"):
                        counts["fax_strips"] += 1
                        data = open(out, "rb").read()[int(off.group(1)):int(off.group(1)) + int(cnt.group(1))]
                        raw = run(["qpdf", "--show-object=%d" % obj, "--raw-stream-data", pdf]).stdout
                        if data == raw:
                            counts["fax_strips_equal"] += 1
                        else:
                            failures.append("%s obj %d fax strip differs from the raw stream" % (row[0], obj))
    shutil.rmtree(tmp, ignore_errors=True)
    for k, v in counts.items():
        print("%s: %d" % (k, v))
    for reason, n in reasons.most_common():
        print("refused %d x %s" % (n, reason))
    for f in failures[:60]:
        print("FAIL", f)
    bad = counts["crashed"] + counts["invalid"] + counts["unequal"] + (counts["jpeg_compared"] - counts["jpeg_equal"])
    bad += counts["fax_copied"] - counts["fax_equal"] + counts["fax_strips"] - counts["fax_strips_equal"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
