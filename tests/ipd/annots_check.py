#!/usr/bin/env python3
"""Annotation edits against qpdf, pikepdf and pdftoppm.

For every corpus file with annotations (or the --files given, relative to the corpus):
`ipdtool annots IN OUT --colour 0000FF --opacity 0.5 --move 10 -20`, then
  - `qpdf --check OUT` is clean;
  - pikepdf finds, for each annotation the tool holds as a record, C = [0 0 1], CA = 0.5, the
    rectangle moved by (10, -20), an N appearance whose BBox is the Rect and whose Matrix is
    [1 0 0 1 -l -b] (a free text: BBox [0 0 w h] and no Matrix; a note with a standard icon:
    no appearance), and QuadPoints, InkList, L and Vertices moved with it;
  - `ipdtool render --dpi 72` and `pdftoppm -r 72` differ in at most 2 % of the pixels
    (`compare -metric AE -fuzz 25%`).
With --add, every kind added on a blank page (`--add KIND 1 RECT`) draws inside its Rect, and a
yellow highlight added over a black bar leaves the bar black in pdftoppm and ipdtool render.
Prints one line a file and a summary; exit 1 when a check failed.
"""
import argparse
import concurrent.futures
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import pikepdf
except ImportError:  # the system's interpreter has the Debian package
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402

RECORD_KINDS = {"/Text", "/FreeText", "/Square", "/Ink", "/Circle", "/Line", "/Polygon", "/Highlight", "/Stamp",
                "/StrikeOut", "/Underline", "/Caret", "/Squiggly"}
STANDARD_ICONS = {None, "/Note", "/Comment", "/Help", "/Insert", "/Key", "/NewParagraph", "/Paragraph"}
DX, DY = 10.0, -20.0
TOL = 0.01


def run(cmd, timeout=300):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)


def nums(a):
    return [float(x) for x in a]


def close(a, b, tol=TOL):
    return len(a) == len(b) and all(abs(x - y) <= tol for x, y in zip(a, b))


def moved_pairs(a):
    return [v + (DX if i % 2 == 0 else DY) for i, v in enumerate(a)]


def annots_of(pdf):
    out = []
    for pno, page in enumerate(pdf.pages):
        for a in page.obj.get("/Annots", []):
            if isinstance(a, pikepdf.Dictionary):
                out.append((pno, a))
    return out


def record_lines(tool, path):
    """(page, subtype, rectangle) of each record the tool lists."""
    r = run([tool, "annots", path], 120)
    rows = []
    for line in r.stdout.splitlines():
        f = line.split("\t")
        if len(f) >= 3:
            rows.append((int(f[0]) - 1, "/" + f[1], [float(x) for x in f[2].split()]))
    return rows


def held(records, pno, annot):
    """Whether the tool holds the annotation as a record (same page, kind and rectangle)."""
    try:
        r = nums(annot.Rect)
    except Exception:
        return False
    box = [min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3])]
    sub = str(annot.get("/Subtype"))
    return any(p == pno and s == sub and close(x, box, 0.01) for p, s, x in records)


def check_annotation(before, after, problems, where):
    sub = str(after.get("/Subtype"))
    c = after.get("/C")
    if c is None or not close(nums(c)[:3], [0, 0, 1]):
        problems.append("%s: C %s" % (where, None if c is None else nums(c)))
    ca = after.get("/CA")
    if ca is None or abs(float(ca) - 0.5) > TOL:
        problems.append("%s: CA %s" % (where, ca))
    r0 = sorted(nums(before.Rect)[0::2]) + sorted(nums(before.Rect)[1::2])
    rect = nums(after.Rect)
    l, b, rr, t = min(rect[0], rect[2]), min(rect[1], rect[3]), max(rect[0], rect[2]), max(rect[1], rect[3])
    if not close([l, rr, b, t], [r0[0] + DX, r0[1] + DX, r0[2] + DY, r0[3] + DY], 0.02):
        problems.append("%s: Rect %s not moved from %s" % (where, rect, nums(before.Rect)))
    name = after.get("/Name")
    standard_icon = sub == "/Text" and (None if name is None else str(name)) in STANDARD_ICONS
    ap = after.get("/AP")
    if standard_icon:
        if ap is not None:
            problems.append("%s: a note with a standard icon keeps AP" % where)
    else:
        n = ap.get("/N") if ap is not None else None
        if not isinstance(n, pikepdf.Stream):
            problems.append("%s: no N appearance stream" % where)
        else:
            bbox = nums(n.get("/BBox", []))
            m = n.get("/Matrix")
            if sub == "/FreeText":
                if not close(bbox, [0, 0, abs(int(rr - l)), abs(int(t - b))], 1.0) and not close(bbox, [0, 0, rr - l, t - b], 0.02):
                    problems.append("%s: FreeText BBox %s" % (where, bbox))
                if m is not None:
                    problems.append("%s: FreeText Matrix %s" % (where, nums(m)))
            else:
                if not close(bbox, [l, b, rr, t], 0.02):
                    problems.append("%s: BBox %s, Rect %s" % (where, bbox, rect))
                if m is None or not close(nums(m), [1, 0, 0, 1, -l, -b], 0.02):
                    problems.append("%s: Matrix %s" % (where, None if m is None else nums(m)))
    if "/QuadPoints" in before:
        # Each quad's four points, in any order (the writer puts them bottom-right first).
        def quads(v):
            v = nums(v)
            return [sorted(zip(v[i:i + 8:2], v[i + 1:i + 8:2])) for i in range(0, len(v) - 7, 8)]
        want = quads(moved_pairs(nums(before.QuadPoints)))
        got = quads(after.get("/QuadPoints", []))
        if len(want) != len(got) or not all(close([c for p in x for c in p], [c for p in y for c in p], 0.5)
                                            for x, y in zip(got, want)):
            problems.append("%s: /QuadPoints not moved" % where)
    for key in ("/L", "/Vertices"):
        if key in before:
            if key not in after or not close(nums(after[key]), moved_pairs(nums(before[key])), 0.5):
                problems.append("%s: %s not moved" % (where, key))
    if "/InkList" in before:
        a_ink = after.get("/InkList")
        ok = a_ink is not None and len(a_ink) == len(before.InkList) and all(
            close(nums(x), moved_pairs(nums(y)), 0.5) for x, y in zip(a_ink, before.InkList))
        if not ok:
            problems.append("%s: /InkList not moved" % where)


