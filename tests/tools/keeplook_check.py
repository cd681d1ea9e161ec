#!/usr/bin/env python3
"""Text that keeps its look: what the user did not change stays as it was drawn.

Usage: keeplook_check.py --tool IPDTOOL [--only import,noop,word,undo,overset,scripts,rotated,bold,mirrored]
                         [--texlive all|NAME,...]
                         [--jobs N] [--pages RANGE] [--share 0.98] [--list] PDF...

Checks (per file "ok NAME figures" or "FAIL NAME: why"; exit 1 when one failed):
  import  ipdtool transexport, then transimport of the unchanged export: "imported: 0" and
          pdftotext -raw of every page equal to the exported document's.
  noop    ipdtool reflow of every page: qpdf --check clean, pdftotext -raw equal per page, and
          at least --share of the pages within 0.5 % of their pixels at 72 dpi (compare -metric
          AE -fuzz 5%); --list names every page beyond with its share.
  word    on the first page with a middle paragraph of three or more lines that can hold a word
          of its second line twice as long in its lines at the word spacing its page drew (no
          break but the page's own), that word replaced so (replace --fit reflow): no pixel differs
          at 72 dpi from the page saved unchanged (reflow) outside that paragraph's box (2 pt
          margin), its first line keeps its
          words, the new word is in pdftotext, and undone (replace --undo) the page renders
          exactly as the page saved unchanged (reflow) and within 0.5 % of the input's pixels.
  undo    three letters typed as three steps into the word the word check picks, then four
          undos: the fourth says "No undos left", and the page renders exactly as the page saved
          unchanged (reflow) and within 0.5 % of the input's pixels.
  overset text typed or imported past a box's foot is reported: ipdtool type exits 3 naming
          the page and the box on stderr; transimport of a paragraph made much longer prints
          "overset<TAB>page P<TAB>paragraph ID" for it, replace --fit reflow "overset<TAB>page
          P<TAB>text box ID". Each lengthens a paragraph of page 1 that wraps, with a word of its
          own repeated.
Checks on fixtures made here (no PDF named; pdfTeX's plain format, qpdf):
  scripts a paragraph with the TeX and LaTeX logos, x^2, H_2O and a footnote mark: reflowed
          untouched, every glyph within 0.1 pt of where it was (ipdtool glyphs); a word of its
          last line replaced, the glyphs of the lines before keep their places within their
          line (rise, size and kerning, 0.1 pt); that page reflowed again keeps every glyph.
  rotated the same page turned 90, 180 and 270 degrees (qpdf --rotate): reflowed untouched, and
          with a word of its last line replaced, then turned back: pdftotext -raw and every
          pixel (72 dpi) as the upright page's after the same step; the boxes read untouched
          hold the upright page's line texts (word gaps included).
  bold    a word struck twice 0.3 pt apart, replaced, and the saved file's word replaced again:
          pdftotext shows the new word once and the old word nowhere each time; the first
          result reflowed untouched keeps every pixel.
  mirrored a line drawn mirrored whose last word stands just above an upright line: reflowed
          untouched, every pixel and pdftotext -raw as drawn.
--texlive adds the PDF manuals of the texlive-base package (dpkg -L): all of them, or those of
the names given (exit 77 when none is installed). Files refused with a password and files
named .pdf that are none are skipped with their reason, as are files refused with no page to
open where qpdf finds no page either.
"""
import argparse
import concurrent.futures
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 900


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, **kw)


def raw_pages(pdf, pages):
    """pdftotext -raw of each page (a list; None when pdftotext fails)."""
    r = run(["pdftotext", "-raw", "-enc", "UTF-8", pdf, "-"])
    if r.returncode:
        return None
    text = r.stdout.decode("utf-8", "replace").split("\f")
    return (text + [""] * pages)[:pages]


def page_count(pdf):
    r = run(["qpdf", "--show-npages", pdf])
    try:
        return int(r.stdout.split()[0])
    except (ValueError, IndexError):
        return 0


def render(pdf, folder, first=None, last=None):
    """Renders pages at 72 dpi into FOLDER; returns {page number: png path}."""
    os.makedirs(folder, exist_ok=True)
    cmd = ["pdftoppm", "-r", "72", "-png"]
    if first:
        cmd += ["-f", str(first), "-l", str(last or first)]
    run(cmd + [pdf, os.path.join(folder, "p")])
    out = {}
    for name in os.listdir(folder):
        m = re.match(r"p-0*(\d+)\.png$", name)
        if m:
            out[int(m.group(1))] = os.path.join(folder, name)
    return out


def size_of(png):
    ident = run(["identify", "-format", "%w %h", png]).stdout.split()
    return (int(ident[0]), int(ident[1])) if len(ident) == 2 else None


