#!/usr/bin/env python3
"""Redaction, colour catalogue, fill-in blanks and selection edits of ipdtool, against qpdf, poppler and
mutool.

Usage: pageops_check.py --tool IPDTOOL --corpus CORPUS [--all]

Fixtures are written here:
- a page with "Quarterly" in its text and in /Title, the XMP packet, a field value and a
  bookmark, and "Quarterlys" beside it. ipdtool edit --redact Quarterly (exit 3: the field's
  value changed, named on stderr): pdftotext and the
  uncompressed file (qpdf --qdf) hold no "quarterly" in any case, "Quarterlys" stays in the text;
  its AES-256 copy (whose XMP packet is compressed) redacted with the password passes qpdf
  --check and holds no such string; --redact then --undo leaves every string of the file byte-equal.
- a flat form: a 10 x 10 box (tick box of that box within 0.5), a box split in comb cells by
  two vertical lines (the cell under the point), a line of underscores (a text blank above it),
  a point beside any drawing (exit 3); blue text: ipdtool swatches lists 0000FF, black and red
  as text colours.
- clipboard: a corpus page and a blank page of its size; paste --from 1 --to 2, through the
  copies and through the clipboard file (--file): every pdftotext -bbox word of page 1 is on
  page 2 within 0.5; (with --all) --centre puts the pasted box's centre at the rectangle's within 0.5 and
  moves every word by the box's move; a link planted under the clipboard file's name gives exit
  2, OUT not written, what the link points at unchanged.
- selection edits on a page of boxes, a triangle, a turned inline image and a line, measured in
  mutool trace within 0.01: --align L gives equal left edges; --distribute h equal gaps with the
  outer boxes in place; --stretch R by minus twice the width mirrors the triangle about its left
  edge; --dash 3 gives [3 3]; --border 4 lies 2 outside every edge of the turned image;
  --opacity 0.5 gives every object alpha 0.5 through one ExtGState.
With --all (on demand), also:
- insertion: convert-made PNG with alpha, RGB and CMYK JPEG, 8-bit TIFF with an ICC profile,
  16-bit TIFF and BMP on a blank 612 x 792 page: qpdf --check clean, pdfimages -list sizes,
  colour and soft mask, the rendered box (convert -trim of pdftoppm -r 72) within 1 pixel of
  the insertion box, PSNR of the rendered picture against the source at least 35 dB;
  --replace of an image by a picture of its proportions keeps its box.
- downsampling: a 3000 x 2000 JPEG drawn at 720 x 480: --colour 225:150 gives 150 +- 1 ppi on
  the same box with PSNR at least 30 dB; threshold 300 leaves the stream byte-equal; --crop of
  the image half outside the crop box keeps the visible half plus 10 samples.
- swatches: every text colour mutool draw -F stext finds (first 100 pages, within 2/255) is a
  text swatch, for a few corpus files.
- the redaction through ipdtool type --redact as well.
Exit 0 when all hold, 1 otherwise.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402

FAILS = []


def check(ok, what):
    if not ok:
        FAILS.append(what)
        print("FAIL:", what)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def write_raw(path, objects):
    """A classic file of the numbered objects, 1 the catalog and 9 the info dictionary."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 9 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(bytes(out))


def quarterly_pdf(path):
    content = b"BT /F1 14 Tf 72 700 Td (The Quarterly report and the Quarterlys list.) Tj ET"
    xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
           b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
           b'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt><rdf:li xml:lang="x-default">'
           b'Quarterly figures</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>'
           b'<?xpacket end="w"?>')
    write_raw(path, [
        b"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Metadata 8 0 R /AcroForm << /Fields [10 0 R] >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        b"/Contents 4 0 R /Annots [10 0 R] >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
        b"<< /Title (Quarterly summary) /Parent 6 0 R /Dest [3 0 R /XYZ 0 792 0] >>",
        b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream",
        b"<< /Title (Quarterly report) /Producer (fixture) >>",
        b"<< /FT /Tx /T (period) /V (Quarterly) /DA (/Helv 0 Tf 0 g) /Type /Annot /Subtype /Widget "
        b"/Rect [72 600 272 620] /P 3 0 R >>",
    ])