def pixel_share(tool, out, pages, tmp):
    """The largest share of differing pixels over the pages."""
    worst = 0.0
    for p in range(1, pages + 1):
        ours = os.path.join(tmp, "ours-%d.png" % p)
        r = run([tool, "render", "--dpi", "72", "--page", str(p), out, ours], 300)
        if r.returncode != 0:
            return None
        base = os.path.join(tmp, "ref-%d" % p)
        run(["pdftoppm", "-r", "72", "-png", "-singlefile", "-f", str(p), "-l", str(p), out, base], 300)
        ref = base + ".png"
        c = run(["compare", "-metric", "AE", "-fuzz", "25%", ours, ref, "null:"], 300)
        m = re.match(r"\s*([0-9.e+]+)", c.stderr)
        size = run(["identify", "-format", "%w %h", ref])
        if not m or size.returncode != 0:
            return None
        w, h = (int(x) for x in size.stdout.split())
        worst = max(worst, float(m.group(1)) / max(1, w * h))
    return worst


def check_file(tool, corpus, rel, keep):
    path = os.path.join(corpus, rel)
    tmp = tempfile.mkdtemp(prefix="annots-")
    try:
        out = os.path.join(tmp, "out.pdf")
        r = run([tool, "annots", path, out, "--colour", "0000FF", "--opacity", "0.5", "--move", "10", "-20"], 300)
        if r.returncode not in (0, 3):
            return rel, ["annots: exit %d: %s" % (r.returncode, r.stderr.strip()[:200])], None, 0
        problems = []
        q = run(["qpdf", "--check", out], 300)
        if q.returncode != 0:
            problems.append("qpdf --check: exit %d" % q.returncode)
        records = record_lines(tool, path)
        with pikepdf.open(path) as before, pikepdf.open(out) as after:
            a0 = annots_of(before)
            a1 = annots_of(after)
            if len(a0) != len(a1):
                problems.append("annotation count %d -> %d" % (len(a0), len(a1)))
            else:
                # Each annotation the tool holds as a record (others it names on stderr); one
                # shared by pages is checked once.
                done = set()
                for (pno, b), (_, a) in zip(a0, a1):
                    sub = str(b.get("/Subtype"))
                    key = b.objgen if b.is_indirect else None
                    if sub not in RECORD_KINDS or not held(records, pno, b) or (key and key in done):
                        continue
                    if key:
                        done.add(key)
                    check_annotation(b, a, problems, "page %d %s" % (pno + 1, sub))
            pages = len(after.pages)
        share = pixel_share(tool, out, pages, tmp)
        if share is None:
            problems.append("render failed")
        elif share > 0.02:
            problems.append("render differs in %.2f %% of the pixels" % (share * 100))
        return rel, problems, share, len(records)
    finally:
        if keep:
            print("kept", tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


def blank_pdf(path, content=None):
    """A 400 x 400 page, blank or drawing the content stream given."""
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400]%s >>" % (b" /Contents 4 0 R" if content else b"")
    body = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page]
    if content:
        body.append(pdfmake.stream("", content))
    with open(path, "wb") as f:
        f.write(pdfmake.assemble(body))