def differ(a, b, fuzz="5%", region=None, outside=None):
    """Count of pixels that differ beyond FUZZ (None when not comparable). REGION (x0, y0, x1,
    y1 in pixels) blanks everything outside it, OUTSIDE blanks that box, in both images."""
    with tempfile.TemporaryDirectory() as tmp:
        if outside or region:
            pa, pb = os.path.join(tmp, "a.png"), os.path.join(tmp, "b.png")
            for src, dst in ((a, pa), (b, pb)):
                x0, y0, x1, y1 = outside or region
                if outside:
                    draw = ["-fill", "white", "-draw", "rectangle %d,%d %d,%d" % (x0, y0, x1, y1)]
                    run(["convert", src, *draw, dst])
                else:
                    run(["convert", src, "-crop", "%dx%d+%d+%d" % (x1 - x0 + 1, y1 - y0 + 1, x0, y0), "+repage", dst])
            a, b = pa, pb
        r = run(["compare", "-metric", "AE", "-fuzz", fuzz, a, b, os.path.join(tmp, "d.png")])
        try:
            return float(r.stderr.split()[0])
        except (ValueError, IndexError):
            return None


def refused(r, pdf):
    """The reason a file refused with exit 2 is passed over (None: a failure): a password, or
    no page to open where qpdf finds none either (a damaged file without its page tree)."""
    err = r.stderr.decode("utf-8", "replace")
    if r.returncode != 2:
        return None
    if "password" in err.lower():
        return "password"
    if page_count(pdf) == 0:
        said = err.strip().splitlines()[-1] if err.strip() else ""
        return ("no pages, as qpdf reads it too: " + re.sub(r"^.*?\.pdf: ", "", said))[:160]
    return None


def check_import(tool, pdf, tmp):
    xml, saved, same = (os.path.join(tmp, n) for n in ("t.xml", "saved.pdf", "same.pdf"))
    r = run([tool, "transexport", pdf, xml, saved])
    if r.returncode:
        why = refused(r, pdf)
        return ("skip", why) if why else ("fail", "transexport exit %d %s" %
                                                          (r.returncode, r.stderr.decode()[-200:]))
    r = run([tool, "transimport", saved, xml, same])
    out = r.stdout.decode()
    m = re.search(r"^imported: (\d+)$", out, re.M)
    problems = []
    if not m or m.group(1) != "0":
        problems.append("imported: %s (exit %d %s)" % (m.group(1) if m else "?", r.returncode, r.stderr.decode()[-200:]))
    pages = page_count(saved)
    a, b = raw_pages(saved, pages), raw_pages(same, pages) if os.path.exists(same) else None
    changed = [i + 1 for i in range(pages) if a is None or b is None or a[i] != b[i]]
    if changed:
        problems.append("pdftotext -raw differs on %d of %d pages: %s" % (len(changed), pages, changed[:12]))
    return ("fail" if problems else "ok", "; ".join(problems) or "imported 0, %d pages equal" % pages)


def check_noop(tool, pdf, tmp, share, pages_arg, listing):
    out = os.path.join(tmp, "noop.pdf")
    cmd = [tool, "reflow"] + (["--pages", pages_arg] if pages_arg else []) + [pdf, out]
    r = run(cmd)
    if r.returncode not in (0, 3) or not os.path.exists(out):
        why = refused(r, pdf)
        return ("skip", why) if why else ("fail", "reflow exit %d %s" %
                                                          (r.returncode, r.stderr.decode()[-200:]))
    problems = []
    q = run(["qpdf", "--check", out])
    if q.returncode != 0:
        problems.append("qpdf --check: " + (q.stdout + q.stderr).decode()[-200:])
    pages = page_count(pdf)
    first, last = 1, pages
    if pages_arg and re.match(r"^\d+(-\d+)?$", pages_arg):
        bits = pages_arg.split("-")
        first, last = int(bits[0]), int(bits[-1])
    a, b = raw_pages(pdf, pages), raw_pages(out, pages)
    text = [n for n in range(first, last + 1) if a is None or b is None or a[n - 1] != b[n - 1]]
    if text:
        problems.append("pdftotext -raw differs on %d pages: %s" % (len(text), text[:12]))
    ra, rb = render(pdf, os.path.join(tmp, "a"), first, last), render(out, os.path.join(tmp, "b"), first, last)
    beyond = []
    for n in range(first, last + 1):
        if n not in ra or n not in rb:
            beyond.append((n, None))
            continue
        size = size_of(ra[n])
        d = differ(ra[n], rb[n])
        s = None if d is None or not size else d / (size[0] * size[1])
        if s is None or s > 0.005:
            beyond.append((n, s))
    total = last - first + 1
    within = total - len(beyond)
    if within < share * total:
        problems.append("%d of %d pages within 0.5 %% of their pixels" % (within, total))
    figures = "%d of %d pages within 0.5 %%, text equal on %d" % (within, total, total - len(text))
    if listing and beyond:
        figures += "; beyond: " + ", ".join("%d (%s)" % (n, "?" if s is None else "%.2f%%" % (100 * s)) for n, s in beyond)
    return ("fail" if problems else "ok", "; ".join(problems + [figures]) if problems else figures)


