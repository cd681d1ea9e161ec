#!/usr/bin/env python3
"""Page passes of ipdtool type on small pages written here, against poppler's tools.

Usage: scripts_check.py --tool IPDTOOL [--fixtures DIR] [--corpus CORPUS] [--only wrap,tables,bold,rtl,rtl-full,shaped,arabic]

- wrap: a paragraph whose lines stop short of a grey image, --wrap 1, then its box resized:
  every word box (pdftotext -bbox) stays off the image box, and every word stays;
- tables: six rows of three columns without rules; --detect tables --dump lists a separator at
  each inner column (within 2 pt of the column's start or inside the gap before it);
- bold: each word drawn twice 0.3 pt apart; --detect bold leaves each word once in pdftotext
  and the page's pixels (72 dpi, grey) within 1 %;
- rtl (with --fixtures): the Hebrew and Arabic fixtures, drawn in runs from right to left,
  read with --bidi: one box for the page's lines, and each paragraph's levels (--dump) those of
  fribidi --levels --novisual for its logical text; the paragraphs those of the .fodt source,
  with as many words each and the brackets in the same order; rtl-full also wants them
  reflowed untouched with the same pdftotext text, pixels within 1 % and each paragraph's
  logical text equal to its .fodt text;
- shaped: an Arabic word with vowel marks typed with --bidi into a new box in an installed
  Arabic font and saved: the glyphs mutool trace shows are hb-shape's for that font, in order,
  at its pen positions and mark offsets, each with the outline box of hb-shape's glyph; the
  file opened again and saved with a new box shows each glyph of that font where the first
  file showed it, and pdftotext reads the word's letters in both files; a
  lam-alef word and a Devanagari conjunct the same way, each keeping its glyphs when saved again;
  a bracketed Hebrew word: each bracket shows its mirror's glyph, and no char a missing glyph;
- arabic (with --corpus): the Arabic sample reflowed untouched with --bidi keeps pdftotext's
  words and its pixels within 1 %.
Exit 0 when all hold, 1 otherwise.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402

SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")
HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
WORDS = ("the quick brown fox jumps over a lazy dog while seven wise owls keep watch from "
         "an old oak tree and count every star that falls").split()


def run(cmd):
    return subprocess.run(cmd, capture_output=True, timeout=300)


def tool_failed(p, what):
    err = p.stderr.decode("utf-8", "replace")
    if p.returncode != 0 or any(s in err for s in SANITIZER):
        return ["%s: exit %d %s" % (what, p.returncode, err[-600:])]
    return []


def bbox_words(pdf):
    """(word, xmin, ymin, xmax, ymax) in PDF space (y up) of pdftotext -bbox."""
    html = run(["pdftotext", "-bbox", pdf, "-"]).stdout.decode("utf-8", "replace")
    height = float(re.search(r'<page width="[\d.]+" height="([\d.]+)"', html).group(1))
    out = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', html):
        x0, y0, x1, y1 = (float(m.group(i)) for i in range(1, 5))
        out.append((m.group(5), x0, height - y1, x1, height - y0))
    return out


def text_lines(x, y, lines, lead=14):
    body = "BT /F1 12 Tf %g TL %g %g Td\n" % (lead, x, y)
    for i, line in enumerate(lines):
        body += ("(%s) Tj\n" if i == 0 else "T* (%s) Tj\n") % line
    return body + "ET\n"


def check_wrap(tool, tmp):
    # Lines beside the image stop short of it, as a word processor wraps them; the text is made
    # to run around the image, then the box is made narrower and laid out again: the runaround
    # must follow the new box.
    image = (330, 560, 200, 110)  # x, y, width, height
    lines, at, y = [], 0, 700
    while at < len(WORDS) * 3:
        beside = 560 - 10 < y < 680 + 4
        n = 4 if beside else 14
        lines.append(" ".join((WORDS * 3)[at:at + n]))
        at += n
        y -= 14
    content = text_lines(72, 700, lines) + "q %g 0 0 %g %g %g cm /Im1 Do Q\n" % (image[2], image[3], image[0], image[1])
    src = pdfmake.write_pdf(os.path.join(tmp, "wrap.pdf"), content, width=612, height=792,
                            resources="/Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >>",
                            objects=[HELVETICA, pdfmake.stream(
                                "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8", b"\x80")])
    first_top = 700 + 12
    lowest = 700 - 14 * len(lines) - 40
    out = os.path.join(tmp, "wrap-out.pdf")
    p = run([tool, "type", src, out, "--wrap", "1", "--resize", "72", str(lowest), "500", str(first_top)])
    failures = tool_failed(p, "wrap")
    if failures:
        return failures
    before = sorted(w[0] for w in bbox_words(src))
    after = bbox_words(out)
    if sorted(w[0] for w in after) != before:
        failures.append("wrap: words changed: %d before, %d after" % (len(before), len(after)))
    x0, y0, x1, y1 = image[0], image[1], image[0] + image[2], image[1] + image[3]
    for w, a, b, c, d in after:
        if a < x1 - 0.5 and c > x0 + 0.5 and b < y1 - 0.5 and d > y0 + 0.5:
            failures.append("wrap: %r at %.1f %.1f %.1f %.1f overlaps the image" % (w, a, b, c, d))
    return failures


def check_tables(tool, tmp):
    rows = [("Apples", "12", "red"), ("Pears", "7", "green"), ("Plums", "30", "blue"),
            ("Cherries", "4", "dark"), ("Lemons", "15", "yellow"), ("Figs", "9", "purple")]
    columns = (72, 200, 300)
    content = ""
    for r, row in enumerate(rows):
        for x, cell in zip(columns, row):
            content += "BT /F1 12 Tf %g %g Td (%s) Tj ET\n" % (x, 700 - 16 * r, cell)
    src = pdfmake.write_pdf(os.path.join(tmp, "table.pdf"), content, width=612, height=792,
                            resources="/Font << /F1 5 0 R >>", objects=[HELVETICA])
    p = run([tool, "type", "--dump", "--detect", "tables", src, os.path.join(tmp, "table-out.pdf")])
    failures = tool_failed(p, "tables")
    segments = [tuple(float(v) for v in m.groups()) for m in
                re.finditer(r"table (-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+)", p.stdout.decode())]
    # The widest text of each column ends where its gap starts.
    widest_end = {0: 72 + 6.7 * 8, 1: 200 + 6.7 * 2}
    for i, x in enumerate(columns[1:]):
        gap_start = widest_end[i] - 20
        hits = [s for s in segments if abs(s[0] - s[2]) < 2 and
                (abs(s[0] - x) <= 2 or gap_start <= s[0] <= x)]
        if not hits:
            failures.append("tables: no separator at the column at %g: %r" % (x, segments))
    return failures


def pixels(pdf, tmp, name):
    base = os.path.join(tmp, name)
    run(["pdftoppm", "-r", "72", "-gray", "-singlefile", pdf, base])
    with open(base + ".pgm", "rb") as f:
        data = f.read()
    # P5 header: magic, width height, maxval, each ended by white space.
    parts = data.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), parts[4]


def check_bold(tool, tmp):
    content = ""
    for dx in (0, 0.3):
        content += "BT /F1 14 Tf %g 700 Td (Hello bold world) Tj ET\n" % (72 + dx)
    src = pdfmake.write_pdf(os.path.join(tmp, "bold.pdf"), content, width=612, height=792,
                            resources="/Font << /F1 5 0 R >>", objects=[HELVETICA])
    out = os.path.join(tmp, "bold-out.pdf")
    p = run([tool, "type", src, out, "--detect", "bold", "--select-all", "--size", "14"])
    failures = tool_failed(p, "bold")
    if failures:
        return failures
    text = run(["pdftotext", out, "-"]).stdout.decode("utf-8", "replace").split()
    for w in ("Hello", "bold", "world"):
        if text.count(w) != 1:
            failures.append("bold: %r shown %d times: %r" % (w, text.count(w), text))
    w0, h0, a = pixels(src, tmp, "bold-in")
    w1, h1, b = pixels(out, tmp, "bold-out")
    if (w0, h0) != (w1, h1):
        failures.append("bold: page size changed")
    else:
        differ = sum(1 for x, y in zip(a, b) if abs(x - y) > 64)
        inked = max(1, sum(1 for x in a if x < 192))
        if differ > 0.01 * w0 * h0 or differ > inked:
            failures.append("bold: %d pixels differ (%d inked)" % (differ, inked))
    return failures


def fodt_paragraphs(path):
    """The text of each paragraph of a flat word-processor file, white space folded."""
    import xml.etree.ElementTree as ET
    ns = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
    out = []
    for p in ET.parse(path).getroot().iter(ns + "p"):
        text = " ".join("".join(p.itertext()).split())
        if text:
            out.append(text)
    return out


def dump_paragraphs(dump):
    """(galley count, [(logical text, levels)]) of ipdtool type --dump: each paragraph's lines'
    texts joined, and its levels: a box's levels lines follow its last line, one per paragraph
    in order."""
    paras, lines, last, galleys = [], [], None, 0
    for row in dump.splitlines():
        if row.startswith("galley "):
            galleys += 1
            lines = []
        elif row.startswith("  line "):
            m = re.match(r"  line \S+ \S+ \S+ ?(.*)$", row)
            lines.append(m.group(1) if m else "")
            if lines[-1].endswith("\u00b6"):
                last = ["".join(lines)[:-1], None]
                paras.append(last)
                lines = []
        elif row.startswith("  levels "):
            waiting = [p for p in paras if p[1] is None]
            if waiting:
                waiting[0][1] = [int(v) for v in row.split()[1:]]
    return galleys, paras


def fribidi_levels(text):
    p = subprocess.run(["fribidi", "--levels", "--novisual", "--nobreak"], input=text.encode("utf-8"),
                       capture_output=True, timeout=60)
    return [int(v) for v in p.stdout.decode().split()]


def page_pixels_differ(a_pdf, b_pdf, tmp, name):
    w0, h0, a = pixels(a_pdf, tmp, name + "-in")
    w1, h1, b = pixels(b_pdf, tmp, name + "-out")
    if (w0, h0) != (w1, h1):
        return "page size changed"
    differ = sum(1 for x, y in zip(a, b) if abs(x - y) > 64)
    if differ > 0.01 * w0 * h0:
        return "%d pixels differ" % differ
    return None


def check_rtl(tool, tmp, fixtures, full):
    """Hebrew and Arabic paragraphs, each drawn in runs from right to left, read with --bidi: the
    page's lines stay in one box (not a box per direction run), and each paragraph's levels
    (--dump) are those of the reference implementation for its logical text. With full also:
    reflowed untouched they keep pdftotext's text and their pixels, and each paragraph's logical
    text equals its .fodt source."""
    failures = []
    for name in ("hebrew", "arabic"):
        src = os.path.join(fixtures, name + ".pdf")
        out = os.path.join(tmp, name + "-out.pdf")
        p = run([tool, "type", "--bidi", "--dump", src, out])
        err = p.stderr.decode("utf-8", "replace")
        if p.returncode not in (0, 3) or any(x in err for x in SANITIZER):
            failures.append("%s: exit %d %s" % (name, p.returncode, err[-600:]))
            continue
        galleys, got = dump_paragraphs(p.stdout.decode("utf-8", "replace"))
        if galleys != 1:
            failures.append("%s: %d boxes, want 1" % (name, galleys))
        for text, levels in got:
            ref = fribidi_levels(text)
            if levels != ref:
                failures.append("%s: levels %r, fribidi %r for %r" % (name, levels, ref, text))
        # The paragraphs of the source, their words whole (kerned runs read as one word) and
        # their brackets in reading order.
        want = fodt_paragraphs(os.path.join(fixtures, name + ".fodt"))
        texts = [" ".join(t.split()) for t, _ in got]
        brackets = lambda t: [c for c in t if c in "()[]"]
        if [len(t.split()) for t in texts] != [len(t.split()) for t in want]:
            failures.append("%s: paragraphs' words %r, want %r" % (name, texts, want))
        elif [brackets(t) for t in texts] != [brackets(t) for t in want]:
            failures.append("%s: brackets %r, want %r" % (name, [brackets(t) for t in texts],
                                                          [brackets(t) for t in want]))
        if not full:
            continue
        if p.returncode != 0:
            failures.append("%s: reflowed untouched, a box ends overset" % name)
        before = run(["pdftotext", src, "-"]).stdout.decode("utf-8", "replace").split()
        after = run(["pdftotext", out, "-"]).stdout.decode("utf-8", "replace").split()
        if before != after:
            failures.append("%s: pdftotext differs: %r / %r" % (name, before, after))
        differ = page_pixels_differ(src, out, tmp, name)
        if differ:
            failures.append("%s: %s" % (name, differ))
        if texts != want:
            failures.append("%s: logical text %r, want %r" % (name, texts, want))
    return failures


def check_arabic(tool, tmp, corpus):
    src = os.path.join(corpus, "samples", "015-arabic_habibi.pdf")
    out = os.path.join(tmp, "arabic-out.pdf")
    p = run([tool, "type", "--bidi", src, out, "--select-all", "--size", "0"])
    if p.returncode == 2:
        p = run([tool, "type", "--bidi", src, out])
    failures = tool_failed(p, "arabic")
    if failures:
        return failures
    before = run(["pdftotext", src, "-"]).stdout.decode("utf-8", "replace").split()
    after = run(["pdftotext", out, "-"]).stdout.decode("utf-8", "replace").split()
    if sorted(before) != sorted(after):
        failures.append("arabic: pdftotext words differ: %r / %r" % (before[:12], after[:12]))
    differ = page_pixels_differ(src, out, tmp, "arabic")
    if differ:
        failures.append("arabic: " + differ)
    return failures


# An Arabic word with a vowel mark on each letter: the shaper joins the letters and puts each
# mark above its letter with an offset of its own.
SHAPED_WORD = "\u0643\u064e\u062a\u064e\u0628\u064e"


def traced_glyphs(pdf):
    """[(font name without subset prefix, size, Unicode text, x, y)] of every glyph mutool
    trace shows, in the order drawn."""
    out = run(["mutool", "trace", pdf]).stdout.decode("utf-8", "replace")
    glyphs, font, size = [], None, 0.0
    for row in out.splitlines():
        m = re.search(r'<span font="([^"]+)".*trm="([^"]+)"', row)
        if m:
            font, size = m.group(1).split("+")[-1], float(m.group(2).split()[0])
            continue
        m = re.search(r'<g unicode="(.*)" glyph="[^"]*" x="([-\d.]+)" y="([-\d.]+)"', row)
        if m:
            glyphs.append((font, size, m.group(1), float(m.group(2)), float(m.group(3))))
    return glyphs


def font_file(postscript_name):
    out = run(["fc-list", ":postscriptname=" + postscript_name, "file"]).stdout.decode("utf-8", "replace")
    files = [row.rstrip(":") for row in out.split()]
    return files[0] if files else None


def type_word(tool, tmp, name, font, text):
    """Types text with --bidi into a new box on a blank page in the installed font: the saved
    file's path and the failures."""
    blank, out = os.path.join(tmp, "blank.pdf"), os.path.join(tmp, name + ".pdf")
    pdfmake.write_pdf(blank, "", width=612, height=792)
    p = run([tool, "type", "--bidi", blank, out, "--box", "1", "72", "600", "400", "720", "xy", "--select-all",
             "--font", font, "--at", "^", "--insert", text, "--delete", "2"])
    return out, tool_failed(p, name)