def qdf(path, password=None):
    args = ["qpdf", "--qdf", "--object-streams=disable"]
    if password:
        args += ["--password=" + password, "--decrypt"]
    return run(args + [path, "-"]).stdout


def strings(data):
    """The literal strings of a file, in order."""
    return re.findall(rb"\((?:[^()\\]|\\.)*\)", data)


def redaction(tool, tmp, command="edit"):
    """The redaction checks through ipdtool COMMAND --redact (edit: the pages' text; type: page 1's)."""
    src = os.path.join(tmp, "q.pdf")
    quarterly_pdf(src)
    out = os.path.join(tmp, "r.pdf")
    r = run([tool, command, src, out, "--redact", "Quarterly"])
    # The field's value changed: exit 3, the change named.
    check(r.returncode == 3 and b"redaction: 1 field value changed" in r.stderr,
          "redact exit %d: %s" % (r.returncode, r.stderr.decode(errors="replace")))
    text = run(["pdftotext", out, "-"]).stdout.decode(errors="replace")
    check(re.findall(r"(?i)quarterly\w*", text) == ["Quarterlys"], "pdftotext after redaction: %r" % text)
    # Text is written in runs: "Quarterlys" stands whole in a string, the redacted word nowhere.
    redacted_word = re.compile(rb"quarterly(?!s)")
    check(not redacted_word.search(qdf(out).lower()), "a string still holds the word")
    check(run(["qpdf", "--check", out]).returncode == 0, "qpdf --check of the redacted file")

    enc = os.path.join(tmp, "qa.pdf")
    run(["qpdf", "--encrypt", "u", "o", "256", "--", src, enc], check=True)
    outa = os.path.join(tmp, "ra.pdf")
    r = run([tool, command, "--password", "u", enc, outa, "--redact", "Quarterly"])
    check(r.returncode == 3, "redact AES-256 exit %d" % r.returncode)
    check(run(["qpdf", "--check", "--password=u", outa]).returncode == 0, "qpdf --check of the AES-256 copy")
    left = [line for line in qdf(outa, "u").splitlines() if redacted_word.search(line.lower())]
    check(not left, "AES-256 copy still holds: %r" % left)

    undone = os.path.join(tmp, "u.pdf")
    r = run([tool, command, src, undone, "--redact", "Quarterly", "--undo"])
    check(r.returncode == 0, "redact --undo exit %d" % r.returncode)
    kept = os.path.join(tmp, "k.pdf")
    run([tool, "type", src, kept], check=True)
    # Dates and generated identifiers differ between any two saves: the strings that held the
    # word (the page's text runs, title, XMP, field value, bookmark) are compared, and none may
    # keep a mark of the redaction. The undone page is laid out as an unedited one.
    def worded(data):
        found = strings(data) + re.findall(rb"<rdf:li[^<]*", data)
        return sorted(x for x in found if b"quarterly" in x.lower())
    def words(path):
        return run(["pdftotext", path, "-"]).stdout.split()
    check(worded(qdf(undone)) == worded(qdf(kept)) and len(worded(qdf(kept))) == 5 and b"XXXX" not in qdf(undone),
          "strings after --undo differ from an unedited save: %r against %r" % (worded(qdf(undone)), worded(qdf(kept))))
    check(words(undone) == words(kept), "page words after --undo differ from an unedited save")


def flat_form(path):
    content = """0 0 0 RG 1 w 100 600 10 10 re S
200 500 120 20 re S 230 500 m 230 520 l S 260 500 m 260 520 l S
BT /F1 12 Tf 72 400 Td (Name: ____________) Tj ET
0 0 1 rg BT /F1 12 Tf 72 300 Td (blue) Tj ET
"""
    pdfmake.write_pdf(path, content, width=612, height=792, resources="/Font << /F1 5 0 R >>",
                      objects=["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"])


