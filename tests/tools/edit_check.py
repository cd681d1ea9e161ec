#!/usr/bin/env python3
"""Selection edits through ipdtool edit, with pdftotext, pdftoppm, ImageMagick and qpdf as the
references.

Usage: edit_check.py --tool IPDTOOL [--corpus DIR [--files LIST] [--all]] [--jobs N]
                     [--results FILE]

For each file (a page of shapes and text made here, plus the corpus files listed):
  - --translate 36 12 moves every pdftotext -bbox word of each edited page by (+36, -12) in
    y-down coordinates (within 0.5), turned with the page's /Rotate;
  - --select-all --rotate 180 turns each word about the crop box's centre (within 0.5; the
    boxes are measured from the media box and shown with the page's /Rotate, as pdftotext
    -bbox measures them);
  - --translate 36 12 --undo, and --select-all --rotate 180 --recolour FF0000 --undo --undo,
    give files that pass qpdf --check and render (pdftoppm -r 72, up to 10 pages) within 0.1 %
    of the pixels of ipdtool rewrite --content (compare -metric AE -fuzz 2%); qpdf errors the
    input has too, on pages the edit left as they were read, are let through (marked
    "qpdf-errors-of-input": ipdtool keeps what it cannot read byte for byte);
  - on files without layers, --select-all --rotate 180 --recolour FF0000 --group
    turns each word about the crop box's centre, colours every mutool draw -F stext character
    #ff0000 (unless mutool cannot draw the input either) and leaves one private group per
    edited page (qpdf --qdf); three --undo more render within 0.01 % of rewrite --content and
    bring each page's undo steps back to 0.
On a stroked frame around a fill made here, --select-all --align L, R, T and B keep the painted
box's edge on that side (the objects align on their boxes, strokes included, not on boxes grown
for repainting). Pages whose content ipdtool keeps are left out of the word checks; a file where ipdtool reads
no page (a looping page tree) is skipped. A file with annotations is checked as a copy without
them (their appearances are no page content; marked "annots"). Prints a line per file and the
counts; exit 1 when a file failed. With --results the lines are appended to FILE as they
come, and a later run with the same FILE goes on where the last stopped.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from text_check import withoutAnnots  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402

TIMEOUT = 60


def run(cmd, **kw):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, **kw)
    except subprocess.TimeoutExpired:
        return None


def shapes_pdf(path):
    content = (b"BT /F1 24 Tf 72 700 Td (Hello edits) Tj ET 1 0 0 rg 100 600 100 50 re f "
               b"0 0 1 RG 4 w 300 600 m 400 700 l S 0 1 0 rg 100 300 200 100 re B "
               b"BT /F1 12 Tf 1 0 0 1 150 250 Tm (second line) Tj ET")
    pdfmake.write_pdf(path, content.decode("latin-1"), width=612, height=792,
                      resources="/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                "/Encoding /WinAnsiEncoding >> >>")


def words(path):
    """{page: [(text, xMin, yMin, xMax, yMax)]} and the page sizes."""
    r = run(["pdftotext", "-q", "-bbox", path, "-"])
    if not r or r.returncode != 0:
        return None, None
    pages, sizes, current = {}, {}, 0
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        m = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', line)
        if m:
            current += 1
            pages[current] = []
            sizes[current] = (float(m.group(1)), float(m.group(2)))
            continue
        m = re.search(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*)</word>', line)
        if m:
            pages[current].append((m.group(5),) + tuple(float(m.group(i)) for i in range(1, 5)))
    return pages, sizes


def geometry(path, pages):
    """{page: /Rotate in degrees} and {page: (media box, crop box)} of the pages pdfinfo
    reports, boxes as (left, bottom, right, top)."""
    r = run(["pdfinfo", "-box", "-f", "1", "-l", str(max(pages, 1)), path])
    turns, boxes = {}, {}
    if r and r.returncode == 0:
        out = r.stdout.decode(errors="replace")
        for m in re.finditer(r"Page\s+(\d+) rot:\s+(-?\d+)", out):
            turns[int(m.group(1))] = int(m.group(2)) % 360
        found = {}
        for m in re.finditer(r"Page\s+(\d+) (MediaBox|CropBox):\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)", out):
            found.setdefault(int(m.group(1)), {})[m.group(2)] = tuple(float(m.group(i)) for i in range(3, 7))
        for page, b in found.items():
            if "MediaBox" in b and "CropBox" in b:
                boxes[page] = (b["MediaBox"], b["CropBox"])
    return turns, boxes


def shown_crop_centre(turn, media, crop):
    """The crop box's centre in pdftotext -bbox's coordinates: y down from the media box's top
    left corner, the page shown turned clockwise by its /Rotate."""
    cx, cy = (crop[0] + crop[2]) / 2, (crop[1] + crop[3]) / 2
    return {0: (cx - media[0], media[3] - cy), 90: (cy - media[1], cx - media[0]),
            180: (media[2] - cx, cy - media[1]), 270: (media[3] - cy, media[2] - cx)}.get(turn, (cx - media[0], media[3] - cy))


def turned_about(centre, w):
    """A word box turned 180 degrees about a point."""
    cx, cy = centre
    return (2 * cx - w[3], 2 * cy - w[4], 2 * cx - w[1], 2 * cy - w[2])


# A move of (36, 12) in page space as seen in pdftotext's y-down boxes of a page shown turned
# clockwise by its /Rotate.
SHOWN_MOVE = {0: (36, -12), 90: (12, 36), 180: (-36, 12), 270: (-12, -36)}


# ipdtool edit's report of a file where it reads no page (a missing or looping page tree): it
# edits nothing and saves the file as it was read; the file is skipped (qpdf and mutool refuse
# such a tree too).
NO_PAGE_TREE = "ipdtool reads no page: "
# A file with no "%PDF-" header in its first 50 lines is refused by design (pdftotext and qpdf
# go on without one): skipped.
NOT_PDF = "ipdtool refuses a file without a %PDF- header"


def edited_pages(tool, src, out, ops, untouched=None):
    """Runs the edit: the pages whose content ipdtool kept, or None and the error. With a set
    for untouched, the pages the edit left as they were (kept, or changed nothing) go there too."""
    r = run([tool, "edit", src, out] + ops)
    if r is None:
        return None, "edit timed out"
    if r.returncode == 2 and b"Not a PDF document" in r.stderr:
        return None, NOT_PDF
    if r.returncode not in (0, 3):
        return None, "edit exit %d: %s" % (r.returncode, r.stderr.decode(errors="replace").strip()[:200])
    err = r.stderr.decode(errors="replace")
    tree = re.search(r"^pages: (.*)$", err, re.M)
    if tree:
        return None, NO_PAGE_TREE + tree.group(1)
    kept = {int(m.group(1)) for m in re.finditer(r"page (\d+): content kept", err)}
    if untouched is not None:
        untouched |= kept | {int(m.group(1)) for m in re.finditer(r"page (\d+): --\S+ changed nothing", err)}
    return kept, None


def check_errors(path):
    """qpdf --check's ERROR lines without file names, offsets and object numbers: [] when the
    file checks clean, None when qpdf timed out."""
    r = run(["qpdf", "--check", path])
    if r is None:
        return None
    if r.returncode in (0, 3):
        return []
    out = []
    for line in r.stdout.decode(errors="replace").splitlines() + r.stderr.decode(errors="replace").splitlines():
        if not line.startswith("ERROR: "):
            continue
        line = line[len("ERROR: "):].replace(path, "FILE")
        out.append(re.sub(r"\d+", "N", line) if not line.startswith("page ") else
                      re.sub(r"(?<=\D)\d+ \d+(?=\))|offset \d+", "N", line))
    return out or ["qpdf --check exit %d" % r.returncode]


def excused(src_errors, errors, untouched):
    """Whether every qpdf error of an edited file is one the input has too, and one naming a
    page names a page the edit left as it was read (content kept, or nothing changed). ipdtool
    keeps what it cannot read byte for byte (nothing lost), so an undecodable content stream or
    a looping page tree reaches the saved file unchanged; qpdf cannot read those either."""
    for e in errors:
        if e not in src_errors:
            return False
        m = re.match(r"page (\d+):", e)
        if m and int(m.group(1)) not in untouched:
            return False
    return True


def on_page(box, size):
    """Whether a word box lies on the shown page (within 0.5)."""
    return box[0] >= -0.5 and box[1] >= -0.5 and box[2] <= size[0] + 0.5 and box[3] <= size[1] + 0.5


def check_words(before, after, kept, move, shown):
    """Every word of before where move puts it in after (same text, within 0.5), pages in kept
    left out. pdftotext leaves out the characters beyond the shown page (shown: {page: (width,
    height)}), so a word reaching past the page's edge before or after the edit is not looked
    for, and the word counts may differ by as many such words."""
    for page, ws in before.items():
        if page in kept or page not in after:
            continue
        moved = list(after[page])
        edge = [w for w in ws if not (on_page(w[1:], shown[page]) and on_page(move(page, w), shown[page]))]
        if abs(len(moved) - len(ws)) > len(edge):
            return "page %d: %d words, %d after" % (page, len(ws), len(moved))
        for w in ws:
            if w in edge:
                continue
            want = move(page, w)
            hit = next((m for m in moved if m[0] == w[0] and all(abs(a - b) <= 0.5 for a, b in zip(want, m[1:]))), None)
            if hit is None:
                return "page %d: no word %r at %s" % (page, w[0], tuple(round(v, 2) for v in want))
            moved.remove(hit)
    return None


def qdf_text(path, tmp):
    out = os.path.join(tmp, "qdf.pdf")
    r = run(["qpdf", "--qdf", "--object-streams=disable", path, out])
    if not r or r.returncode not in (0, 3):
        return None
    with open(out, "rb") as f:
        return f.read()


def stext_colours(path):
    """The colours of the non-blank characters mutool draw -F stext finds, or None."""
    r = run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", path, "1-10"])
    if not r or r.returncode != 0:
        return None
    colours = set()
    for m in re.finditer(r"<char [^>]*>", r.stdout.decode("utf-8", "replace")):
        c = re.search(r' c="([^"]*)"', m.group(0))
        colour = re.search(r' color="(#[0-9a-f]+)"', m.group(0))
        if c and colour and c.group(1).strip():
            colours.add(colour.group(1))
    return colours


def page_contents(path):
    """{page: the content stream objects it draws} as qpdf --show-pages lists them."""
    r = run(["qpdf", "--show-pages", path])
    out, page = {}, None
    if not r or r.returncode not in (0, 3):
        return out
    for line in r.stdout.decode(errors="replace").splitlines():
        m = re.match(r"page (\d+):", line)
        if m:
            page = int(m.group(1))
            out[page] = ()
        elif page is not None and re.match(r"\s+\d+ \d+ R$", line):
            out[page] += (line.strip(),)
    return out


def selection_check(tool, src, tmp, before, sizes, reference, turned_word, shown):
    """The select / rotate / recolour / group check and its three undos; an error or None."""
    ops = ["--select-all", "--rotate", "180", "--recolour", "FF0000", "--group"]
    grouped = os.path.join(tmp, "grouped.pdf")
    r = run([tool, "edit", src, grouped] + ops)
    if r is None or r.returncode not in (0, 3):
        return "edit %s failed" % " ".join(ops)
    err = r.stderr.decode(errors="replace")
    tree = re.search(r"^pages: (.*)$", err, re.M)
    if tree:
        return None, NO_PAGE_TREE + tree.group(1)
    kept = {int(m.group(1)) for m in re.finditer(r"page (\d+): content kept", err)}
    empty = {int(m.group(1)) for m in re.finditer(r"page (\d+): --select-all changed nothing", err)}
    after, _ = words(grouped)
    bad = check_words(before, after or {}, kept | empty, turned_word, shown)
    if bad:
        return "group: " + bad
    colours = stext_colours(grouped)
    # A file mutool cannot draw as it is (an undecodable content stream ipdtool keeps, a
    # looping page tree) is not drawn after the edit either: its colours are not checked.
    if colours is None and stext_colours(src) is not None:
        return "mutool cannot read the grouped file"
    if colours is not None and not kept and colours - {"#ff0000"}:
        return "characters coloured %s" % ",".join(sorted(colours - {"#ff0000"}))
    qdf = qdf_text(grouped, tmp)
    if qdf is None:
        return "qpdf --qdf cannot read the grouped file"
    groups = qdf.count(b"<< /KestuGroup /Group")
    edited = [p for p in sizes if p not in kept | empty]
    # Pages that draw the same content streams (one page object listed twice in the tree)
    # hold their group once.
    contents = page_contents(grouped)
    want = len({contents.get(p) or p for p in edited})
    if groups != want:
        return "%d private groups for %d edited pages" % (groups, want)
    undone = os.path.join(tmp, "ungrouped.pdf")
    r = run([tool, "edit", src, undone] + ops + ["--undo"] * 3)
    if r is None or r.returncode not in (0, 3):
        return "edit with three undos failed"
    steps = {}
    for m in re.finditer(r"page (\d+) (\S+): undo steps (\d+)", r.stdout.decode()):
        steps[int(m.group(1))] = int(m.group(3))
    left = {p: n for p, n in steps.items() if n and p not in kept | empty}
    if left:
        return "undo steps left: %s" % left
    return pixels_equal(undone, reference, tmp, "ungrouped", 0.0001)


def ppm_size(path):
    """Width and height from a binary PPM header."""
    with open(path, "rb") as f:
        head = f.read(64)
    fields = re.sub(rb"#[^\n]*\n", b" ", head).split()
    return int(fields[1]), int(fields[2])


def render(path, tmp, name, pages):
    """Pages 1..min(pages, 10) of path at 72 dpi in one pdftoppm run: the PPM files in page
    order, or None."""
    last = min(pages, 10)
    stem = os.path.join(tmp, name)
    r = run(["pdftoppm", "-q", "-r", "72", "-f", "1", "-l", str(last), path, stem])
    if not r or r.returncode != 0:
        return None
    found = [f for f in os.listdir(tmp) if f.startswith(name + "-") and f.endswith(".ppm")]
    found.sort(key=lambda f: int(f[len(name) + 1:-4]))
    if len(found) != last:
        return None
    return [os.path.join(tmp, f) for f in found]


def pixels_equal(path, reference, tmp, name, share=0.001):
    """Each rendered page of path against the reference's (a list made by render): one compare
    per page; an error or None."""
    imgs = render(path, tmp, name, len(reference))
    if imgs is None:
        return "%s does not render" % name
    for page, (a, b) in enumerate(zip(imgs, reference), 1):
        r = run(["compare", "-metric", "AE", "-fuzz", "2%", a, b, "null:"])
        if r is None:
            return "compare timed out"
        try:
            differing = float(r.stderr.decode().split()[0])
        except (ValueError, IndexError):
            return "compare: " + r.stderr.decode(errors="replace")[:100]
        w, h = ppm_size(a)
        if differing > share * w * h:
            return "page %d: %d pixels differ" % (page, differing)
    for f in imgs:
        os.remove(f)
    return None


def one(tool, src):
    with tempfile.TemporaryDirectory() as tmp:
        before, sizes = words(src)
        if before is None:
            return "SKIP", "pdftotext cannot read it"
        # Annotation appearances are no page content: the edits leave them where they are. A
        # file with annotations is checked as a copy whose pages have none.
        note = ""
        bare = withoutAnnots(src, "", tmp)
        if bare:
            bare_words, bare_sizes = words(bare)
            if bare_words is not None and len(bare_sizes) == len(sizes):
                src, before, sizes, note = bare, bare_words, bare_sizes, "annots"
        read = src
        rewritten = os.path.join(tmp, "reference.pdf")
        r = run([tool, "rewrite", "--content", src, rewritten])
        if r and r.returncode == 2 and b"Not a PDF document" in r.stderr:
            return "SKIP", NOT_PDF
        if not r or r.returncode not in (0, 3):
            return "FAIL", "rewrite --content failed"
        # Where ipdtool reads a page otherwise than pdftotext (an object with a damaged header it
        # recovers, an object an update deleted, direct page dictionaries), the words come from
        # pdftotext's reading of ipdtool's unedited rewrite: the edits are checked against what
        # ipdtool shows (text_check.py compares the readings; marked "rewrite's words").
        own, own_sizes = words(rewritten)
        if (own is not None and len(own_sizes) == len(sizes) and
                any(len(own.get(p, [])) != len(ws) for p, ws in before.items())):
            before, sizes, read = own, own_sizes, rewritten
            note = (note + " rewrite's words").strip()
        turns, boxes = geometry(read, len(sizes))
        shown = {p: (h, w) if turns.get(p, 0) in (90, 270) else (w, h) for p, (w, h) in sizes.items()}

        # --rotate 180 turns about the crop box's centre; pdftotext's boxes are measured from
        # the media box and shown with the page's /Rotate.
        def turned_word(p, w):
            page = (0, 0) + sizes[p]
            return turned_about(shown_crop_centre(turns.get(p, 0), *boxes.get(p, (page, page))), w)
        moved = os.path.join(tmp, "moved.pdf")
        kept, err = edited_pages(tool, src, moved, ["--translate", "36", "12"])
        if err:
            return "SKIP" if err.startswith((NO_PAGE_TREE, NOT_PDF)) else "FAIL", err
        after, _ = words(moved)

        def shifted(p, w):
            dx, dy = SHOWN_MOVE.get(turns.get(p, 0), (36, -12))
            return (w[1] + dx, w[2] + dy, w[3] + dx, w[4] + dy)
        err = check_words(before, after or {}, kept, shifted, shown)
        if err:
            return "FAIL", "translate: " + err
        turned = os.path.join(tmp, "turned.pdf")
        kept, err = edited_pages(tool, src, turned, ["--select-all", "--rotate", "180"])
        if err:
            return "FAIL", err
        after, _ = words(turned)
        err = check_words(before, after or {}, kept, turned_word, shown)
        if err:
            return "FAIL", "rotate: " + err
        reference = render(rewritten, tmp, "reference", len(sizes))
        if reference is None:
            return "FAIL", "the rewritten file does not render"
        for n, ops in enumerate((["--translate", "36", "12", "--undo"],
                                 ["--select-all", "--rotate", "180", "--recolour", "FF0000", "--undo", "--undo"])):
            undone = os.path.join(tmp, "undone.pdf")
            untouched = set()
            kept, err = edited_pages(tool, src, undone, ops, untouched)
            if err:
                return "FAIL", err
            errors = check_errors(undone)
            if errors is None or (errors and not excused(check_errors(src) or [], errors, untouched)):
                return "FAIL", "qpdf --check fails after %s" % " ".join(ops)
            if errors and "qpdf-errors-of-input" not in note:
                note = (note + " qpdf-errors-of-input").strip()
            err = pixels_equal(undone, reference, tmp, "undone%d" % n)
            if err:
                return "FAIL", "after %s: %s" % (" ".join(ops), err)
        source = qdf_text(src, tmp) or b""
        if b"/OCProperties" in source:
            return "OK", ("selection check left out (layers) " + note).strip()
        err = selection_check(tool, src, tmp, before, sizes, reference, turned_word, shown)
        if err:
            return "FAIL", "selection: " + err
        return "OK", note


def painted_box(path, tmp):
    """(left, top, right, bottom) in pixels of what a 72 dpi render of page 1 paints, or None."""
    base = os.path.join(tmp, "painted")
    run(["pdftoppm", "-r", "72", "-png", "-singlefile", path, base])
    p = run(["convert", base + ".png", "-trim", "-format", "%w %h %X %Y", "info:"])
    if not p or p.returncode != 0:
        return None
    w, h, x, y = (int(v) for v in p.stdout.decode().split())
    return (x, y, x + w, y + h)


def align_check(tool, tmp):
    """--select-all --align L|R|T|B brings every object's edge to the selection's edge: a thick
    stroked frame (the selection's edges) around a small fill, so the painted box keeps that
    edge. Returns failures."""
    src = os.path.join(tmp, "frame.pdf")
    pdfmake.write_pdf(src, "0 0 1 RG 10 w 40 40 120 120 re S 0 g 80 80 20 20 re f", width=200, height=200)
    before = painted_box(src, tmp)
    failures = []
    for code, edge in (("L", 0), ("T", 1), ("R", 2), ("B", 3)):
        out = os.path.join(tmp, "align-%s.pdf" % code)
        p = run([tool, "edit", src, out, "--select-all", "--align", code])
        after = painted_box(out, tmp) if p and p.returncode == 0 else None
        if not before or not after or after[edge] != before[edge]:
            failures.append("--align %s: painted box %s, before %s" % (code, after, before))
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", default="")
    ap.add_argument("--files", default="")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--all", action="store_true", help="every unencrypted file of the manifest")
    ap.add_argument("--results", default="", help="append each file's line here; files it "
                    "already names are not run again")
    args = ap.parse_args()
    names = [f for f in args.files.split(",") if f]
    if args.all:
        with open(os.path.join(args.corpus, "manifest.tsv")) as f:
            next(f)
            names += [p[0] for p in (l.rstrip("\n").split("\t") for l in f)
                      if len(p) >= 5 and p[4] == "no"]
    done = {}
    if args.results and os.path.exists(args.results):
        with open(args.results) as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) >= 2:
                    done[parts[1]] = parts[0]
    log = open(args.results, "a") if args.results else None
    counts = {}
    with tempfile.TemporaryDirectory() as tmp:
        made = os.path.join(tmp, "shapes.pdf")
        shapes_pdf(made)
        files = [(made, "shapes.pdf")] + [(os.path.join(args.corpus, f), f) for f in names]
        for name in [n for _, n in files if n in done]:
            counts[done[name]] = counts.get(done[name], 0) + 1
        files = [(p, n) for p, n in files if n not in done]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for (path, name), (status, why) in zip(files, pool.map(lambda f: one(args.tool, f[0]), files)):
                counts[status] = counts.get(status, 0) + 1
                line = "%s\t%s\t%s" % (status, name, why)
                print(line, flush=True)
                if log:
                    log.write(line + "\n")
                    log.flush()
        for f in align_check(args.tool, tmp):
            counts["FAIL"] = counts.get("FAIL", 0) + 1
            print("FAIL\talign\t" + f, flush=True)
    print("counts: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    return 1 if counts.get("FAIL") else 0


if __name__ == "__main__":
    sys.exit(main())
