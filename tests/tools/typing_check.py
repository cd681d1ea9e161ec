#!/usr/bin/env python3
"""Editable text through ipdtool reflow and ipdtool type, with qpdf, pdftotext, pdftoppm,
ImageMagick and mutool as the references.

Usage: typing_check.py --tool IPDTOOL --fixtures DIR [--corpus DIR --files LIST] [--only NAMES]
                       [--noop-fixtures NAMES] [--noop-turned NAME:DEGREES,...]

Checks (each prints "ok NAME" or "FAIL NAME: why"; exit 1 when one failed):
  noop     ipdtool reflow of page 1 of each fixture and corpus file: qpdf --check clean, at least
           95 % of the pdftotext -layout lines equal, pdftoppm -r 72 within 1 % of the pixels
           (compare -metric AE -fuzz 5%), and the output reflowed again gives the same --dump
           (numbers within 0.02). --noop-turned adds copies of fixtures with their pages turned
           (qpdf --rotate).
  typing   --at WORD --insert "INSERTED WORDS " mid justified paragraph, then --field F: every
           pdftotext -bbox word of the box lies inside it (0.5 pt), its lines but the last end
           within 0.5 pt of its right edge; the saved file has GIDArray, FIDArray and the
           private named styles with a Para entry; reopened, the same --dump.
  undo     --begin e --insert ... --delete -40 --para TextAlign /Center --end --undo renders as
           ipdtool reflow of the input (AE 0 at 72 dpi), with the same pdftotext and --dump.
  chain    boxes on pages 1 and 2 chained, 400 words typed: page 2 starts with the first word
           box 1 could not hold, no word lost or doubled; the link holds on reopening.
  fit      --autofit shrink of an overfull box: it fits (state 2 or 3), mutool stext sizes in
           [8.4, 12].
  join     --split-paras and --join keep the text; --join across pages fails with error 75.
  valign   a box with --valign M centres its text within 0.5 pt.
  form     text drawn inside a form XObject, reflowed untouched: mutool gives each word as often
           as in the input (the form no longer draws the text its box now holds).
  short    a column of one-letter lines under a long line, in a box as wide as a longer line
           above, reflowed untouched: pdftotext gives the same lines.
  rotated  words typed into a box on a page turned a quarter turn: pdftotext gives them in order,
           inside the box as shown, none overlapping; reopened, the same --dump. A paragraph drawn
           turned with its page reads with its indents as shown and takes typed words in its box.
  hyphen   150-pt boxes with hyphen.tex: the justified one has at most 8 hyphenated lines, each
           split at a point plain TeX gives; none in a centred or NoHyphenate box.
  reopen   (with --corpus) words typed into a pdfLaTeX page, a field set and saved; the saved file
           opened and saved twice more: the same --dump, the same pdftotext, the typed words' boxes
           (pdftotext -bbox) no taller than twice the page's usual word and equal within 0.5 pt
           across the saves, qpdf --check clean, the field's FIDArray kept.
  texlines (with --corpus) a justified pdfLaTeX page reflowed untouched keeps its line breaks:
           the --dump's line texts are pdftotext's lines; a two-column page that starts with a
           paragraph's carried-over last line and an indented paragraph start renders as before
           (1 % of the pixels).
  glyphs   (with --corpus) letters typed into a subset font that lacks them are shown through
           an installed font like it, and pdftotext gives them back; a character that neither
           has is reported (exit 3, its code on stderr).
  newcode  letters a simple font's encoding lacks but its program shows, typed into Helvetica
           (WinAnsi, not embedded) and into a whole embedded TrueType font with a ToUnicode map:
           the font takes new codes (its /Differences name the glyphs, /Widths give the
           program's advance, the ToUnicode map the letters); pdffonts still lists that one
           font, pdftotext gives the letters back, and again after a second typing into the
           saved file.
"""
import argparse
import base64
import difflib
import json
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT = 300
FAILED = []


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, **kw)


def report(name, problem):
    if problem:
        FAILED.append(name)
        print("FAIL %s: %s" % (name, problem), flush=True)
    else:
        print("ok %s" % name, flush=True)


def text(pdf, *args):
    r = run(["pdftotext", *args, pdf, "-"])
    return r.stdout.decode("utf-8", "replace")


def words(pdf, page=None):
    args = ["-f", str(page), "-l", str(page)] if page else []
    return text(pdf, *args).split()


def bbox_words(pdf, page=1):
    """(word, x0, y0, x1, y1) in PDF coordinates (y up) of one page."""
    html = text(pdf, "-bbox", "-f", str(page), "-l", str(page))
    m = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', html)
    h = float(m.group(2)) if m else 792.0
    out = []
    for w in re.finditer(r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)</word>',
                         html):
        x0, y0, x1, y1 = (float(w.group(i)) for i in range(1, 5))
        out.append((w.group(5), x0, h - y1, x1, h - y0))
    return out


def pixels_differ(a, b, page=1, fuzz="5%"):
    """Share of differing pixels between page renderings at 72 dpi (None when not comparable)."""
    with tempfile.TemporaryDirectory() as tmp:
        pa, pb = os.path.join(tmp, "a"), os.path.join(tmp, "b")
        for src, dst in ((a, pa), (b, pb)):
            run(["pdftoppm", "-r", "72", "-f", str(page), "-l", str(page), "-singlefile", "-png", src, dst])
        r = run(["compare", "-metric", "AE", "-fuzz", fuzz, pa + ".png", pb + ".png", os.path.join(tmp, "d.png")])
        try:
            diff = float(r.stderr.split()[0])
        except (ValueError, IndexError):
            return None
        ident = run(["identify", "-format", "%w %h", pa + ".png"]).stdout.split()
        return diff / (int(ident[0]) * int(ident[1])) if len(ident) == 2 else None