def dump_galleys(text):
    """Galleys of a --dump listing: {'box': (x0, y0, x1, y1), 'page': P, 'lines': [(base, x0, x1, text)]}."""
    out = []
    for line in text.splitlines():
        m = re.match(r"galley (\d+) page (\d+) box ([\d.-]+) ([\d.-]+) ([\d.-]+) ([\d.-]+) ", line)
        if m:
            out.append({"page": int(m.group(2)), "box": tuple(float(m.group(i)) for i in range(3, 7)), "lines": []})
            continue
        m = re.match(r"  line ([\d.-]+) ([\d.-]+) ([\d.-]+) (.*)$", line)
        if m and out:
            out[-1]["lines"].append((float(m.group(1)), float(m.group(2)), float(m.group(3)), m.group(4)))
    return out


def paragraphs(g):
    """Paragraphs of a galley: lists of its lines, each ended by a pilcrow."""
    paras, cur = [], []
    for l in g["lines"]:
        cur.append(l)
        if "\u00b6" in l[3]:
            paras.append(cur)
            cur = []
    return paras


def page_words(pdf, page):
    """Words of a page as pdftotext -bbox gives them: (page height, [(x0, top, x1, bottom, text)])
    in top-down coordinates."""
    out = run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), pdf, "-"]).stdout.decode("utf-8", "replace")
    m = re.search(r'<page width="[\d.]+" height="([\d.]+)"', out)
    words = [(float(a), float(b), float(c), float(d), html.unescape(t)) for a, b, c, d, t in
             re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out)]
    return (float(m.group(1)) if m else 0.0), words


def holds_longer(para, words, height, word, new):
    """Whether the paragraph can take NEW for WORD (on its second line) in as many lines as it
    was drawn with, at the word spacing its page drew: the words from the second line on, at
    their drawn widths (NEW's by its letters) and the paragraph's tightest line's mean word gap,
    filled line by line (which fills no more lines than any other break would), breaking a word
    only where the page broke it. False where the words cannot be read, or the unchanged text
    would not hold either."""
    rows = []
    for base, x0, x1, _ in para:
        y = height - base
        rows.append(sorted((w for w in words if w[1] <= y <= w[3] and w[0] >= x0 - 1 and w[2] <= x1 + 1),
                           key=lambda w: w[0]))
    if any(not r for r in rows):
        return False
    gaps = [sum(r[i + 1][0] - r[i][2] for i in range(len(r) - 1)) / (len(r) - 1) for r in rows[:-1] if len(r) > 1]
    if not gaps:
        return False
    gap = min(gaps)
    left = min(r[0][0] for r in rows[1:])
    right = max(r[-1][2] for r in rows)
    # The words from the second line on: (text, width, width up to a drawn hyphen or None).
    seq = []
    for r in rows[1:]:
        for k, w in enumerate(r):
            if seq and seq[-1][0].endswith("-") and k == 0 and seq[-1][3]:
                t, wd, _, _ = seq.pop()
                seq.append((t[:-1] + w[4], wd + w[2] - w[0], wd, False))
            else:
                seq.append((w[4], w[2] - w[0], None, k == len(r) - 1))

    def lines(items):
        n, x = 1, None
        for _, wd, cut, _ in items:
            need = wd if x is None else gap + wd
            if x is None or (x + need) - (right - left) <= 0.2:
                x = need if x is None else x + need
                continue
            n += 1
            x = wd - cut if cut is not None and x + gap + cut - (right - left) <= 0.2 else wd
        return n

    changed = list(seq)
    for k, (t, wd, cut, end) in enumerate(changed):
        if word in t:
            grown = len(t) + len(new) - len(word)
            changed[k] = (t.replace(word, new, 1), wd * grown / len(t), None, end)
            break
    else:
        return False
    drawn = len(para) - 1
    return lines(seq) <= drawn and lines(changed) <= drawn


def pick_word(tool, pdf, tmp, pages):
    """(page, paragraph lines, word) of a middle paragraph of three or more lines whose last line
    has room for a word of up to 12 letters more and that holds the word doubled in its lines
    (holds_longer), with cands tried from the middle."""
    for page in range(1, min(pages, 6) + 1):
        r = run([tool, "reflow", "--dump", "--pages", str(page), pdf, os.path.join(tmp, "pick.pdf")])
        if r.returncode not in (0, 3):
            continue
        cands = []
        for g in dump_galleys(r.stdout.decode("utf-8", "replace")):
            for p in paragraphs(g):
                if len(p) < 3:
                    continue
                # Room on its last line for a word as long again: the paragraph keeps its lines.
                right = max(l[2] for l in p)
                per = (p[1][2] - p[1][1]) / max(1, len(p[1][3]))
                if right - p[-1][2] > 14 * per + 10:
                    cands.append(p)
        if not cands:
            continue
        text = run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"]).stdout.decode("utf-8", "replace")
        height, boxes = page_words(pdf, page)
        mid = len(cands) // 2
        for para in sorted(cands, key=lambda c: abs(cands.index(c) - mid)):
            words = [w for w in re.findall(r"[A-Za-z]{5,}", para[1][3]) if len(w) <= 12]
            # A word the page holds once, in any case and inside no other word: replace changes
            # its first match so.
            for w in words[1:] + words[:1]:
                if len(re.findall(re.escape(w), text, re.I)) == 1 and holds_longer(para, boxes, height, w, w + w):
                    return page, para, w
    return None