def check_shaped(tool, tmp):
    """An Arabic word typed with --bidi into a new box set in an installed Arabic font, saved:
    the file shows the glyphs hb-shape gives that font, in its order, each at hb-shape's pen
    position and offsets (mutool trace) and with the outline box of hb-shape's glyph (FreeType's
    box of the embedded glyph, ipdtool glyphs). Chars the shaper merged into a cluster show an
    invisible zero-width-space glyph, left out of the comparison."""
    out, failures = type_word(tool, tmp, "shaped", "NotoSansArabic-Regular", SHAPED_WORD)
    if failures:
        return failures
    traced = traced_glyphs(out)
    boxes = [row.split("\t") for row in run([tool, "glyphs", out]).stdout.decode("utf-8", "replace").splitlines()]
    if len(boxes) != len(traced):
        return ["shaped: ipdtool glyphs lists %d glyphs, mutool trace %d" % (len(boxes), len(traced))]
    shown = [(g, b) for g, b in zip(traced, boxes) if g[2] != "\u200b"]
    fonts = {g[0] for g, _ in shown}
    if len(fonts) != 1:
        return ["shaped: the word is shown in fonts %r, want one" % sorted(fonts)]
    path = font_file(shown[0][0][0])
    if not path:
        return ["shaped: no installed font file for %s" % shown[0][0][0]]
    hb = run(["hb-shape", "--font-size=1000", "--output-format=json", "--no-glyph-names", "--show-extents", path,
              SHAPED_WORD])
    want = json.loads(hb.stdout.decode("utf-8", "replace") or "[]")
    if len(shown) != len(want):
        return ["shaped: %d glyphs shown, hb-shape gives %d" % (len(shown), len(want))]
    size = shown[0][0][1]
    unit = size / 1000
    # The pen at the first glyph, from its place and its offsets.
    pen_x, base_y = shown[0][0][3] - want[0]["dx"] * unit, shown[0][0][4] - want[0]["dy"] * unit
    for k, ((_, _, _, x, y), b), w in zip(range(len(want)), shown, want):
        at = (pen_x + w["dx"] * unit, base_y + w["dy"] * unit)
        if abs(x - at[0]) > 0.1 or abs(y - at[1]) > 0.05:
            failures.append("shaped: glyph %d (%d) drawn at %.2f %.2f, want %.2f %.2f" % (k, w["g"], x, y, at[0], at[1]))
        # The outline box of hb-shape's glyph, placed at the glyph's origin.
        box = [x + w["xb"] * unit, y + (w["yb"] + w["h"]) * unit, x + (w["xb"] + w["w"]) * unit, y + w["yb"] * unit]
        got = b[7].split() if len(b) >= 8 and b[7] != "-" else None
        if w["w"] and (not got or any(abs(float(v) - e) > 0.05 for v, e in zip(got, box))):
            failures.append("shaped: glyph %d (%d) has the box %s, want %s" %
                            (k, w["g"], " ".join(got) if got else "-", " ".join("%.2f" % e for e in box)))
        pen_x += w["ax"] * unit
    return failures + extracted_letters(out, "shaped") + check_shaped_reopened(tool, tmp, out, traced)