def fields(tool, tmp):
    form = os.path.join(tmp, "form.pdf")
    flat_form(form)
    # point, size, wanted box (None: no blank), kind
    cases = [
        ((105, 605), None, (100, 600, 110, 610), "tick"),
        ((105, 605), "0", (100, 600, 110, 610), "tick"),
        ((240, 510), None, (231, 501, 259, 519), "text"),
        ((210, 510), None, (201, 501, 229, 519), "text"),
        ((500, 100), None, None, None),
        ((700, 100), None, None, None),
    ]
    for point, size, box, kind in cases:
        args = [tool, "field", form, "1", str(point[0]), str(point[1])] + (["--size", size] if size else [])
        r = run(args)
        if box is None:
            check(r.returncode == 3 and not r.stdout, "field at %s: exit %d %r" % (point, r.returncode, r.stdout))
            continue
        words = r.stdout.decode().split()
        ok = r.returncode == 0 and len(words) == 5 and words[4] == kind and all(
            abs(float(a) - b) <= 0.5 for a, b in zip(words[:4], box))
        check(ok, "field at %s: %r, wanted %s %s" % (point, r.stdout, box, kind))
    # The underscores: a text blank whose bottom lies on the line of underscores (within 2) and
    # that covers the point.
    r = run([tool, "field", form, "1", "150", "405"])
    words = r.stdout.decode().split()
    ok = r.returncode == 0 and len(words) == 5 and words[4] == "text"
    if ok:
        x0, y0, x1, y1 = map(float, words[:4])
        ok = x0 <= 150 <= x1 and y0 <= 405 <= y1 and 398 <= y0 <= 404 and x1 - x0 > 50
    check(ok, "field on the underscores: %r" % r.stdout)

    r = run([tool, "swatches", form])
    lines = r.stdout.decode().split("\n")
    colours = {line.split()[2] for line in lines if line.endswith(" text")}
    check(r.returncode == 0 and {"000000", "FF0000", "0000FF"} <= colours, "swatches: %r" % r.stdout)


SAMPLES = ""  # the corpus's samples folder (--corpus)


def words(path, page):
    """pdftotext -bbox words of a page: (text, x0, y0, x1, y1), y from the top."""
    out = run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), path, "-"]).stdout.decode(errors="replace")
    return [(m.group(5), float(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)))
            for m in re.finditer(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>',
                                 out)]


def unmatched(want, got, dx=0.0, dy=0.0, tol=0.5):
    """The words of want (moved by dx across and dy down) that no word of got matches within tol."""
    left = list(got)
    missing = []
    for w in want:
        moved = (w[0], w[1] + dx, w[2] + dy, w[3] + dx, w[4] + dy)
        k = next((i for i, g in enumerate(left)
                  if g[0] == moved[0] and all(abs(a - b) <= tol for a, b in zip(g[1:], moved[1:]))), None)
        if k is None:
            missing.append(w)
        else:
            left.pop(k)
    return missing


def page_size(path):
    m = re.search(rb"Page size:\s+([\d.]+) x ([\d.]+)", run(["pdfinfo", path]).stdout)
    return float(m.group(1)), float(m.group(2))


def pasted_box(stdout):
    m = re.match(r"pasted: \d+ box ([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)", stdout.decode())
    return tuple(map(float, m.groups())) if m else None