def check_word(tool, pdf, tmp):
    pages = page_count(pdf)
    got = pick_word(tool, pdf, tmp, pages)
    if not got:
        return ("skip", "no middle paragraph of three lines with a word the page holds once")
    page, para, word = got
    new = (word + word).lower()
    base, out, back = (os.path.join(tmp, n) for n in ("base.pdf", "word.pdf", "back.pdf"))
    run(["qpdf", "--empty", "--pages", pdf, str(page), "--", base])
    r = run([tool, "replace", "--fit", "reflow", base, out, word, new])
    if r.returncode not in (0, 3) or not os.path.exists(out):
        return ("fail", "page %d %s: replace exit %d %s" % (page, word, r.returncode, r.stderr.decode()[-200:]))
    problems = []
    # The paragraph after the change, as its box reads back from the saved page.
    r2 = run([tool, "reflow", "--dump", out, os.path.join(tmp, "again.pdf")])
    lines = None
    for g in dump_galleys(r2.stdout.decode("utf-8", "replace")):
        for p in paragraphs(g):
            joined = "".join(l[3] for l in p).replace(" ", "").replace("-", "")
            if new in joined.lower():
                lines = p
    if not lines:
        return ("fail", "page %d: no paragraph holds %s after the replacement" % (page, new))
    # Against the page saved unchanged: what the rewrite alone moves (rounding of the numbers
    # written) is the no-op reflow's to measure.
    noop = os.path.join(tmp, "noop.pdf")
    run([tool, "reflow", base, noop])
    ra, rb = render(noop, os.path.join(tmp, "a"), 1), render(out, os.path.join(tmp, "b"), 1)
    height = size_of(ra[1])[1]
    x0 = min(l[1] for l in para + lines) - 2
    x1 = max(l[2] for l in para + lines) + 2
    size = 12.0  # room above the first baseline and below the last for ascent and descent
    top = max(l[0] for l in para + lines) + size
    bottom = min(l[0] for l in para + lines) - size / 3
    box = (max(0, int(x0)), max(0, int(height - top) - 2), int(x1) + 1, int(height - bottom) + 2)
    d = differ(ra[1], rb[1], fuzz="0%", outside=box)
    if d is None or d > 0:
        problems.append("%s pixels differ outside the paragraph's box" % d)
    first = para[0][3].split()
    if lines[0][3].split()[:len(first) - 1] != first[:-1]:
        problems.append("its first line was broken again: %r, not %r" % (lines[0][3][:60], para[0][3][:60]))
    # The case of the word found carries over to its replacement.
    if new not in run(["pdftotext", out, "-"]).stdout.decode("utf-8", "replace").lower():
        problems.append("pdftotext lacks %s" % new)
    r = run([tool, "replace", "--fit", "reflow", "--undo", base, back, word, new])
    if r.returncode not in (0, 3) or not os.path.exists(back):
        problems.append("undo: exit %d %s" % (r.returncode, r.stderr.decode()[-200:]))
    else:
        # Undone, the page is the unchanged page as saved (what a save with no change writes).
        rc = render(back, os.path.join(tmp, "c"), 1)
        d = differ(ra[1], rc[1], fuzz="0%")
        if d is None or d > 0:
            problems.append("undone, %s pixels differ from the unchanged page saved" % d)
        rin = render(base, os.path.join(tmp, "i"), 1)
        d = differ(rin[1], rc[1])
        w, h = size_of(rin[1])
        if d is None or d > 0.005 * w * h:
            problems.append("undone, %s pixels differ from the input" % d)
    what = "page %d: %s -> %s" % (page, word, new)
    return ("fail" if problems else "ok", what + ("; " + "; ".join(problems) if problems else ""))


def check_undo(tool, pdf, tmp):
    got = pick_word(tool, pdf, tmp, page_count(pdf))
    if not got:
        return ("skip", "no middle paragraph of three lines with a word the page holds once")
    page, _, word = got
    base, out, noop = (os.path.join(tmp, n) for n in ("base.pdf", "undone.pdf", "noop.pdf"))
    run(["qpdf", "--empty", "--pages", pdf, str(page), "--", base])
    steps = []
    for letter in "abc":
        steps += ["--begin", "typing", "--insert", letter, "--end"]
    r = run([tool, "type", base, out, "--at", word] + steps + ["--undo"] * 4)
    err = r.stderr.decode("utf-8", "replace")
    problems = []
    if err.count("No undos left") != 1:
        problems.append("four undos of three steps: %r" % err[-200:])
    run([tool, "reflow", base, noop])
    ra, rn, ru = (render(f, os.path.join(tmp, d), 1)[1] for f, d in ((base, "a"), (noop, "n"), (out, "u")))
    d = differ(rn, ru, fuzz="0%")
    if d is None or d > 0:
        problems.append("undone, %s pixels differ from the unchanged page saved" % d)
    d = differ(ra, ru)
    w, h = size_of(ra)
    if d is None or d > 0.005 * w * h:
        problems.append("undone, %s pixels differ from the input" % d)
    what = "page %d: typed into %s" % (page, word)
    return ("fail" if problems else "ok", what + ("; " + "; ".join(problems) if problems else ""))