class Tool:
    def __init__(self, path):
        self.path = path

    def reflow(self, src, dst, *extra):
        return run([self.path, "reflow", "--dump", *extra, src, dst])

    def type(self, src, dst, *ops, page=None):
        cmd = [self.path, "type", "--dump"]
        if page:
            cmd += ["--page", str(page)]
        return run(cmd + [src, dst, *ops])


def dump_of(result):
    return [l for l in result.stdout.decode("utf-8", "replace").splitlines() if not l.startswith("page ")]


def galleys(dump):
    """Per galley: (id, page, box, next, line records) from a --dump listing."""
    out = []
    for line in dump:
        m = re.match(r"galley (\d+) page (\d+) box ([\d.-]+) ([\d.-]+) ([\d.-]+) ([\d.-]+) valign (\w) fit (\d) "
                     r"prev (\d+) next (\d+) overset (\d)", line)
        if m:
            out.append({"id": int(m.group(1)), "box": [float(m.group(i)) for i in range(3, 7)],
                        "valign": m.group(7), "fit": int(m.group(8)), "next": int(m.group(10)), "lines": []})
            continue
        m = re.match(r"  line ([\d.-]+) ([\d.-]+) ([\d.-]+) (.*)", line)
        if m and out:
            out[-1]["lines"].append((float(m.group(1)), float(m.group(2)), float(m.group(3)), m.group(4)))
    return out


def write_pdf(path, objs):
    out = b"%PDF-1.4\n"
    offsets = []
    for i, body in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def blank_pdf(path, pages=2):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (3 + i) for i in range(pages)) +
            b"] /Count %d >>" % pages]
    for i in range(pages):
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>")
    write_pdf(path, objs)