def check_shaped_reopened(tool, tmp, saved, traced):
    """The saved shaped word's file opened again with --bidi and saved with a new box: every
    glyph of the word's font stands where the same glyph stood in the first file (a mark read
    back keeps its offset once: neither its rise nor the gaps around it as drawn are added to
    the shaper's offsets again, which stepped the pen back and swapped letters)."""
    again = os.path.join(tmp, "shaped-again.pdf")
    p = run([tool, "type", "--bidi", saved, again, "--box", "1", "72", "300", "400", "400", "hello"])
    failures = tool_failed(p, "shaped reopened")
    if failures:
        return failures
    font = traced[0][0] if traced else None
    shown = [g for g in traced_glyphs(again) if g[0] == font]
    for g in shown:
        if all(t[2] != g[2] or abs(g[3] - t[3]) > 0.05 or abs(g[4] - t[4]) > 0.05 for t in traced):
            failures.append("shaped reopened: %r at %.3f %.3f, the first file's at %s" %
                            (g[2], g[3], g[4], ["%.3f %.3f" % (t[3], t[4]) for t in traced if t[2] == g[2]]))
    # The word comes back whole: every glyph, and its letters for text extraction.
    if sorted(g[2] for g in shown) != sorted(g[2] for g in traced):
        failures.append("shaped reopened: glyphs %r, the first file's %r" %
                        ("".join(g[2] for g in shown), "".join(g[2] for g in traced)))
    return failures + extracted_letters(again, "shaped reopened")