LOGO_TEX = r"""\pdfoutput=1
\pdfpagewidth=5in \pdfpageheight=3in
\hsize=4in \vsize=2.5in \hoffset=-0.5in \voffset=-0.75in
\parindent=0pt
\def\LaTeX{L\kern-.36em\raise.3ex\hbox{\sevenrm A}\kern-.15em\TeX}
Logos \TeX\ and \LaTeX\ in a line, with $x^2$ and H$_2$O and a
footnote mark\footnote{$^1$}{The note.} in running text that goes on for a while
so the paragraph has a second line and a third line of ordinary words here.
\bye
"""


def logo_fixture(tmp):
    """A pdfTeX page of one paragraph with logos and scripts (None without pdftex)."""
    if not shutil.which("pdftex"):
        return None
    with open(os.path.join(tmp, "logo.tex"), "w") as f:
        f.write(LOGO_TEX)
    run(["pdftex", "-interaction=nonstopmode", "-halt-on-error", "logo.tex"], cwd=tmp)
    out = os.path.join(tmp, "logo.pdf")
    return out if os.path.exists(out) else None


def glyph_boxes(tool, pdf):
    """ipdtool glyphs of page 1: [(font without subset tag, code, (x0, y0, x1, y1))]."""
    out = []
    for line in run([tool, "glyphs", "--page", "1", pdf]).stdout.decode("utf-8", "replace").splitlines():
        f = line.split("\t")
        if len(f) >= 7 and f[6] != "-":
            out.append((f[1].split("+")[-1], f[3], tuple(float(v) for v in f[6].split())))
    return out


def glyph_moves(before, after):
    """Each glyph of BEFORE with the (dx, dy, d height) to the nearest glyph of AFTER of its font
    and code (None when AFTER has none left)."""
    pool = {}
    for font, code, b in after:
        pool.setdefault((font, code), []).append(b)
    moves = []
    for font, code, b in before:
        cands = pool.get((font, code), [])
        if not cands:
            moves.append((font, code, b, None))
            continue
        best = min(cands, key=lambda c: max(abs(x - y) for x, y in zip(b, c)))
        cands.remove(best)
        moves.append((font, code, b, (best[0] - b[0], best[1] - b[1], (best[3] - best[1]) - (b[3] - b[1]))))
    return moves


def far(moves, limit=0.1):
    return [m for m in moves if m[3] is None or max(abs(v) for v in m[3]) > limit]


def check_scripts(tool, tmp):
    src = logo_fixture(tmp)
    if not src:
        return ("skip", "no pdftex to make the fixture")
    before = glyph_boxes(tool, src)
    problems = []
    noop = os.path.join(tmp, "noop.pdf")
    run([tool, "reflow", src, noop])
    moved = far(glyph_moves(before, glyph_boxes(tool, noop)))
    if moved:
        problems.append("reflowed untouched, %d of %d glyphs moved (first %s)" % (len(moved), len(before), moved[0]))
    # A word of the paragraph's last line replaced by one as long: the lines before keep their
    # breaks, and each glyph its place in its line.
    edited = os.path.join(tmp, "edited.pdf")
    r = run([tool, "replace", "--fit", "reflow", src, edited, "ordinary", "standard"])
    if r.returncode or not os.path.exists(edited):
        return ("fail", "replace exit %d %s" % (r.returncode, r.stderr.decode()[-200:]))
    g = [g for g in dump_galleys(run([tool, "reflow", "--dump", src, os.path.join(tmp, "d.pdf")]).stdout.decode(
        "utf-8", "replace")) if len(g["lines"]) >= 3]
    if not g:
        return ("fail", "the paragraph was not read as one box of three lines")
    bases = [l[0] for l in g[0]["lines"]]
    upper = [b for b in before if min(bases, key=lambda y: abs(y - b[2][1])) in bases[:-1]]
    moves = glyph_moves(upper, glyph_boxes(tool, edited))
    by_line = {}
    for m in moves:
        by_line.setdefault(min(bases, key=lambda y: abs(y - m[2][1])), []).append(m)
    for base, ms in sorted(by_line.items(), reverse=True):
        if any(m[3] is None for m in ms):
            problems.append("edited, the line at %.2f lost glyphs" % base)
            continue
        # The line may move as a whole; its glyphs keep their places in it.
        dx0, dy0 = ms[0][3][0], ms[0][3][1]
        off = [m for m in ms if abs(m[3][0] - dx0) > 0.1 or abs(m[3][1] - dy0) > 0.1 or abs(m[3][2]) > 0.1]
        if off:
            problems.append("edited, %d glyphs of the line at %.2f moved in it (first %s %s by %.2f %.2f)" % (
                len(off), base, off[0][0], off[0][1], off[0][3][0] - dx0, off[0][3][1] - dy0))
    if "standard words" not in run(["pdftotext", edited, "-"]).stdout.decode("utf-8", "replace"):
        problems.append("pdftotext lacks the new word")
    # Reopened, the saved box keeps what it was set with.
    again = os.path.join(tmp, "again.pdf")
    run([tool, "reflow", edited, again])
    laid = glyph_boxes(tool, edited)
    moved = far(glyph_moves(laid, glyph_boxes(tool, again)))
    if moved:
        problems.append("reopened and reflowed, %d of %d glyphs moved (first %s)" % (len(moved), len(laid), moved[0]))
    return ("fail" if problems else "ok", "; ".join(problems) or "%d glyphs kept untouched, edited and reopened" % len(before))