def check_noop(tool, files, tmp):
    for src in files:
        name = "noop " + os.path.basename(src)
        out, again = os.path.join(tmp, "noop.pdf"), os.path.join(tmp, "noop2.pdf")
        r = tool.reflow(src, out, "--pages", "1")
        if r.returncode not in (0, 3) or not os.path.exists(out):
            report(name, "reflow exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
            continue
        problems = []
        q = run(["qpdf", "--check", out])
        if q.returncode != 0:
            problems.append("qpdf --check: " + q.stdout.decode()[-200:])
        a = text(src, "-layout", "-f", "1", "-l", "1").splitlines()
        b = text(out, "-layout", "-f", "1", "-l", "1").splitlines()
        # Lines are paired in order after aligning the two texts, so one pair of lines that
        # pdftotext groups the other way round does not count every later line as changed.
        sa, sb = [x.strip() for x in a], [y.strip() for y in b]
        same = sum(m.size for m in difflib.SequenceMatcher(None, sa, sb, autojunk=False).get_matching_blocks())
        if a and same < 0.95 * max(len(a), len(b)):
            problems.append("%d of %d pdftotext lines equal" % (same, max(len(a), len(b))))
        share = pixels_differ(src, out)
        if share is None or share > 0.01:
            problems.append("pixels differ: %s" % share)
        r2 = tool.reflow(out, again, "--pages", "1")
        first = dump_difference(dump_of(r), dump_of(r2))
        if first is not None:
            problems.append("the second reflow's --dump differs (%s)" % first[:80])
        report(name, "; ".join(problems))


def ok_run(r):
    """Exit 0, or 3 for an input whose own boxes end overset with no operation failing."""
    return r.returncode == 0 or (r.returncode == 3 and b"error" not in r.stderr and b"not found" not in r.stderr)


def box_of(dump, word):
    for g in galleys(dump):
        if any(word in l[3] for l in g["lines"]):
            return g
    return None


def check_typing(tool, fixture, tmp):
    out = os.path.join(tmp, "typed.pdf")
    r = tool.type(fixture, out, "--at", "Justified", "--insert",
                  " INSERTED WORDS", "--field", "F")
    if not ok_run(r):
        return report("typing", "type exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    problems = []
    dump = dump_of(r)
    g = box_of(dump, "INSERTED")
    if not g:
        return report("typing", "no box holds the inserted words")
    x0, y0, x1, y1 = g["box"]
    # The paragraph's lines: from the one with the insertion to the pilcrow that ends it.
    lines, on = [], False
    for l in g["lines"]:
        on = on or l[3].startswith("Justified paragraph")
        if on:
            lines.append(l)
            if "\u00b6" in l[3]:
                break
    for l in lines[:-1]:
        if abs(l[2] - x1) > 0.5:
            problems.append("line ends at %.2f, the box at %.2f: %s" % (l[2], x1, l[3][:40]))
            break
    for w, a, b, c, d in bbox_words(out):
        if w in ("INSERTED", "WORDS") and not (a >= x0 - 0.5 and c <= x1 + 0.5 and b >= y0 - 0.5 and d <= y1 + 0.5):
            problems.append("word %s at %.1f %.1f %.1f %.1f outside the box" % (w, a, b, c, d))
    if "INSERTED WORDS" not in " ".join(words(out, 1)):
        problems.append("pdftotext does not show the inserted words")
    qdf = run(["qpdf", "--qdf", "--object-streams=disable", out, "-"]).stdout
    for key in (b"/GIDArray", b"/FIDArray", b"/Tarvo", b"/NamedStyles", b"/Para"):
        if key not in qdf:
            problems.append("no %s in the saved file" % key.decode())
    again = tool.type(out, "-")
    first = dump_difference(dump, dump_of(again))
    if first is not None:
        problems.append("reopened, the --dump differs (%s)" % first[:80])
    report("typing", "; ".join(problems))


def check_undo(tool, fixture, tmp):
    base, out = os.path.join(tmp, "base.pdf"), os.path.join(tmp, "undone.pdf")
    rb = tool.reflow(fixture, base)
    r = tool.type(fixture, out, "--begin", "e", "--at", "Justified", "--insert",
                  " MORE TEXT HERE", "--delete", "-40", "--para", "TextAlign", "/Center", "--end", "--undo")
    if not ok_run(r):
        return report("undo", "type exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    problems = []
    share = pixels_differ(base, out, fuzz="0%")
    if share is None or share > 0:
        problems.append("renders differently from ipdtool reflow (%s of the pixels)" % share)
    if text(base) != text(out):
        problems.append("pdftotext differs")
    if dump_of(r) != dump_of(rb):
        first = next((x for x, y in zip(dump_of(rb), dump_of(r)) if x != y), "")
        problems.append("--dump differs (%s)" % first[:80])
    report("undo", "; ".join(problems))


WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar "
         "papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu").split()


def check_chain(tool, tmp):
    blank, out = os.path.join(tmp, "blank.pdf"), os.path.join(tmp, "chain.pdf")
    blank_pdf(blank)
    typed = ["%s%d" % (WORDS[i % len(WORDS)], i) for i in range(400)]
    r = tool.type(blank, out, "--box", "1", "72", "500", "300", "720", "", "--box", "2", "72", "72", "540", "720", "",
                  "--chain", "--at", "^", "--insert", " ".join(typed))
    if r.returncode != 0:
        return report("chain", "type exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    problems = []
    p1, p2 = words(out, 1), words(out, 2)
    if p1 + p2 != typed:
        problems.append("pages hold %d + %d words, %d typed (first difference at %s)" %
                        (len(p1), len(p2), len(typed), next((i for i, (a, b) in enumerate(zip(p1 + p2, typed)) if a != b),
                                                            min(len(p1 + p2), len(typed)))))
    if not p2 or p2[0] != typed[len(p1)]:
        problems.append("page 2 starts with %s" % (p2[0] if p2 else "nothing"))
    # Reopened, the box on page 1 names the box on page 2 as its next (read when page 2 is).
    qdf = run(["qpdf", "--qdf", "--object-streams=disable", out, "-"]).stdout
    if not re.search(rb"/NextID 2\b", qdf) or b"/PrevID 1" not in qdf:
        problems.append("the saved boxes do not name each other")
    quads = re.findall(rb"/Quad \[([^\]]*)\]", qdf)
    if not quads or any(len(q.split()) != 8 or b"null" in q for q in quads):
        problems.append("a saved box's Quad is not eight numbers: %s" % quads[:1])
    again = tool.type(out, "-", page=2)
    if "alpha0" in " ".join(l[3] for g in galleys(dump_of(again)) for l in g["lines"]):
        problems.append("reopened, page 2's box shows the chain's start")
    report("chain", "; ".join(problems))


def check_fit(tool, tmp):
    blank, out = os.path.join(tmp, "blank1.pdf"), os.path.join(tmp, "fit.pdf")
    blank_pdf(blank, 1)
    typed = " ".join(WORDS * 4)
    r = tool.type(blank, out, "--box", "1", "72", "500", "300", "720", typed, "--autofit", "shrink")
    problems = []
    gs = galleys(dump_of(r))
    if r.returncode != 0 or not gs or gs[0]["fit"] not in (2, 3):  # fits, with room left or to the bottom
        problems.append("exit %d, fit %s" % (r.returncode, gs[0]["fit"] if gs else None))
    st = run(["mutool", "draw", "-F", "stext", "-o", "-", out, "1"]).stdout.decode("utf-8", "replace")
    sizes = [float(s) for s in re.findall(r'<font name="[^"]*" size="([\d.]+)"', st)]
    if not sizes or min(sizes) < 8.4 or max(sizes) > 12.0001:
        problems.append("sizes %s" % sorted(set(sizes))[:6])
    if words(out, 1) != typed.split():
        problems.append("the text changed")
    report("fit", "; ".join(problems))


def check_join(tool, fixture, tmp):
    problems = []
    base = os.path.join(tmp, "joinbase.pdf")
    tool.reflow(fixture, base)
    before = words(base, 1)  # the page's boxes as laid out before the operation
    for op in ("--split-paras", "--join"):
        out = os.path.join(tmp, "join.pdf")
        r = tool.type(fixture, out, "--at", "Justified", op)
        if not ok_run(r) or words(out, 1) != before:
            problems.append("%s: exit %d, text kept %s" % (op, r.returncode, words(out, 1) == before))
    blank, out = os.path.join(tmp, "blank.pdf"), os.path.join(tmp, "join2.pdf")
    blank_pdf(blank)
    r = tool.type(blank, out, "--box", "1", "72", "600", "300", "720", "", "--box", "2", "72", "600", "300", "720", "",
                  "--chain", "--at", "^", "--insert", " ".join(WORDS * 8), "--join")
    err = r.stderr.decode()
    if r.returncode != 3 or not re.search(r"join: error 75 Failed to join 1 Galley", err):
        problems.append("--join across pages: exit %d %s" % (r.returncode, err[:120]))
    report("join", "; ".join(problems))


TURNED = ["Turned paragraph: the quick brown fox jumps over the lazy dog while the",
          "patient editor watches every line break and every word gap of this paragraph,",
          "which runs long enough to wrap over several lines of the page so that its",
          "alignment and its indents can be measured from the text alone."]


def turned_page_pdf(path, ops):
    """A one-page /Rotate 90 file whose content is the text operators ops in Times-Roman (F1)."""
    content = "\n".join(ops + ["ET"]).encode()
    write_pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 "
                     b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                     b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
                     b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"])


def turned_text_pdf(path):
    """A /Rotate 90 page whose text is drawn turned with it, so that it reads upright as shown:
    a paragraph at 72 pt from the shown left, its first line indented 18 pt, 14 pt apart."""
    ops = ["BT /F1 12 Tf"]
    for i, line in enumerate(TURNED):
        x, y = 72 + (18 if i == 0 else 0), 540 - 14 * i  # as shown; page space is (612 - y, x)
        ops.append("0 1 -1 0 %g %g Tm (%s) Tj" % (612 - y, x, line))
    turned_page_pdf(path, ops)


def level_text_pdf(path):
    """A /Rotate 90 page whose text is drawn level in page space, so that it runs down the page
    as shown: the TURNED paragraph, a line 14 pt below the other."""
    ops = ["BT /F1 12 Tf"] + ["1 0 0 1 72 %g Tm (%s) Tj" % (700 - 14 * i, line) for i, line in enumerate(TURNED)]
    turned_page_pdf(path, ops)


def rotated_pdf(path, blank):
    """The one-page blank file turned a quarter turn (/Rotate 90), rewritten by qpdf."""
    with open(blank, "rb") as f:
        raw = f.read().replace(b"/MediaBox [0 0 612 792]", b"/MediaBox [0 0 612 792] /Rotate 90")
    with open(path + ".raw", "wb") as f:
        f.write(raw)
    run(["qpdf", path + ".raw", path])


def check_rotated(tool, tmp):
    blank, rotated, out = (os.path.join(tmp, n) for n in ("blank1.pdf", "rotated.pdf", "rotated_out.pdf"))
    blank_pdf(blank, 1)
    rotated_pdf(rotated, blank)
    typed = " ".join(WORDS)
    # Page space 100..300 x 100..500: shown as 100..500 across, 100..300 down the turned page.
    r = tool.type(rotated, out, "--box", "1", "100", "100", "300", "500", typed)
    if r.returncode != 0:
        return report("rotated", "exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    problems = []
    if words(out, 1) != typed.split():
        problems.append("pdftotext gives %s" % " ".join(words(out, 1))[:80])
    html = text(out, "-bbox")
    h = float(re.search(r'<page width="[\d.]+" height="([\d.]+)"', html).group(1))
    ws = [(w, x0, h - y1, x1, h - y0) for w, x0, y0, x1, y1 in bbox_words(out)]  # top-down again
    for w, x0, y0, x1, y1 in ws:
        if x0 < 99 or x1 > 501 or y0 < 99 or y1 > 301:
            problems.append("%s at %.1f %.1f %.1f %.1f outside the box" % (w, x0, y0, x1, y1))
            break
    for i, a in enumerate(ws):
        for b in ws[i + 1:]:
            if a[1] < b[3] - 0.5 and b[1] < a[3] - 0.5 and a[2] < b[4] - 0.5 and b[2] < a[4] - 0.5:
                problems.append("%s and %s overlap" % (a[0], b[0]))
                break
    # Reopened, the box is read back whole from its stored layout.
    again = tool.type(out, "-")
    first = dump_difference(dump_of(r), dump_of(again))
    if first is not None:
        problems.append("reopened, the --dump differs (%s)" % first[:80])
    # Text read from a turned page: its box and indents as shown, typing keeps it in the box.
    turned, typed_out = os.path.join(tmp, "turned.pdf"), os.path.join(tmp, "turned_out.pdf")
    turned_text_pdf(turned)
    r = tool.type(turned, typed_out, "--at", "brown", "--insert", " INSERTED WORDS")
    if not ok_run(r):
        problems.append("typing into turned text: exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    else:
        para = next((l for l in dump_of(r) if l.startswith("  para ")), "")
        if "StartIndent=0.00" not in para or "TextIndent=18.00" not in para:
            problems.append("turned text read as %s" % para.strip())
        expect = " ".join(TURNED).replace("brown", "brown INSERTED WORDS").split()
        if words(typed_out, 1) != expect:
            problems.append("turned text typed: pdftotext gives %s" % " ".join(words(typed_out, 1))[:80])
        html = text(typed_out, "-bbox")
        h = float(re.search(r'<page width="[\d.]+" height="([\d.]+)"', html).group(1))
        for w, x0, y0, x1, y1 in bbox_words(typed_out):
            if x0 < 71.5 or x1 > 450 or h - y1 < 60 or h - y0 > 140:  # shown: 72 across, lines from 540 up
                problems.append("turned text typed: %s at %.1f %.1f %.1f %.1f" % (w, x0, h - y1, x1, h - y0))
                break
    # Text level in page space on the turned page is laid along its own baseline, not the
    # page's turn: its lines keep their words (laid across, each word would be a line).
    level, level_out = os.path.join(tmp, "level.pdf"), os.path.join(tmp, "level_out.pdf")
    level_text_pdf(level)
    r = tool.reflow(level, level_out)
    lines = [l for g in galleys(dump_of(r)) for l in g["lines"]]
    if not ok_run(r) or words(level_out, 1) != " ".join(TURNED).split():
        problems.append("level text: exit %d, pdftotext gives %s" % (r.returncode, " ".join(words(level_out, 1))[:80]))
    elif len(lines) > 2 * len(TURNED):
        problems.append("level text reflowed into %d lines (of %d)" % (len(lines), len(TURNED)))
    report("rotated", "; ".join(problems[:3]))


def check_form(tool, tmp):
    """A page that draws its text through a form XObject: after reflow, no word is drawn twice."""
    src, out = os.path.join(tmp, "form.pdf"), os.path.join(tmp, "form_out.pdf")
    form = b"BT /F1 12 Tf 72 700 Td (Drawn inside a form) Tj 0 -14 Td (and read as text) Tj ET 0 0 m 10 10 l S"
    page = b"q 1 0 0 1 0 -20 cm /Fx Do Q"
    write_pdf(src, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                    b"/Resources << /XObject << /Fx 5 0 R >> >> /Contents 4 0 R >>",
                    b"<< /Length %d >>\nstream\n" % len(page) + page + b"\nendstream",
                    b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                    b"/Resources << /Font << /F1 6 0 R >> >> /Length %d >>\nstream\n" % len(form) + form +
                    b"\nendstream",
                    b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"])
    r = tool.reflow(src, out)
    if not ok_run(r):
        return report("form", "reflow exit %d %s" % (r.returncode, r.stderr.decode()[:200]))

    def drawn(pdf):
        return sorted(run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf]).stdout.decode().split())
    before, after = drawn(src), drawn(out)
    report("form", "" if before and before == after else "words %s, after reflow %s" % (before, after))


def check_short(tool, tmp):
    """Lines ended by hand where the next word would fit stay as they were."""
    src, out = os.path.join(tmp, "short.pdf"), os.path.join(tmp, "short_out.pdf")
    lines = ["A longer first line sets the width of this box", "", "I need another page"] + ["w"] * 8
    ops = ["BT /F1 12 Tf 14 TL 72 700 Td"] + ["(%s) '" % l for l in lines] + ["ET"]
    content = "\n".join(ops).encode()
    write_pdf(src, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                    b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
                    b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"])
    r = tool.reflow(src, out)
    if not ok_run(r):
        return report("short", "reflow exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    a, b = (text(f, "-layout").split("\n") for f in (src, out))
    a, b = [l.strip() for l in a if l.strip()], [l.strip() for l in b if l.strip()]
    report("short", "" if a == b else "lines %s, after reflow %s" % (a, b))


def check_valign(tool, tmp):
    blank, out = os.path.join(tmp, "blank1.pdf"), os.path.join(tmp, "valign.pdf")
    blank_pdf(blank, 1)
    r = tool.type(blank, out, "--box", "1", "100", "300", "400", "600", "Centred text\\nin two paragraphs", "--valign", "M")
    if r.returncode != 0:
        return report("valign", "exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    ws = bbox_words(out)
    top, bottom = max(w[4] for w in ws), min(w[2] for w in ws)
    gap_top, gap_bottom = 600 - top, bottom - 300
    # Line boxes reach 0.1 of the glyph height below the glyphs (text lines), pdftotext measures
    # the font's ascent and descent: the two centres differ by a little over 2 pt at 12 pt.
    report("valign", "" if abs(gap_top - gap_bottom) <= 6.0 else
           "text %.2f below the top, %.2f above the bottom" % (gap_top, gap_bottom))


HYPHEN_TEX = "/usr/share/texlive/texmf-dist/tex/generic/hyphen/hyphen.tex"
LONG = ("Typesetting implementations distinguish extraordinary considerations: hyphenation, "
        "justification and internationalization require comprehensive understanding of "
        "representative characteristics, particularly whenever administrators reconsider "
        "unquestionable responsibilities concerning documentation and interoperability.")


def tex_points(words_, tmp):
    """plain TeX's hyphenation of each word (\\showhyphens): word -> set of split offsets."""
    r = run(["tex", "\\showhyphens{%s}\\end" % " ".join(words_)], cwd=tmp, stdin=subprocess.DEVNULL)
    out = r.stdout.decode("utf-8", "replace")
    m = re.search(r"\[\] \\tenrm (.*)", out)
    points = {}
    for piece in (m.group(1).split() if m else []):
        word, offs, at = piece.replace("-", ""), set(), 0
        for part in piece.split("-")[:-1]:
            at += len(part)
            offs.add(at)
        points[word] = offs
    return points


def check_hyphen(tool, tmp):
    if not os.path.exists(HYPHEN_TEX):
        return report("hyphen", "no %s" % HYPHEN_TEX)
    blank, out = os.path.join(tmp, "blank1.pdf"), os.path.join(tmp, "hyphen.pdf")
    blank_pdf(blank, 1)
    r = run([tool.path, "type", "--dump", "--hyphen", HYPHEN_TEX, blank, out,
             "--box", "1", "72", "100", "222", "740", LONG, "--para", "TextAlign", "/Justify",
             "--box", "1", "300", "100", "450", "740", LONG, "--para", "TextAlign", "/Center",
             "--box", "1", "460", "100", "610", "740", LONG, "--para", "TextAlign", "/Justify",
             "--para", "NoHyphenate", "true"])
    if r.returncode != 0:
        return report("hyphen", "exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    problems = []
    gs = galleys(dump_of(r))
    by_left = sorted(gs, key=lambda g: g["box"][0])
    plain = re.sub(r"[^A-Za-z ]", " ", LONG).split()
    points = tex_points(sorted(set(w.lower() for w in plain)), tmp)
    for k, g in enumerate(by_left):
        lines = [l[3] for l in g["lines"]]
        hy = [i for i, t in enumerate(lines) if t.rstrip().endswith("-") and i + 1 < len(lines)]
        if k == 0 and len(hy) > 8:
            problems.append("justified box: %d hyphenated lines" % len(hy))
        if k > 0 and hy:
            problems.append("%s box hyphenated %d lines" % ("centred" if k == 1 else "NoHyphenate", len(hy)))
        for i in hy:
            head = re.findall(r"[A-Za-z]+-$", lines[i].rstrip())
            tail = re.findall(r"^[A-Za-z]+", lines[i + 1])
            if not head or not tail:
                continue
            word = (head[0][:-1] + tail[0]).lower()
            at = len(head[0]) - 1
            inside = at >= 2 and len(word) - at >= 3  # plain TeX's lefthyphenmin 2, righthyphenmin 3
            if word in points and inside and at not in points[word]:
                problems.append("%s split after %d, TeX's points %s" % (word, len(head[0]) - 1, sorted(points[word])))
    report("hyphen", "; ".join(problems))


SUBSET_SAMPLE = "samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf"


TEX_SAMPLE = "samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"


def dump_difference(a, b, tolerance=0.02):
    """None when two dumps are alike line by line: the same words, numbers within the tolerance
    (boxes and positions come back from stored values kept to thousandths of a unit, a box's
    corners rounded outward); else the first line of a that differs ("" when b has other lines)."""
    def same(x, y):
        tx, ty = x.split(" "), y.split(" ")
        if len(tx) != len(ty):
            return False
        for u, v in zip(tx, ty):
            if u == v:
                continue
            try:
                if abs(float(u) - float(v)) > tolerance:
                    return False
            except ValueError:
                return False
        return True
    first = next((x for x, y in zip(a, b) if not same(x, y)), None)
    if first is None and len(a) != len(b):
        return ""
    return first


def check_reopen(tool, corpus, tmp):
    if not corpus:
        return report("reopen", "no --corpus")
    src = os.path.join(corpus, TEX_SAMPLE)
    saves = [os.path.join(tmp, "reopen%d.pdf" % i) for i in range(3)]
    typed = ("here", "is", "more")
    r = tool.type(src, saves[0], "--at", "Hello,", "--insert", " " + " ".join(typed), "--field", "F")
    if not ok_run(r):
        return report("reopen", "type exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    problems = []
    typed_dump = dump_of(r)
    for i, (a, b) in enumerate(zip(saves, saves[1:])):
        r = tool.type(a, b)
        if not ok_run(r):
            return report("reopen", "reopened: type exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
        # The boxes come back from the stored layout: the same IDs, lines and paragraphs.
        first = dump_difference(typed_dump, dump_of(r))
        if first is not None:
            problems.append("reopened %d time(s), the --dump differs (%s)" % (i + 1, first[:80]))
    heights = sorted(d - b for _, _, b, _, d in bbox_words(src))
    usual = heights[len(heights) // 2] if heights else 12
    boxes = []
    for f in saves:
        if run(["qpdf", "--check", f]).returncode != 0:
            problems.append("qpdf --check fails on %s" % os.path.basename(f))
        ws = bbox_words(f)
        # The typed words: the first run of them after the first "Hello,".
        at = next((i for i, w in enumerate(ws) if w[0] == "Hello,"), None)
        got = ws[at + 1:at + 1 + len(typed)] if at is not None else []
        if tuple(w[0] for w in got) != typed:
            problems.append("%s: after Hello, stand %s" % (os.path.basename(f), [w[0] for w in got]))
            got = []
        for w in got:
            if w[4] - w[2] > 2 * usual:
                problems.append("%s: %s is %.1f pt tall" % (os.path.basename(f), w[0], w[4] - w[2]))
        boxes.append(got)
    for i in range(1, len(saves)):
        if text(saves[i], "-f", "1", "-l", "1") != text(saves[0], "-f", "1", "-l", "1"):
            problems.append("reopened and saved %d time(s), pdftotext differs" % i)
        for a, b in zip(boxes[0], boxes[i]):
            if max(abs(x - y) for x, y in zip(a[1:], b[1:])) > 0.5:
                problems.append("save %d moves %s: %s to %s" % (i, a[0], a[1:], b[1:]))
    for f in saves:
        qdf = run(["qpdf", "--qdf", "--object-streams=disable", f, "-"]).stdout
        if b"/FIDArray" not in qdf:
            problems.append("no /FIDArray in %s" % os.path.basename(f))
    report("reopen", "; ".join(problems))


COLUMNS_SAMPLE = "samples/026-latex-multicolumn_multicolumn.pdf"


def check_texlines(tool, corpus, tmp):
    if not corpus:
        return report("texlines", "no --corpus")
    src, out = os.path.join(corpus, TEX_SAMPLE), os.path.join(tmp, "texlines.pdf")
    r = tool.reflow(src, out, "--pages", "1")
    if not ok_run(r):
        return report("texlines", "reflow exit %d %s" % (r.returncode, r.stderr.decode()[:200]))
    # Ligatures come back from pdftotext as their letters; the dump shows one letter for them.
    norm = lambda s: re.sub(r"\s+", " ", s.replace("ff", "f").replace("\ufb00", "f")).strip()
    laid = [norm(l[3].replace("\u00b6", "").replace("\u21b5", "")) for g in galleys(dump_of(r)) for l in g["lines"]]
    source = [norm(l) for l in text(src, "-f", "1", "-l", "1").splitlines() if l.strip()]
    moved = [l for l in source if l not in laid]
    problems = ["%d of %d lines broken elsewhere, first: %s" % (len(moved), len(source), moved[0][:60])] if moved else []
    # A two-column page that starts with a paragraph's carried-over last line, then an
    # indented paragraph start: the indent is the new paragraph's, no line moves.
    src, out = os.path.join(corpus, COLUMNS_SAMPLE), os.path.join(tmp, "texlines2.pdf")
    r = tool.reflow(src, out, "--pages", "2")
    share = pixels_differ(src, out, page=2) if ok_run(r) else None
    if share is None or share > 0.01:
        problems.append("%s page 2: exit %d, pixels differ: %s" % (COLUMNS_SAMPLE, r.returncode, share))
    report("texlines", "; ".join(problems))


def check_glyphs(tool, corpus, tmp):
    if not corpus:
        return report("glyphs", "no --corpus")
    src, out = os.path.join(corpus, SUBSET_SAMPLE), os.path.join(tmp, "glyphs.pdf")
    # The sample's subset font has neither H, T nor digits; no installed font has U+4E2D.
    r = tool.type(src, out, "--at", "consetetur", "--insert", " Hello Tarvo 123 \u4e2d")
    problems = []
    err = r.stderr.decode("utf-8", "replace")
    if r.returncode != 3 or "U+4E2D" not in err or err.count("U+") != 1:
        problems.append("exit %d, stderr %s" % (r.returncode, err.strip()[:200]))
    if "consetetur Hello Tarvo 123" not in " ".join(words(out, 1)):
        problems.append("pdftotext does not show the typed words")
    fonts = run(["pdffonts", out]).stdout.decode("utf-8", "replace")
    if not re.search(r"\+DejaVuSans\s+CID TrueType", fonts):
        problems.append("no installed DejaVu Sans embedded: %s" % fonts.strip().splitlines()[-1:])
    report("glyphs", "; ".join(problems))


def advances(font_file, text):
    """hb-shape's advances (1000 units, no kerning) of each character of the text."""
    out = run(["hb-shape", "--font-size=1000", "--features=-kern", "--output-format=json", "--no-glyph-names",
               font_file, text]).stdout.decode("utf-8", "replace")
    return [g["ax"] for g in json.loads(out or "[]")]


def newcode_fixtures(tmp):
    """Helvetica (WinAnsi, not embedded) and Liberation Sans (its whole TrueType program,
    WinAnsi, /Widths of its advances, ToUnicode for 32-126), each showing one line."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
    import pdfmake  # noqa: E402
    body = "BT /F1 14 Tf 72 700 Td (Hello world) Tj ET\n"
    helvetica = pdfmake.write_pdf(os.path.join(tmp, "nc-helvetica.pdf"), body, width=612, height=792,
                                  resources="/Font << /F1 5 0 R >>",
                                  objects=["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                           "/Encoding /WinAnsiEncoding >>"])
    path = run(["fc-match", "-f", "%{file}", "Liberation Sans:style=Regular"]).stdout.decode()
    ascii_widths = advances(path, "".join(chr(c) for c in range(32, 127))) if path.endswith(".ttf") else []
    if len(ascii_widths) != 95:
        return helvetica, None
    program = open(path, "rb").read()
    tounicode = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
                 "1 begincodespacerange <00> <ff> endcodespacerange 95 beginbfchar\n" +
                 "".join("<%02X> <%04X>\n" % (c, c) for c in range(32, 127)) +
                 "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n")
    truetype = pdfmake.write_pdf(
        os.path.join(tmp, "nc-truetype.pdf"), body, width=612, height=792, resources="/Font << /F1 5 0 R >>",
        objects=["<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding "
                 "/FirstChar 32 /LastChar 126 /Widths [%s] /FontDescriptor 6 0 R /ToUnicode 8 0 R >>" %
                 " ".join("%d" % w for w in ascii_widths),
                 "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-544 -303 1302 980] "
                 "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 729 /StemV 80 /FontFile2 7 0 R >>",
                 pdfmake.stream("/Length1 %d" % len(program), program),
                 pdfmake.stream("", tounicode)])
    return helvetica, (truetype, path)


def font_of_page(pdf):
    """The first page's font F1 as qpdf's JSON gives it, with its /Encoding dictionary and
    its ToUnicode map's text resolved."""
    out = run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline", pdf]).stdout
    objects = json.loads(out.decode("utf-8", "replace"))["qpdf"][1]

    def value(v):
        if isinstance(v, str) and re.fullmatch(r"\d+ \d+ R", v):
            return objects["obj:" + v]
        return {"value": v}

    page = next(o["value"] for o in objects.values()
                if isinstance(o.get("value"), dict) and o["value"].get("/Type") == "/Page")
    resources = value(page["/Resources"])["value"]
    font = value(value(resources["/Font"])["value"]["/F1"])["value"]
    encoding = value(font.get("/Encoding"))
    cmap = value(font["/ToUnicode"])["stream"]["data"] if "/ToUnicode" in font else ""
    return font, encoding.get("value"), base64.b64decode(cmap).decode("latin-1") if cmap else ""


def check_newcode(tool, tmp):
    helvetica, tt = newcode_fixtures(tmp)
    problems = []
    cases = [("Helvetica", helvetica, r"Helvetica\s+Type 1\s+Custom\s+no")]
    if tt:
        cases.append(("LiberationSans", tt[0], r"LiberationSans\s+TrueType\s+Custom\s+yes\s+no\s+yes"))
    else:
        problems.append("no Liberation Sans installed")
    for name, src, listed in cases:
        once, twice = os.path.join(tmp, "nc1-" + name + ".pdf"), os.path.join(tmp, "nc2-" + name + ".pdf")
        steps = [(src, once, "world", " \u0141ukasz", "Hello world \u0141ukasz"),
                 (once, twice, "\u0141ukasz", " g\u0151z", "Hello world \u0141ukasz g\u0151z")]
        for a, b, at, typed, want in steps:
            r = tool.type(a, b, "--at", at, "--insert", typed)
            if not ok_run(r):
                problems.append("%s: type exit %d %s" % (name, r.returncode, r.stderr.decode()[:200]))
                break
            got = " ".join(words(b, 1))
            if got != want:
                problems.append("%s: pdftotext gives %r, want %r" % (name, got, want))
            fonts = run(["pdffonts", b]).stdout.decode("utf-8", "replace").splitlines()[2:]
            if len(fonts) != 1 or not re.search(listed, fonts[0]):
                problems.append("%s: pdffonts lists %r" % (name, fonts))
        if not os.path.exists(twice):
            continue
        font, encoding, cmap = font_of_page(twice)
        diffs = (encoding or {}).get("/Differences", []) if isinstance(encoding, dict) else []
        codes, code = {}, 0
        for item in diffs:
            if isinstance(item, (int, float)):
                code = int(item)
            else:
                codes[item] = code
                code += 1
        for glyphs, letter in (("/Lslash",), 0x141), (("/ohungarumlaut", "/odblacute", "/uni0151"), 0x151):
            found = [codes[g] for g in glyphs if g in codes]
            if not found:
                problems.append("%s: /Differences %r lack %s" % (name, diffs, glyphs[0]))
                continue
            c = found[0]
            first, widths = int(font.get("/FirstChar", 0)), font.get("/Widths", [])
            if tt and name == "LiberationSans":
                want_w = advances(tt[1], chr(letter))[0]
                if not first <= c < first + len(widths) or abs(widths[c - first] - want_w) > 1:
                    problems.append("%s: code %d has no width %d: %r" % (name, c, want_w, widths))
                if not re.search(r"<%02X>\s*<%04X>" % (c, letter), cmap, re.I):
                    problems.append("%s: the ToUnicode map lacks <%02X> <%04X>" % (name, c, letter))
    report("newcode", "; ".join(problems))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("--files", default="")
    ap.add_argument("--only", default="")
    ap.add_argument("--noop-fixtures", default="", help="the fixtures noop reflows (default: all)")
    ap.add_argument("--noop-turned", default="", help="fixture:degrees pairs also reflowed turned")
    args = ap.parse_args()
    tool = Tool(args.tool)
    only = set(filter(None, args.only.split(",")))
    para = os.path.join(args.fixtures, "paragraphs.pdf")
    chosen = set(filter(None, args.noop_fixtures.split(",")))
    fixtures = sorted(os.path.join(args.fixtures, f) for f in os.listdir(args.fixtures)
                      if f.endswith(".pdf") and (not chosen or f in chosen))
    corpus = [os.path.join(args.corpus, f) for f in filter(None, args.files.split(","))] if args.corpus else []
    with tempfile.TemporaryDirectory() as tmp:
        turned = []
        for pair in filter(None, args.noop_turned.split(",")):
            name, degrees = pair.split(":")
            copy = os.path.join(tmp, "%s-turned-%s.pdf" % (name[:-4], degrees))
            run(["qpdf", "--rotate=+" + degrees, os.path.join(args.fixtures, name), copy])
            turned.append(copy)
        checks = {
            "noop": lambda: check_noop(tool, fixtures + turned + corpus, tmp),
            "typing": lambda: check_typing(tool, para, tmp),
            "undo": lambda: check_undo(tool, para, tmp),
            "chain": lambda: check_chain(tool, tmp),
            "fit": lambda: check_fit(tool, tmp),
            "join": lambda: check_join(tool, para, tmp),
            "valign": lambda: check_valign(tool, tmp),
            "form": lambda: check_form(tool, tmp),
            "short": lambda: check_short(tool, tmp),
            "rotated": lambda: check_rotated(tool, tmp),
            "hyphen": lambda: check_hyphen(tool, tmp),
            "reopen": lambda: check_reopen(tool, args.corpus, tmp),
            "texlines": lambda: check_texlines(tool, args.corpus, tmp),
            "glyphs": lambda: check_glyphs(tool, args.corpus, tmp),
            "newcode": lambda: check_newcode(tool, tmp),
        }
        for name, fn in checks.items():
            if not only or name in only:
                try:
                    fn()
                except (subprocess.TimeoutExpired, OSError) as e:
                    report(name, str(e))
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