def extracted_letters(pdf, what, word=SHAPED_WORD):
    """pdftotext reads the word's letters and marks (in whatever lines it makes of marks drawn
    above or below their letters, and in whatever order it reverses a right-to-left ligature's
    letters): no joined forms, no invisible glyphs."""
    text = run(["pdftotext", pdf, "-"]).stdout.decode("utf-8", "replace")
    got = sorted(ch for ch in text if "\u0600" <= ch <= "\u097f" or "\ufb50" <= ch <= "\ufeff" or ch == "\u200b")
    if got != sorted(word):
        return ["%s: pdftotext reads %r, want the letters of %r" % (what, "".join(got), word)]
    return []


# Words whose clusters show fewer glyphs than letters: a lam-alef ligature, and a Devanagari
# conjunct with a vowel sign drawn before it (one glyph for all four letters, one for none).
CLUSTER_WORDS = (("NotoSansArabic-Regular", "\u0633\u0644\u0627\u0645"),
                 ("NotoSansDevanagari-Regular", "\u0915\u094d\u0937\u093f"))


def check_clusters(tool, tmp):
    """Each cluster word typed with --bidi and saved: pdftotext reads its letters; opened again
    and saved with a new box, the word keeps every glyph (mutool trace) and its letters."""
    failures = []
    for k, (font, word) in enumerate(CLUSTER_WORDS):
        out, typed = type_word(tool, tmp, "cluster%d" % k, font, word)
        again = os.path.join(tmp, "cluster%d-again.pdf" % k)
        failures += typed
        if failures:
            return failures
        failures += extracted_letters(out, "cluster %s" % font, word)
        p = run([tool, "type", "--bidi", out, again, "--box", "1", "72", "300", "400", "400", "hello"])
        failures += tool_failed(p, "cluster %s reopened" % font)
        if failures:
            return failures
        glyphs = [row for row in run(["mutool", "trace", out]).stdout.decode("utf-8", "replace").splitlines() if "<g " in row]
        kept = [row for row in run(["mutool", "trace", again]).stdout.decode("utf-8", "replace").splitlines()
                if "<g " in row]
        names = sorted(re.findall(r'glyph="([^"]+)"', "".join(glyphs)))
        kept_names = sorted(n for n in re.findall(r'glyph="([^"]+)"', "".join(kept)) if n in names)
        if kept_names != names:
            failures.append("cluster %s reopened: glyphs %r, first saved %r" % (font, kept_names, names))
        failures += extracted_letters(again, "cluster %s reopened" % font, word)
    return failures