def turn(src, angle, out):
    run(["qpdf", src, "--rotate=%+d:1" % angle, out])
    return out


def page_png(pdf, stem):
    run(["pdftoppm", "-r", "72", "-png", "-singlefile", "-f", "1", "-l", "1", pdf, stem])
    return stem + ".png"


def check_rotated(tool, tmp):
    src = logo_fixture(tmp)
    if not src:
        return ("skip", "no pdftex to make the fixture")
    problems = []
    # What the upright page gives; a turned page turned back must give the same pixels.
    upright_noop, upright_word = os.path.join(tmp, "n0.pdf"), os.path.join(tmp, "w0.pdf")
    # The boxes' text as read (word gaps and all) is the upright page's too.
    def box_text(r):
        return [l[3] for g in dump_galleys(r.stdout.decode("utf-8", "replace")) for l in g["lines"]]
    upright_text = box_text(run([tool, "reflow", "--dump", src, upright_noop]))
    run([tool, "replace", "--fit", "reflow", src, upright_word, "ordinary", "standard"])
    ref_noop = page_png(upright_noop, os.path.join(tmp, "n0"))
    ref_word = page_png(upright_word, os.path.join(tmp, "w0"))
    raw_noop, raw_word = raw_pages(upright_noop, 1), raw_pages(upright_word, 1)
    for angle in (90, 180, 270):
        turned = turn(src, angle, os.path.join(tmp, "r%d.pdf" % angle))
        for what, cmd, ref, raw in (("reflowed untouched", ["reflow", "--dump"], ref_noop, raw_noop),
                                    ("one word replaced", ["replace", "--fit", "reflow"], ref_word, raw_word)):
            out = os.path.join(tmp, "o%d.pdf" % angle)
            args = [turned, out] + (["ordinary", "standard"] if cmd[0] == "replace" else [])
            r = run([tool] + cmd + args)
            if r.returncode or not os.path.exists(out):
                problems.append("%d: %s: exit %d %s" % (angle, what, r.returncode, r.stderr.decode()[-120:]))
                continue
            if cmd[0] == "reflow" and box_text(r) != upright_text:
                got = [l for l in box_text(r) if l not in upright_text]
                problems.append("%d: %s, the boxes read %r" % (angle, what, (got or ["(lines in another order)"])[0][:60]))
            back = turn(out, -angle, os.path.join(tmp, "b%d.pdf" % angle))
            d = differ(ref, page_png(back, os.path.join(tmp, "b%d" % angle)), fuzz="0%")
            if d is None or d > 0:
                problems.append("%d: %s, %s pixels differ from the upright page's" % (angle, what, d))
            if raw_pages(back, 1) != raw:
                problems.append("%d: %s, pdftotext -raw differs from the upright page's" % (angle, what))
            os.remove(out)
    return ("fail" if problems else "ok", "; ".join(problems) or "90, 180 and 270 as upright")