def clipboard(tool, tmp, samples, centring):
    runtime = os.path.join(tmp, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    for sample in samples:
        src = os.path.join(SAMPLES, sample)
        w, h = page_size(src)
        blank = os.path.join(tmp, "blank.pdf")
        pdfmake.write_pdf(blank, "", width=w, height=h)
        two = os.path.join(tmp, "two.pdf")
        run(["qpdf", "--empty", "--pages", src, "1", blank, "1", "--", two], check=True)
        want = words(two, 1)
        check(len(want) > 10, "%s: page 1 has words" % sample)
        # The centre of a rectangle in the middle of the page (the pasted box stays on it).
        cx, cy = w / 2, h / 2
        centre = [str(v) for v in (cx - 200, cy - 300, cx + 200, cy + 300)]
        for via in ([], ["--file"]):
            what = "%s paste%s" % (sample, " --file" if via else "")
            out = os.path.join(tmp, "pasted.pdf")
            r = run([tool, "paste", two, out, "--from", "1", "--to", "2"] + via, env=env)
            box = pasted_box(r.stdout)
            check(r.returncode == 0 and box, "%s: exit %d %r %r" % (what, r.returncode, r.stdout, r.stderr))
            if not box:
                continue
            missing = unmatched(want, words(out, 2))
            check(not missing, "%s: %d of %d words off: %r" % (what, len(missing), len(want), missing[:3]))
            if not centring:
                continue
            r = run([tool, "paste", two, out, "--from", "1", "--to", "2", "--centre"] + centre + via, env=env)
            moved = pasted_box(r.stdout)
            check(r.returncode == 0 and moved, "%s --centre: exit %d %r" % (what, r.returncode, r.stderr))
            if not moved:
                continue
            mx, my = (moved[0] + moved[2]) / 2, (moved[1] + moved[3]) / 2
            check(abs(mx - cx) <= 0.5 and abs(my - cy) <= 0.5, "%s --centre: box centre %.2f %.2f" % (what, mx, my))
            missing = unmatched(want, words(out, 2), moved[0] - box[0], box[1] - moved[1])
            check(not missing, "%s --centre: %d words off: %r" % (what, len(missing), missing[:3]))
        # The page's text analysed into text boxes, which copy as objects: onto the blank page
        # (through memory and through the clipboard file), then onto their own page with the copy
        # centred lower down, where the copy's words that stay on the page lie beside the originals.
        box = None
        for via in ([], ["--file"]):
            what = "%s text boxes paste%s" % (sample, " --file" if via else "")
            out = os.path.join(tmp, "boxes.pdf")
            r = run([tool, "paste", two, out, "--from", "1", "--to", "2", "--text-boxes"] + via, env=env)
            placed = pasted_box(r.stdout)
            check(r.returncode == 0 and placed, "%s: exit %d %r %r" % (what, r.returncode, r.stdout, r.stderr))
            if not placed:
                continue
            box = box or placed
            missing = unmatched(want, words(out, 2))
            check(not missing, "%s: %d of %d words off: %r" % (what, len(missing), len(want), missing[:3]))
            check(run(["qpdf", "--check", out]).returncode == 0, "%s: qpdf --check" % what)
        if box:
            out = os.path.join(tmp, "boxes.pdf")
            lower = [str(v) for v in (0, 0, w, h * 0.6)]
            r = run([tool, "paste", two, out, "--from", "1", "--to", "1", "--text-boxes", "--centre"] + lower, env=env)
            moved = pasted_box(r.stdout)
            check(r.returncode == 0 and moved, "%s text boxes on their page: exit %d %r" % (sample, r.returncode, r.stderr))
            if moved:
                dx, dy = moved[0] - box[0], box[1] - moved[1]
                got = words(out, 1)
                shown = [x for x in want if x[4] + dy < h - 1]
                check(shown and not unmatched(want, got) and not unmatched(shown, got, dx, dy),
                      "%s text boxes on their page: %d words, %d of the copy's %d on the page" %
                      (sample, len(got), len(shown) - len(unmatched(shown, got, dx, dy)), len(shown)))
    # A link planted under the clipboard file's name: refused, and what it points at left alone.
    victim = os.path.join(tmp, "victim.txt")
    with open(victim, "w") as f:
        f.write("keep me\n")
    name = os.path.join(runtime, "tarvo", "tarvoClipboard")
    if os.path.lexists(name):
        os.unlink(name)
    os.symlink(victim, name)
    out = os.path.join(tmp, "linked.pdf")
    r = run([tool, "paste", two, out, "--from", "1", "--to", "2", "--file"], env=env)
    with open(victim) as f:
        kept = f.read()
    check(r.returncode == 2 and kept == "keep me\n" and not os.path.exists(out) and r.stderr.count(b"\n") == 1,
          "planted link: exit %d, target %r, stderr %r" % (r.returncode, kept, r.stderr))


def traced(path):
    """The painting calls of page 1 (mutool trace): (element, its attributes, points in page space).
    A path gives its points, an image the corners of its unit square."""
    import xml.etree.ElementTree as ET
    root = ET.fromstring(run(["mutool", "trace", path]).stdout)
    page = root.find("page")
    height = float(page.get("mediabox").split()[3])
    calls = []
    for e in page:
        if "transform" not in e.attrib:
            continue
        a, b, c, d, tx, ty = map(float, e.get("transform").split())
        if e.tag == "fill_image":
            local = [(0, 0), (1, 0), (1, 1), (0, 1)]
        else:
            local = [(float(p.get("x")), float(p.get("y"))) for p in e if p.get("x") is not None]
        points = [(a * x + c * y + tx, height - (b * x + d * y + ty)) for x, y in local]
        calls.append((e.tag, e.attrib, points))
    return calls


def edit_geometry(tool, tmp):
    """Selection edits measured in mutool trace of the saved file, within 0.01: aligned edges,
    equal gaps, a mirrored drag, a dash of one value doubled, a width-4 border 2 outside a
    turned image, one opacity ExtGState shared by every object."""
    src = os.path.join(tmp, "shapes.pdf")
    # Three boxes of unequal widths, a right-angled triangle, a turned inline image (ASCIIHex
    # data) and a stroked line; fills of line width 0, so a box is its shape's.
    pdfmake.write_pdf(src, "0 w 1 0 0 rg 100 600 50 40 re f 0 1 0 rg 200 560 80 30 re f "
                      "0 0 1 rg 400 620 30 60 re f 0.5 g 100 400 m 150 400 l 100 440 l h f "
                      "q 86.60254 50 -25 43.30127 300 150 cm BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 40C0> EI Q "
                      "0 0 1 RG 2 w 300 400 m 400 400 l S", width=612, height=792)
    out = os.path.join(tmp, "shapes-out.pdf")

    def edit(*ops):
        r = run([tool, "edit", src, out] + [str(o) for o in ops])
        check(r.returncode == 0, "edit %s: exit %d %s" % (" ".join(map(str, ops)), r.returncode, r.stderr.decode()))
        return traced(out)

    def xs(points):
        return min(p[0] for p in points), max(p[0] for p in points)

    before = traced(src)
    boxes = lambda calls: [xs(pts) for tag, _, pts in calls if tag == "fill_path" and len(pts) == 4]
    lefts = [xs(pts)[0] for _, _, pts in edit("--select-all", "--align", "L")]
    check(len(lefts) == 6 and max(lefts) - min(lefts) <= 0.01, "--align L: left edges %r" % lefts)

    moved = sorted(boxes(edit("--select-rect", 90, 550, 440, 690, "--distribute", "h")))
    gaps = [b[0] - a[1] for a, b in zip(moved, moved[1:])]
    check(len(moved) == 3 and moved[0] == sorted(boxes(before))[0] and moved[-1] == sorted(boxes(before))[-1]
          and abs(gaps[0] - gaps[1]) <= 0.01 and abs(gaps[0] - 85) <= 0.01, "--distribute h: boxes %r" % moved)

    # The right handle dragged past the left edge by the width: the triangle mirrored about x = 100.
    triangle = lambda calls: sorted(pts for tag, _, pts in calls if tag == "fill_path" and len(pts) == 3)
    want = sorted((200 - x, y) for x, y in triangle(before)[0])
    got = sorted(triangle(edit("--select-rect", 90, 390, 160, 450, "--stretch", "R", -100, 0))[0])
    check(len(got) == 3 and all(abs(a - c) <= 0.01 and abs(b - d) <= 0.01 for (a, b), (c, d) in zip(got, want)),
          "mirrored drag: %r, want %r" % (got, want))

    calls = edit("--select-rect", 270, 140, 390, 250, "--border", 4, "--select-all", "--dash", 3, "--opacity", 0.5)
    image = [pts for tag, _, pts in calls if tag == "fill_image"]
    border = [(attrs, pts) for tag, attrs, pts in calls if tag == "stroke_path" and attrs.get("linewidth") == "4"]
    line = [attrs for tag, attrs, _ in calls if tag == "stroke_path" and attrs.get("linewidth") == "2"]
    check(len(line) == 1 and line[0].get("dash") == "3 3", "--dash 3: %r" % [a.get("dash") for a in line])
    ok = len(image) == 1 and len(border) == 1 and "dash" not in border[0][0] and len(border[0][1]) >= 4
    if ok:
        # Each border edge lies 2 outside the image's nearest edge (both its corners), every
        # corner on the inside.
        corners, pts = image[0], border[0][1][:4]
        for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
            length = ((x1 - x0) ** 2 + (y1 - y0) ** 2) ** 0.5
            dist = sorted(((x1 - x0) * (cy - y0) - (y1 - y0) * (cx - x0)) / length for cx, cy in corners)
            dist = dist if dist[0] >= 0 else [-d for d in reversed(dist)]
            ok = ok and abs(dist[0] - 2) <= 0.01 and abs(dist[1] - 2) <= 0.01
    check(ok, "border of width 4 around the turned image: %r around %r" % (border, image))
    alphas = sorted({attrs.get("alpha", "1") for _, attrs, _ in calls})
    states = re.findall(rb"/ca 0?\.5\b", qdf(out))
    check(alphas == [".5"] and len(states) == 1, "--opacity 0.5: alphas %r, %d states with it" % (alphas, len(states)))


def magick(*args):
    return run(["convert"] + [str(a) for a in args], check=True)


def image_rows(path):
    """pdfimages -list rows: (type, width, height, colour, bpc, enc, x-ppi, y-ppi)."""
    rows = []
    for line in run(["pdfimages", "-list", path]).stdout.decode().splitlines()[2:]:
        f = line.split()
        if len(f) >= 14:
            rows.append((f[2], int(f[3]), int(f[4]), f[5], int(f[7]), f[8], int(f[12]), int(f[13])))
    return rows


def rendered(path, tmp, name):
    """Page 1 rendered at 72 dpi (one pixel a point) as a PNG."""
    base = os.path.join(tmp, name)
    run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png", path, base], check=True)
    return base + ".png"


def trimmed_box(png, page_height):
    """The box of what is not white on a page rendering, in points (y up)."""
    out = run(["convert", png, "-trim", "info:"]).stdout.decode()
    m = re.search(r" (\d+)x(\d+) \d+x\d+\+(\d+)\+(\d+) ", out)
    if not m:
        return None
    w, h, x, y = map(int, m.groups())
    return (x, page_height - y - h, x + w, page_height - y)


def psnr(a, b):
    r = run(["compare", "-metric", "PSNR", a, b, "null:"])
    text = r.stderr.decode().split()[0] if r.stderr else "0"
    return float("inf") if text == "inf" else float(text)


def near(a, b, tol):
    return a is not None and b is not None and all(abs(x - y) <= tol for x, y in zip(a, b))


def insertion(tool, tmp):
    icc = "/usr/share/color/icc/ghostscript/default_rgb.icc"
    blank = os.path.join(tmp, "blank612.pdf")
    pdfmake.write_pdf(blank, "", width=612, height=792)
    # file, how convert makes it, (type, colour, bpc) rows of pdfimages -list, the box
    cases = [
        ("a.png", ["-size", "600x300", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-evaluate", "set",
                   "60%", "+channel"], [("image", "rgb", 8), ("smask", "gray", 8)], (6, 246, 606, 546)),
        ("rgb.jpg", ["-size", "1200x600", "gradient:orange-navy"], [("image", "rgb", 8)], (0, 243, 612, 549)),
        ("cmyk.jpg", ["-size", "1200x600", "gradient:orange-navy", "-colorspace", "CMYK"], [("image", "cmyk", 8)],
         (0, 243, 612, 549)),
        ("t8.tif", ["-size", "400x200", "gradient:green-navy", "-depth", "8", "-profile", icc],
         [("image", "icc", 8)], (106, 296, 506, 496)),
        ("t16.tif", ["-size", "400x200", "gradient:gray70-black", "-colorspace", "Gray", "-depth", "16"],
         [("image", "gray", 16)], (106, 296, 506, 496)),
        ("b.bmp", ["-size", "300x150", "gradient:orange-purple", "-type", "TrueColor"], [("image", "rgb", 8)],
         (156, 321, 456, 471)),
    ]
    for name, make, kinds, box in cases:
        picture = os.path.join(tmp, name)
        magick(*(make + [picture]))
        out = os.path.join(tmp, "ins-%s.pdf" % name)
        r = run([tool, "insertimage", blank, out, picture])
        check(r.returncode == 0, "insert %s: exit %d %r" % (name, r.returncode, r.stderr))
        if r.returncode:
            continue
        check(run(["qpdf", "--check", out]).returncode == 0, "insert %s: qpdf --check" % name)
        width, height = map(int, run(["identify", "-format", "%w %h", picture]).stdout.split())
        rows = image_rows(out)
        check([(t, c, b) for t, c, b in ((r[0], r[3], r[4]) for r in rows)] == kinds and
              all((r[1], r[2]) == (width, height) for r in rows), "insert %s: pdfimages %r" % (name, rows))
        png = rendered(out, tmp, "ins")
        got = trimmed_box(png, 792)
        check(near(got, box, 1), "insert %s: rendered box %r, wanted %r" % (name, got, box))
        # The source as it should show there (over white), against the rendering's box. A CMYK
        # picture is shown through the renderer's own CMYK conversion: its reference is the
        # renderer's picture of a PDF that convert makes of the file.
        want = os.path.join(tmp, "want.png")
        if "cmyk" in name:
            # convert writes CMYK JPEGs inverted (the Adobe marker): the reference says so.
            ref = os.path.join(tmp, "ref.pdf")
            image_page(ref, picture, box[2] - box[0], box[3] - box[1], page=(box[2] - box[0], box[3] - box[1]),
                       space="/DeviceCMYK /Decode [1 0 1 0 1 0 1 0]")
            run(["pdftoppm", "-r", "72", "-singlefile", "-png", ref, want[:-4]], check=True)
        else:
            magick(picture, "-background", "white", "-alpha", "remove", "-colorspace", "sRGB", "-depth", "8",
                   "-resize", "%dx%d!" % (box[2] - box[0], box[3] - box[1]), want)
        shown = os.path.join(tmp, "shown.png")
        magick(png, "-crop", "%dx%d+%d+%d" % (box[2] - box[0], box[3] - box[1], box[0], 792 - box[3]), "+repage", shown)
        value = psnr(want, shown)
        check(value >= 35, "insert %s: PSNR %.1f dB" % (name, value))
    # A picture of the anchor's proportions in its place keeps its box.
    anchor = os.path.join(tmp, "ins-rgb.jpg.pdf")
    out = os.path.join(tmp, "replaced.pdf")
    r = run([tool, "insertimage", anchor, out, os.path.join(tmp, "b.bmp"), "--replace", "1"])
    rows = image_rows(out)
    got = trimmed_box(rendered(out, tmp, "rep"), 792) if r.returncode == 0 else None
    check(r.returncode == 0 and [(x[1], x[2]) for x in rows] == [(300, 150)] and near(got, (0, 243, 612, 549), 1),
          "--replace: exit %d rows %r box %r" % (r.returncode, rows, got))


def image_page(path, picture, width, height, x=0, y=0, page=(792, 612), space="/DeviceRGB"):
    """A page drawing the JPEG at width x height points with its lower-left corner at (x, y)."""
    with open(picture, "rb") as f:
        data = f.read()
    size = run(["identify", "-format", "%w %h", picture]).stdout.split()
    image = (b"<< /Type /XObject /Subtype /Image /Width %s /Height %s /ColorSpace %s /BitsPerComponent 8 "
             b"/Filter /DCTDecode /Length %d >>\nstream\n" % (size[0], size[1], space.encode(), len(data)) + data +
             b"\nendstream")
    pdfmake.write_pdf(path, "q %g 0 0 %g %g %g cm /Im1 Do Q" % (width, height, x, y), width=page[0], height=page[1],
                      resources="/XObject << /Im1 5 0 R >>", objects=[image])


def stream_of_image(path):
    """The raw data of the page's first image stream (pdfimages -raw: the bytes as stored)."""
    d = tempfile.mkdtemp()
    try:
        run(["pdfimages", "-all", "-f", "1", "-l", "1", path, os.path.join(d, "i")], check=True)
        files = sorted(os.listdir(d))
        if not files:
            return None
        with open(os.path.join(d, files[0]), "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(d)


def downsampling(tool, tmp):
    photo = os.path.join(tmp, "photo.jpg")
    magick("-size", "3000x2000", "-seed", "7", "plasma:", "-blur", "0x3", "-quality", "92", photo)
    src = os.path.join(tmp, "photo.pdf")
    image_page(src, photo, 720, 480, 36, 66)
    before = rendered(src, tmp, "before")
    out = os.path.join(tmp, "ds.pdf")
    r = run([tool, "downsample", src, out, "--colour", "225:150"])
    rows = image_rows(out)
    ok = r.returncode == 0 and len(rows) == 1 and abs(rows[0][6] - 150) <= 1 and abs(rows[0][7] - 150) <= 1
    check(ok, "downsample 225:150: exit %d %r %r" % (r.returncode, r.stdout, rows))
    if r.returncode == 0:
        after = rendered(out, tmp, "after")
        check(trimmed_box(after, 612) == trimmed_box(before, 612), "downsample: the box moved")
        value = psnr(before, after)
        check(value >= 30, "downsample: PSNR %.1f dB" % value)
    out = os.path.join(tmp, "ds300.pdf")
    r = run([tool, "downsample", src, out, "--colour", "300:150"])
    check(r.returncode == 0 and stream_of_image(out) == stream_of_image(src), "downsample 300:150 changed the stream")
    # Half the picture beyond the crop box's right edge: the visible half plus a margin of 10.
    half = os.path.join(tmp, "half.pdf")
    image_page(half, photo, 900, 600, 792 - 450, 6)
    out = os.path.join(tmp, "crop.pdf")
    r = run([tool, "downsample", half, out, "--colour", "0:0", "--crop"])
    rows = image_rows(out)
    check(r.returncode == 0 and len(rows) == 1 and abs(rows[0][1] - 1510) <= 1 and rows[0][2] == 2000,
          "downsample --crop: exit %d %r %r" % (r.returncode, r.stderr, rows))


def swatches(tool, tmp, samples):
    for sample in samples:
        src = os.path.join(SAMPLES, sample)
        stext = run(["mutool", "draw", "-F", "stext", "-o", "-", src, "1-100"]).stdout.decode(errors="replace")
        wanted = {m.lower() for m in re.findall(r'color="#([0-9a-fA-F]{6})"', stext)}
        r = run([tool, "swatches", src])
        have = [tuple(int(line.split()[2][k:k + 2], 16) for k in (0, 2, 4))
                for line in r.stdout.decode().splitlines() if line.endswith(" text")]
        missing = []
        for colour in wanted:
            c = tuple(int(colour[k:k + 2], 16) for k in (0, 2, 4))
            if not any(all(abs(a - b) <= 2 for a, b in zip(c, h)) for h in have):
                missing.append(colour)
        check(r.returncode == 0 and not missing and (0, 0, 0) in have and (255, 0, 0) in have,
              "swatches %s: exit %d, text colours missing %r" % (sample, r.returncode, missing))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--all", action="store_true", help="also the longer checks (insertion, images, swatches)")
    args = ap.parse_args()
    global SAMPLES
    SAMPLES = os.path.join(args.corpus, "samples")
    with tempfile.TemporaryDirectory() as tmp:
        if args.all:
            insertion(args.tool, tmp)
            downsampling(args.tool, tmp)
        redaction(args.tool, tmp)
        fields(args.tool, tmp)
        edit_geometry(args.tool, tmp)
        clipboard(args.tool, tmp, ["004-pdflatex-4-pages_pdflatex-4-pages.pdf"] +
                  (["002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf",
                    "011-google-doc-document_google-doc-document.pdf"] if args.all else []), args.all)
        if args.all:
            redaction(args.tool, tmp, "type")
            swatches(args.tool, tmp, ["002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf",
                                      "011-google-doc-document_google-doc-document.pdf",
                                      "016-libre-office-link_libre-office-link.pdf",
                                      "024-annotations_annotated_pdf.pdf"])
    print("pageops_check: %d failures" % len(FAILS))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