# A Hebrew phrase with a word in brackets, typed in a font that has both scripts' glyphs.
MIRRORED_WORDS = "\u05e9\u05dc\u05d5\u05dd (\u05e2\u05d5\u05dc\u05dd) \u05d8\u05d5\u05d1"


def check_mirrored(tool, tmp):
    """Brackets typed with --bidi in right-to-left text in a CID-keyed font: the opening bracket,
    on the right, shows the closing bracket's glyph and the closing one the opening glyph, and
    every char shows its glyph (a bracket's or a space's code below 256 is written in two bytes
    as the font's encoding reads it)."""
    out, failures = type_word(tool, tmp, "mirrored", "DejaVuSans", MIRRORED_WORDS)
    if failures:
        return failures
    # (split at line feeds only: a wrong code may show U+2028, a line end to splitlines)
    rows = [row for row in run(["mutool", "trace", out]).stdout.decode("utf-8", "replace").split("\n") if "<g " in row]
    glyphs = sorted((float(re.search(r' x="([-\d.]+)"', r).group(1)), re.search(r'glyph="([^"]*)"', r).group(1))
                    for r in rows)
    names = [n for _, n in glyphs]
    if len(names) != len(MIRRORED_WORDS) or ".notdef" in names:
        failures.append("mirrored: glyphs %r for %d chars" % (names, len(MIRRORED_WORDS)))
    brackets = [n for n in names if n.startswith("paren")]
    if brackets != ["parenleft", "parenright"]:
        failures.append("mirrored: brackets from left to right %r, want parenleft, parenright" % brackets)
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("--fixtures")
    ap.add_argument("--only", default="wrap,tables,bold,rtl,arabic")
    a = ap.parse_args()
    only = a.only.split(",")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        if "wrap" in only:
            failures += check_wrap(a.tool, tmp)
        if "tables" in only:
            failures += check_tables(a.tool, tmp)
        if "bold" in only:
            failures += check_bold(a.tool, tmp)
        if ("rtl" in only or "rtl-full" in only) and a.fixtures:
            failures += check_rtl(a.tool, tmp, a.fixtures, "rtl-full" in only)
        if "shaped" in only:
            failures += check_shaped(a.tool, tmp) + check_clusters(a.tool, tmp) + check_mirrored(a.tool, tmp)
        if "arabic" in only and a.corpus:
            failures += check_arabic(a.tool, tmp, a.corpus)
    for f in failures:
        print("FAIL", f)
    print("scripts_check: %d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