def one_font_page(tmp, name, body, font):
    """A page of BODY drawn with F1 the standard FONT (WinAnsi); its path."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
    import pdfmake  # noqa: E402
    return pdfmake.write_pdf(os.path.join(tmp, name), body, width=612, height=792,
                             resources="/Font << /F1 5 0 R >>",
                             objects=["<< /Type /Font /Subtype /Type1 /BaseFont /%s "
                                      "/Encoding /WinAnsiEncoding >>" % font])


def check_bold(tool, tmp):
    # Helvetica 12: "a " is 10.008 wide; "bold" struck again 0.3 pt to its right.
    body = ("BT /F1 12 Tf 72 700 Td (The first words and then) Tj ET\n"
            "BT /F1 12 Tf 72 686 Td (a ) Tj (bold) Tj ( word here in the middle of the line) Tj ET\n"
            "BT /F1 12 Tf 82.308 686 Td (bold) Tj ET\n"
            "BT /F1 12 Tf 72 672 Td (and a third line of plain words at the end.) Tj ET\n")
    src = one_font_page(tmp, "bold.pdf", body, "Helvetica")
    problems = []
    # Replaced, then reopened and replaced again: each time the new word once, no old word.
    heavy, light = os.path.join(tmp, "heavy.pdf"), os.path.join(tmp, "light.pdf")
    for pdf, out, old, word in ((src, heavy, "bold", "heavy"), (heavy, light, "heavy", "light")):
        r = run([tool, "replace", "--fit", "reflow", pdf, out, old, word])
        if r.returncode not in (0, 3) or not os.path.exists(out):
            return ("fail", "replace %s exit %d %s" % (old, r.returncode, r.stderr.decode()[-200:]))
        words = run(["pdftotext", out, "-"]).stdout.decode("utf-8", "replace").split()
        if words.count(word) != 1 or old in words or "bold" in words:
            problems.append("%s replaced: pdftotext shows %s %d times, %s %d times" % (
                old, word, words.count(word), old, words.count(old)))
    # The replaced word keeps its look (struck twice) through a reopening untouched.
    again = os.path.join(tmp, "again.pdf")
    run([tool, "reflow", heavy, again])
    d = differ(page_png(heavy, os.path.join(tmp, "h")), page_png(again, os.path.join(tmp, "g")), fuzz="0%")
    if d is None or d > 0:
        problems.append("reopened and reflowed untouched, %s pixels differ" % d)
    return ("fail" if problems else "ok", "; ".join(problems) or "the new word once, the old nowhere, twice over")


def check_mirrored(tool, tmp):
    # A line drawn mirrored (its glyphs advancing leftwards), its last word just above the left
    # end of an upright line, as pdfTeX's sample page draws it.
    body = ("BT /F1 10 Tf 72 602 Td (and now look at the lower-left corner of the page.) Tj ET\n"
            "q -1 0 0 1 612 0 cm BT /F1 10 Tf 463.5 590.5 Td [(Do)-333(you)-334(like)-333(that?)] TJ ET Q\n"
            "BT /F1 10 Tf 72 578.5 Td [(default)-333(color,)-333(some)-333(new)-333(words)] TJ ET\n")
    src = one_font_page(tmp, "mirror.pdf", body, "Times-Roman")
    problems = []
    out = os.path.join(tmp, "mirror-noop.pdf")
    r = run([tool, "reflow", src, out])
    if r.returncode or not os.path.exists(out):
        return ("fail", "reflow exit %d %s" % (r.returncode, r.stderr.decode()[-200:]))
    d = differ(page_png(src, os.path.join(tmp, "m0")), page_png(out, os.path.join(tmp, "m1")), fuzz="0%")
    if d is None or d > 0:
        problems.append("reflowed untouched, %s pixels differ" % d)
    if raw_pages(out, 1) != raw_pages(src, 1):
        problems.append("reflowed untouched, pdftotext -raw differs")
    return ("fail" if problems else "ok", "; ".join(problems) or "reflowed untouched as drawn")


def overset_word(tool, pdf, tmp):
    """A word of 5 to 12 letters that page 1 holds once, from the first line of its paragraph of
    the most lines (a box that wraps: a one-line box grows along its line instead), or None."""
    r = run([tool, "reflow", "--dump", "--pages", "1", pdf, os.path.join(tmp, "pick.pdf")])
    paras = [p for g in dump_galleys(r.stdout.decode("utf-8", "replace")) for p in paragraphs(g) if len(p) >= 2]
    text = run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"]).stdout.decode("utf-8", "replace")
    for para in sorted(paras, key=len, reverse=True):
        for w in re.findall(r"(?<![^\s])[A-Za-z]{5,12}(?![^\s,.;:])", para[0][3]):
            if len(re.findall(re.escape(w), text, re.I)) == 1:
                return w
    return None


def longest_export_run(text):
    """(end offset, word) of the longest run of plain text in the export's longest paragraph
    on page 1, the word one of its own (its font has the word's glyphs: a subset font need not
    have others), or None."""
    best = None
    for story in re.finditer(r'<STORY [^>]*pagenum="1"[^>]*>(.*?)</STORY>', text, re.S):
        for p in re.finditer(r'<P id="(\d+)"[^>]*>(.*?)</P>', story.group(1), re.S):
            plain = re.sub(r"<[^>]*>", "", p.group(2))
            if not best or len(plain) > best[0]:
                best = (len(plain), p.group(1), story.start(1) + p.start(2), story.start(1) + p.end(2))
    if not best:
        return None
    _, pid, start, end = best
    runs = [m for m in re.finditer(r">([^<]+)<", text[start - 1:end + 1])]
    for m in sorted(runs, key=lambda m: len(m.group(1)), reverse=True):
        words = re.findall(r"[A-Za-z]{3,}", m.group(1))
        if words:
            return pid, start - 1 + m.end(1), max(words, key=len)
    return None


def check_overset(tool, pdf, tmp):
    problems = []
    # The text typed and imported repeats a word of the paragraph it goes into: its glyphs are
    # in the paragraph's font, which a subset may hold no others of.
    word = overset_word(tool, pdf, tmp)
    if not word:
        return ("skip", "no paragraph of two or more lines with a word page 1 holds once")
    long_text = (" " + word) * 400
    r = run([tool, "type", pdf, os.path.join(tmp, "typed.pdf"), "--at", word, "--insert", long_text])
    err = r.stderr.decode("utf-8", "replace")
    if r.returncode != 3 or not re.search(r"page 1: text box \d+ ends overset", err):
        problems.append("type: exit %d, stderr %r" % (r.returncode, err[-200:]))
    r = run([tool, "replace", "--fit", "reflow", "--pages", "1", pdf, os.path.join(tmp, "replaced.pdf"), word,
             word + long_text])
    said = r.stdout.decode("utf-8", "replace")
    if r.returncode or not re.search(r"^replaced: 1 overset: [1-9]", said) or \
            not re.search(r"^overset\tpage 1\ttext box \d+$", said, re.M):
        problems.append("replace: exit %d, %r" % (r.returncode, said[-200:]))
    xml, saved, out = (os.path.join(tmp, n) for n in ("t.xml", "saved.pdf", "long.pdf"))
    r = run([tool, "transexport", pdf, xml, saved])
    if r.returncode:
        return ("fail", "transexport exit %d %s" % (r.returncode, r.stderr.decode()[-200:]))
    with open(xml, encoding="utf-8-sig") as f:
        text = f.read()
    got = longest_export_run(text)
    if not got:
        return ("fail", "no paragraph on page 1 in the export")
    pid, at, own = got
    with open(xml, "w", encoding="utf-8") as f:
        f.write(text[:at] + (" " + own) * 400 + text[at:])
    r = run([tool, "transimport", saved, xml, out])
    said = r.stdout.decode("utf-8", "replace")
    if r.returncode or "imported: 1" not in said or not re.search(r"^overset\tpage 1\tparagraph %s$" % pid, said, re.M):
        problems.append("transimport: exit %d, %r" % (r.returncode, said[-200:]))
    what = "typed %s, paragraph %s made longer" % (word, pid)
    return ("fail" if problems else "ok", what + ("; " + "; ".join(problems) if problems else ": reported by type, replace and transimport"))


FIXTURE_CHECKS = {"scripts": check_scripts, "rotated": check_rotated, "bold": check_bold,
                  "mirrored": check_mirrored}


def texlive_files(names):
    r = run(["dpkg", "-L", "texlive-base"])
    files = sorted(l for l in r.stdout.decode().splitlines() if l.endswith(".pdf") and os.path.isfile(l))
    if names != "all":
        wanted = set(names.split(","))
        files = [f for f in files if os.path.basename(f) in wanted]
    return files


def is_pdf(path):
    try:
        with open(path, "rb") as f:
            return b"%PDF-" in f.read(1024)
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--only", default="import,noop,word")
    ap.add_argument("--texlive")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--pages")
    ap.add_argument("--share", type=float, default=0.98)
    ap.add_argument("--list", action="store_true")
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    for t in ("qpdf", "pdftotext", "pdftoppm", "compare", "convert"):
        if not shutil.which(t):
            print("missing " + t)
            return 77
    files = a.files + (texlive_files(a.texlive) if a.texlive else [])
    checks = a.only.split(",")
    fixtures = [c for c in checks if c in FIXTURE_CHECKS]
    checks = [c for c in checks if c not in FIXTURE_CHECKS]
    if not files and not fixtures:
        print("no files")
        return 77
    tasks = [(c, None) for c in fixtures] + [(c, f) for f in files for c in checks]
    tmp = tempfile.mkdtemp(prefix="keeplook")

    def one(k):
        check, pdf = tasks[k]
        if pdf and not is_pdf(pdf):
            return check, pdf, ("skip", "not a PDF file")
        work = os.path.join(tmp, str(k))
        os.mkdir(work)
        try:
            if check in FIXTURE_CHECKS:
                res = FIXTURE_CHECKS[check](a.tool, work)
            elif check == "import":
                res = check_import(a.tool, pdf, work)
            elif check == "noop":
                res = check_noop(a.tool, pdf, work, a.share, a.pages, a.list)
            elif check == "undo":
                res = check_undo(a.tool, pdf, work)
            elif check == "overset":
                res = check_overset(a.tool, pdf, work)
            else:
                res = check_word(a.tool, pdf, work)
        except subprocess.TimeoutExpired:
            res = ("fail", "timed out")
        except OSError as e:
            res = ("fail", "the check itself failed: %s" % e)
        shutil.rmtree(work, ignore_errors=True)
        return check, pdf, res

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
        for check, pdf, (state, why) in pool.map(one, range(len(tasks))):
            failed += state == "fail"
            print("%s %s %s: %s" % ({"ok": "ok", "fail": "FAIL", "skip": "skip"}[state], check,
                                     os.path.basename(pdf) if pdf else "fixture", why), flush=True)
    shutil.rmtree(tmp, ignore_errors=True)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