def darkest(png, crop):
    """The darkest grey (0-255) of the crop (WxH+X+Y) of a picture."""
    t = run(["convert", png, "-crop", crop, "+repage", "-colorspace", "gray", "-format", "%[fx:int(255*minima)]", "info:"])
    return int(t.stdout.strip()) if t.stdout.strip().isdigit() else None


def check_highlight_multiplies(tool, tmp):
    """A yellow highlight added over a black bar keeps the bar black (its appearance multiplies),
    in pdftoppm and in ipdtool render."""
    page = os.path.join(tmp, "bar.pdf")
    blank_pdf(page, b"0 g 120 140 100 20 re f")
    out = os.path.join(tmp, "highlighted.pdf")
    r = run([tool, "annots", page, out, "--colour", "FFFF00", "--add", "Highlight", "1", "100,100,250,200"], 120)
    if r.returncode != 0:
        return ["Highlight over a bar: exit %d" % r.returncode]
    problems = []
    theirs = os.path.join(tmp, "hl")
    run(["pdftoppm", "-r", "72", "-png", "-singlefile", out, theirs])
    ours = os.path.join(tmp, "hl-ours.png")
    run([tool, "render", "--dpi", "72", out, ours])
    # The bar spans x 120..220, y 140..160 (page), 240..260 from the top.
    for who, png in (("pdftoppm", theirs + ".png"), ("ipdtool render", ours)):
        g = darkest(png, "90x10+125+245")
        if g is None or g > 60:
            problems.append("Highlight over a bar: %s shows the bar at grey %s (the highlight does not multiply)" % (who, g))
    return problems


def check_add(tool):
    """Every kind added on a blank page draws only inside its Rect (2 pixels of slack)."""
    kinds = ["Square", "Circle", "Line", "Polygon", "Ink", "Highlight", "Underline", "StrikeOut", "Squiggly",
             "Caret", "FreeText", "Stamp:Approved", "Stamp:Draft"]
    problems = []
    tmp = tempfile.mkdtemp(prefix="annots-add-")
    try:
        blank = os.path.join(tmp, "blank.pdf")
        blank_pdf(blank)
        for kind in kinds:
            out = os.path.join(tmp, "out.pdf")
            r = run([tool, "annots", blank, out, "--add", kind, "1", "100,100,250,200"], 120)
            if r.returncode != 0:
                problems.append("%s: exit %d %s" % (kind, r.returncode, r.stderr.strip()[:200]))
                continue
            if run(["qpdf", "--check", out]).returncode != 0:
                problems.append("%s: qpdf --check" % kind)
            with pikepdf.open(out) as pdf:
                rect = nums(pdf.pages[0].Annots[-1].Rect)
            png = os.path.join(tmp, "a.png")
            run([tool, "render", "--dpi", "72", out, png])
            # The bounding box of the drawn (non-white) pixels, in page space.
            t = run(["convert", png, "-fuzz", "10%", "-format", "%@", "info:"])
            m = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", t.stdout)
            if not m:
                problems.append("%s: nothing drawn" % kind)
                continue
            w, h, x, y = (int(v) for v in m.groups())
            left, right, top, bottom = x, x + w, 400 - y, 400 - y - h
            if left < rect[0] - 2 or right > rect[2] + 2 or bottom < rect[1] - 2 or top > rect[3] + 2:
                problems.append("%s: drawn %s outside Rect %s" % (kind, (left, bottom, right, top), rect))
        problems += check_highlight_multiplies(tool, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return problems


def corpus_files(corpus):
    files = []
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row.get("encrypted") == "yes" or row.get("qpdf_check") not in ("ok", "warnings"):
                continue
            with open(os.path.join(corpus, row["file"]), "rb") as g:
                data = g.read()
            if re.search(rb"/Subtype\s*/(Text|FreeText|Square|Ink|Circle|Line|Polygon|Highlight|Stamp|StrikeOut|"
                         rb"Underline|Caret|Squiggly)\b", data):
                files.append(row["file"])
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--files", help="comma-separated files relative to the corpus")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--add", action="store_true", help="also check the added kinds")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()
    files = a.files.split(",") if a.files else corpus_files(a.corpus)
    failed = 0
    checked = 0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as ex:
        for rel, problems, share, count in ex.map(lambda f: check_file(a.tool, a.corpus, f, a.keep), files):
            checked += count
            s = "-" if share is None else "%.2f%%" % (share * 100)
            if problems:
                failed += 1
                print("FAIL %s (%d records, %s): %s" % (rel, count, s, "; ".join(problems[:6])))
            else:
                print("ok   %s (%d records, %s)" % (rel, count, s))
    if a.add:
        p = check_add(a.tool)
        for x in p:
            print("FAIL add %s" % x)
        failed += 1 if p else 0
        print("added kinds: %s" % ("ok" if not p else "%d problems" % len(p)))
    print("files %d, records %d, failed %d" % (len(files), checked, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
