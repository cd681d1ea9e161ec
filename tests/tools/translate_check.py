#!/usr/bin/env python3
"""Translation export through ipdtool transexport, with xmllint, pdftotext and qpdf as the
references.

Usage: translate_check.py --tool IPDTOOL [--corpus DIR [--files LIST] [--all]] [--manifest TSV] [--also PDF]
                          [--jobs N] [--pages-file PDF [--slice-pages N --slice N]] [--import]
                          [--import-page PDF] [--unchanged-page PDF:N ...] [--fit-one PDF:ID ...]
                          [--flag-glyph] [--line-hyphens] [--minus-glyph] [--blank-space]
                          [--fit-page PDF:N ...]

--manifest names the corpus's manifest.tsv: with --all its every file is checked (paths relative
to the manifest's folder), and a file that needs a password is opened with the manifest's.
--jobs checks that many files at once. --also PDF (given once or more) checks that file too.
--files with no names checks no corpus file (only the page and fixture checks asked for).

For each file (the sample files of CTest, or the corpus files listed):
  - the XML export passes xmllint --noout; it has a root with STORY children whose P and LI
    elements carry a decimal id, each id once;
  - the words of the exported text (tags removed, entities decoded, case folded, combining
    marks inside their word, a right-to-left word in either order of its letters) are the
    words pdftotext finds in the document (as a multiset, up to hyphenation: at least 90 %
    of the words pdftotext finds on the pages without their annotations, nothing that
    pdftotext does not have);
  - SAVED passes qpdf --check (when IN does) and shows the same pdftotext text as IN;
  - SAVED holds a "TRANSEG" field for every exported paragraph and its text carries the ids;
  - the plain-text export starts its text with "1D00D1" and ends with one font table;
  - --count gives as many words as the export's text within 10 %;
  - the XML export names each font as the plain-text font table does;
  - the imports below keep the characters beyond 16 bits (flags, emoji) pdftotext shows;
  - a truncated export given to transimport gives exit 2 and no OUT;
  - importing the XML export unchanged into SAVED reports "imported: 0" (exit 3) and keeps
    the pdftotext text;
  - with --import (whole files, on demand), the same for the plain-text export (its paragraphs
    compared in their text and fonts), and importing it
    with the text outside the tags upper-cased (XML and plain text) imports paragraphs, and
    pdftotext then shows upper-case words that, case folded, are SAVED's (a word SAVED breaks
    at a line end may come back whole); a face the import
    added (an installed one) has every letter set in it (mutool's text, fc-list's charset); the
    result passes qpdf --check.
With --import-page (given once or more), the first page of each PDF gets every check above,
the imports included, and Greek put into its first paragraph: refused with code 46 naming the
subset font and the letters it lacks, then imported with --replace-fonts --lang el in an
installed Noto or DejaVu face (pdffonts) that pdftotext reads back.
With --unchanged-page PDF:N, page N of PDF alone is exported and imported unchanged: exit 3,
"imported: 0", the same words; and SAVED exported again gives the same paragraphs (as many,
each with the same text but for white space).
With --fit-one PDF:ID, the export of PDF's first page with paragraph ID alone upper-cased is
imported with --para ID --autofit: the other words keep their boxes (pdftotext -bbox, within
0.5 pt) and the words are SAVED's, case folded (a fitted cell does not run into its neighbour).
With --flag-glyph, a page with two flags drawn as glyphs (with the flags' characters beyond 16
bits as their replacement text), one in the line's Helvetica, one in a Type 3 font without a
name, gets every check above, the imports included (both flags kept); with either flag changed
for another, the import refuses (46), the problem line naming the flag's font and the new flag
whole.
With --fit-page PDF:N, page N of PDF alone is exported, upper-cased whole and imported with
--autofit: the words are SAVED's, case folded, and each word that moved lies inside a text box
of SAVED (its galley quad, 1 pt; vertically by its middle): fitted text stays in its box.
With --line-hyphens, a paragraph whose lines end with hyphens gets every check above, the
imports included: a hyphen that breaks a word (small letters or capitals on both sides) is no
part of either export's text, one with a capital after it stays, and the upper-cased paragraph,
set again, shows no hyphen inside a word that had none.
With --minus-glyph, a line whose minus sign is a glyph of a Type 3 font without a hyphen (as a
maths font draws it) gets every check above, the imports included: both exports write the
minus sign (U+2212), not a hyphen the font cannot set, and the upper-cased import shows it.
With --blank-space, a word gap after a glyph of an embedded Type 1 font without a space glyph (as
a maths font's subset) gets every check above, the imports included: the upper-cased imports
keep the gap (pdftotext shows the words apart) and draw nothing but the font's own glyph in it.
With --pages-file, a document of 11 pages exported with --slice 4 prints the slices 1-5,
6-10, 11-11, and its plain-text export holds one font table, at the end (with --import it
also imports); on demand --slice-pages 300 --slice 100 gives 1-101, 102-202, 203-300.
Prints a line per file; exit 1 when a check failed, 77 when a reference tool is missing.
"""
import argparse
import collections
import concurrent.futures
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402

# 006: table-of-contents lines with links that just fit their boxes. 015: an Arabic word with a
# vowel sign, its text mapped to one glyph (pdftotext writes its letters the other way round).
SAMPLES = ["004-pdflatex-4-pages_pdflatex-4-pages.pdf",
           "006-pdflatex-outline_pdflatex-outline.pdf",
           "015-arabic_habibi.pdf",
           "016-libre-office-link_libre-office-link.pdf"]


# The password of the file the current thread checks: SAVED and every import made from it keep
# the document's encryption, so each program that reads them is given it.
CURRENT = threading.local()


def with_password(cmd):
    pw = getattr(CURRENT, "password", None)
    if not pw or len(cmd) < 2 or "--password" in cmd:
        return cmd
    if os.path.basename(cmd[0]) == "pdftotext":
        return cmd[:1] + ["-upw", pw] + cmd[1:]
    if os.path.basename(cmd[0]) == "qpdf" and cmd[1] in ("--check", "--qdf"):
        return cmd[:1] + ["--password=" + pw] + cmd[1:]
    if cmd[1] in ("transexport", "transimport"):
        return cmd[:2] + ["--password", pw] + cmd[2:]
    return cmd


def run(cmd, timeout=300, **kw):
    cmd = with_password(cmd)
    # No program may hang on a file: five minutes is far past any sample's time.
    try:
        return subprocess.run(cmd, capture_output=True, text=True, errors="replace", timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(cmd, -9, "", "timed out after %d s: %s" % (timeout, " ".join(cmd[:2])))


# Combining marks (accents, Arabic and Hebrew vowel signs) belong to the word they stand in.
MARKS = "".join(chr(c) for c in range(0x300, 0x10000) if unicodedata.category(chr(c)).startswith("M"))
WORD = re.compile("[\\w%s]+" % re.escape(MARKS))


def cased_words(text):
    # pdftotext joins words hyphenated at line ends; hyphens are left out on both sides.
    return [w for w in WORD.findall(re.sub(r"[-\u00ad]\s*", "", text)) if re.search(r"\w", w)]


def word_key(word):
    """A right-to-left word counts the same in either order of its letters: where one glyph
    stands for a whole right-to-left word (its text mapped to the last glyph), pdftotext puts
    that text's letters in the reverse order, the export in the order they stand for."""
    w = word.casefold()
    if any(unicodedata.bidirectional(c) in ("R", "AL") for c in w):
        return min(w, w[::-1])
    return w


def words(text):
    return [word_key(w) for w in cased_words(text)]


def beyond_bmp(text):
    """The characters beyond 16 bits (flags, emoji): words leave them out."""
    return collections.Counter(c for c in text or "" if ord(c) > 0xFFFF)


def pdftext(path, password=None):
    r = run(["pdftotext", "-enc", "UTF-8"] + (["-upw", password] if password else []) + [path, "-"])
    return r.stdout if r.returncode == 0 else None


def xml_text(xml):
    # A run of a symbolic font keeps its raw codes ("8" for a dingbat): glyph codes, no words.
    body = re.sub(r"<span style=\"israwchars:1;\">[^<]*</span>", " ", xml)
    body = re.sub(r"<BR/>|<TAB/>", " ", body)
    body = re.sub(r"</?(P|LI)\b[^>]*>", "\n", body)
    body = re.sub(r"<[^>]*>", "", body)
    return html.unescape(body)


def para_texts(xml):
    """Each paragraph's text without tags and white space, in the order of the file."""
    return [re.sub(r"\s+", "", html.unescape(re.sub(r"<[^>]*>", "", m.group(2))))
            for m in re.finditer(r"<(P|LI) id=\"\d+\"[^>]*>(.*?)</\1>", xml, re.S)]


def para_ids(xml):
    return re.findall(r"<(?:P|LI) id=\"(\d+)\"", xml)


def upper_outside_tags(text):
    """Upper-cases the text between tags, leaving tags, entities and markers alone."""
    parts = re.split(r"(<[^>]*>|&[#\w]+;|\{\{[^}]*\}\}|1FONTS2.*\Z|^1D00D1)", text, flags=re.S)
    return "".join(p if i % 2 else p.upper() for i, p in enumerate(parts))


def check_import(tool, name, saved, exported, tmp, template=None, upper=True):
    """Imports the export unchanged and (with upper) upper-cased into SAVED."""
    problems = []
    tag = "plain text " if template else ""
    extra = ["--text-template", template] if template else []
    base = pdftext(saved)
    same = os.path.join(tmp, name + ".same.pdf")
    r = run([tool, "transimport"] + extra + [saved, exported, same])
    # The plain-text form carries text and fonts only: its paragraphs are compared in those.
    if r.returncode != 3 or "imported: 0" not in r.stdout:
        problems.append("%sunchanged import: exit %d %r %s" % (tag, r.returncode, r.stdout, r.stderr.strip()[:200]))
    elif base is not None and words(pdftext(same) or "") != words(base):
        problems.append("%sunchanged import changed the words" % tag)
    elif base is not None and beyond_bmp(pdftext(same)) != beyond_bmp(base):
        problems.append("%sunchanged import changed the characters beyond 16 bits: %s, not %s" %
                        (tag, "".join(beyond_bmp(pdftext(same)).elements()), "".join(beyond_bmp(base).elements())))
    if not upper:
        return problems
    with open(exported, encoding="utf-8-sig") as f:
        text = f.read()
    if upper_outside_tags(text) == text:
        return problems  # already upper case (a page of capitals): the unchanged import covers it
    upper = os.path.join(tmp, name + ".upper" + os.path.splitext(exported)[1])
    with open(upper, "w", encoding="utf-8") as f:
        f.write(upper_outside_tags(text))
    out = os.path.join(tmp, name + ".upper.pdf")
    # Subset fonts lack the capitals: installed faces stand in for them.
    r = run([tool, "transimport", "--autofit", "--reset-spacing", "--replace-fonts", "--lang", "en"] + extra + [saved, upper, out])
    m = re.search(r"^imported: (\d+)$", r.stdout, re.M)
    if r.returncode != 0 or not m or int(m.group(1)) == 0:
        problems.append("%supper-case import: exit %d %r %s" % (tag, r.returncode, r.stdout, r.stderr.strip()[:200]))
        return problems
    after = pdftext(out)
    if after is not None and base is not None:
        pieces, saved_pieces = word_pieces(out), word_pieces(saved)
        have_pieces = pieces is not None and saved_pieces is not None
        came, gone = rejoined(pieces - saved_pieces, saved_pieces - pieces) if have_pieces else (None, None)
        if collections.Counter(words(after)) != collections.Counter(words(base)) and (not have_pieces or came or gone):
            diff = (collections.Counter(words(after)) - collections.Counter(words(base))) + \
                   (collections.Counter(words(base)) - collections.Counter(words(after)))
            if have_pieces:
                diff = came + gone
            problems.append("%supper-case import: other words: %s" % (tag, list(diff.elements())[:10]))
        if beyond_bmp(after) != beyond_bmp(base):
            problems.append("%supper-case import: characters beyond 16 bits %s, not %s" %
                            (tag, "".join(beyond_bmp(after).elements()), "".join(beyond_bmp(base).elements())))
        # Words the export did not hold (a form field's shown value) keep their case, also where
        # the same word stands in the page text too: as many times as it stands outside it.
        held = set(words(xml_text(text)))
        outside = collections.Counter(words(base)) - collections.Counter(words(xml_text(text)))
        lower = []
        for w in cased_words(after):
            if w != w.upper() and w.casefold() in held:
                if outside[w.casefold()] > 0:
                    outside[w.casefold()] -= 1
                else:
                    lower.append(w)
        if lower:
            problems.append("%supper-case import: lower-case words left: %s" % (tag, lower[:10]))
    lacking = letters_without_glyphs(saved, out)
    if lacking:
        problems.append("%supper-case import: letters set in a face that lacks them: %s" % (tag, lacking))
    check = run(["qpdf", "--check", out])
    if check.returncode not in (0, 3) and run(["qpdf", "--check", saved]).returncode in (0, 3):
        problems.append("%sqpdf --check: %s" % (tag, (check.stdout + check.stderr).strip()[-300:]))
    return problems


def letters_without_glyphs(before, after):
    """Letters set in a font the import added (pdffonts lists it in AFTER and not in BEFORE) that
    the installed face of that name (fc-list) does not have: they show as the missing-glyph box,
    while pdftotext still reads them through the font's ToUnicode. {font: letters}."""
    if not shutil.which("mutool") or not shutil.which("fc-list"):
        return {}

    def names(pdf):
        rows = run(["pdffonts", pdf]).stdout.splitlines()[2:]
        return collections.Counter(re.sub(r"^[A-Z]{6}\+", "", row.split()[0]) for row in rows if row.split())

    # A name listed more often than before: a face of the document's own font name was added.
    added = set(names(after) - names(before))
    if not added:
        return {}
    r = run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", after])
    used = collections.defaultdict(set)
    font = None
    for m in re.finditer(r'<font name="([^"]*)"|<char [^>]*?\bc="([^"]*)"', r.stdout):
        if m.group(1) is not None:
            font = re.sub(r"^[A-Z]{6}\+", "", m.group(1))
        elif font in added:
            c = html.unescape(m.group(2))
            if len(c) == 1 and not c.isspace() and c != "\ufffd":
                used[font].add(ord(c))
    lacking = {}
    for font, codes in used.items():
        charset = run(["fc-list", "--format", "%{charset}\n", ":postscriptname=" + font]).stdout.split("\n")[0]
        if not charset.strip():
            continue  # not an installed face: nothing to compare with
        ranges = [[int(x, 16) for x in (part.split("-") * 2)[:2]] for part in charset.split()]
        missing = sorted(c for c in codes if not any(lo <= c <= hi for lo, hi in ranges))
        if missing:
            lacking[font] = "".join(map(chr, missing))
    return lacking


def check_truncated(tool, name, saved, exported, tmp):
    with open(exported, "rb") as f:
        data = f.read()
    cut = os.path.join(tmp, name + ".cut.xml")
    with open(cut, "wb") as f:
        f.write(data[: len(data) // 2])
    out = os.path.join(tmp, name + ".cut.pdf")
    r = run([tool, "transimport", saved, cut, out])
    if r.returncode != 2 or os.path.exists(out) or "XML Parse Error" not in r.stderr:
        return ["truncated file: exit %d, OUT %s, %s" % (r.returncode, os.path.exists(out), r.stderr.strip()[:200])]
    return []


def check_changed_link(tool, name, saved, xml, tmp):
    """A paragraph whose link the translator pointed elsewhere counts as changed: it imports."""
    m = re.search(r"link:xref:([0-9a-f]+);", xml)
    if not m:
        return []
    other = os.path.join(tmp, name + ".link.xml")
    with open(other, "w", encoding="utf-8") as f:
        f.write(xml[: m.start(1)] + "%x" % (int(m.group(1), 16) + 0x400) + xml[m.end(1):])
    r = run([tool, "transimport", saved, other, os.path.join(tmp, name + ".link.pdf")])
    if r.returncode != 0 or "imported: 1\n" not in r.stdout:
        return ["changed link: exit %d %r %s" % (r.returncode, r.stdout, r.stderr.strip()[:200])]
    return []


def check_fields(saved, ids, tmp, name):
    """SAVED holds a TRANSEG field for each exported paragraph id and its text carries the ids."""
    qdf = os.path.join(tmp, name + ".qdf.pdf")
    r = run(["qpdf", "--qdf", "--object-streams=disable", "--decrypt", saved, qdf])
    if not os.path.exists(qdf):
        return ["qpdf cannot rewrite SAVED: " + r.stderr.strip()[:200]]
    with open(qdf, "rb") as f:
        raw = f.read()
    marked = set(re.findall(rb"/FID (\d+)", raw))
    fields = len(re.findall(rb"/CalloutName \(TRANSEG\)", raw))
    missing = [i for i in ids if i.encode() not in marked]
    if missing or fields < len(ids):
        return ["SAVED lacks the fields of paragraphs %s (%d TRANSEG fields)" % (missing[:10], fields)]
    return []


def text_without_annotations(path, tmp, name):
    """pdftotext's text of the pages alone: the annotations (a form field's shown value, a
    stamp) are no page text and are not exported. A QDF copy whose pages' /Annots keys are
    renamed to a key of the same length (the offsets stay right); None when qpdf cannot make
    it."""
    qdf = os.path.join(tmp, name + ".noannots.pdf")
    r = run(["qpdf", "--qdf", "--object-streams=disable", "--decrypt", path, qdf])
    if r.returncode not in (0, 3) or not os.path.exists(qdf):
        return None
    with open(qdf, "rb") as f:
        raw = f.read()
    if b"/Annots" not in raw:
        return pdftext(path)
    with open(qdf, "wb") as f:
        f.write(raw.replace(b"/Annots", b"/NoAnno"))
    return pdftext(qdf)


def check_file(tool, path, tmp, imports=False, password=None):
    problems = []
    name = os.path.basename(path)
    out = os.path.join(tmp, name + ".xml")
    saved = os.path.join(tmp, name + ".saved.pdf")
    # SAVED is written without the password: only the reading of IN needs it.
    pw = ["--password", password] if password else []
    r = run([tool, "transexport"] + pw + [path, out, saved])
    if r.returncode != 0:
        return ["transexport exit %d: %s" % (r.returncode, r.stderr.strip())]
    summary = re.search(r"^stories: \d+ paragraphs: \d+$", r.stdout, re.M)
    if not summary:
        problems.append("no summary line: %r" % r.stdout)
    else:
        # SAVED, read in a new session, exports the same stories and paragraphs.
        again = run([tool, "transexport", saved, os.path.join(tmp, name + ".again.xml"), os.path.join(tmp, name + ".again.pdf")])
        if summary.group(0) not in again.stdout:
            problems.append("SAVED exported again: %r, not %r" % (again.stdout.strip()[-60:], summary.group(0)))
    lint = run(["xmllint", "--noout", out])
    if lint.returncode != 0:
        problems.append("xmllint: " + lint.stderr.strip()[:300])
    with open(out, encoding="utf-8-sig") as f:
        xml = f.read()
    ids = para_ids(xml)
    reference = pdftext(path, password)
    page_text = text_without_annotations(path, tmp, name) if reference is not None else None
    if page_text is None:
        page_text = reference
    if not ids and page_text and words(page_text):
        problems.append("no paragraphs exported")
    if len(ids) != len(set(ids)):
        problems.append("paragraph ids repeat")
    if ids and "<STORY" not in xml:
        problems.append("no STORY element")
    exported = collections.Counter(words(xml_text(xml)))
    if reference is not None:
        have = collections.Counter(words(reference))
        want = collections.Counter(words(page_text))
        extra = exported - have
        found = sum((exported & want).values())
        if extra:
            problems.append("words pdftotext does not have: %s" % list(extra.elements())[:10])
        if want and found < 0.9 * sum(want.values()):
            problems.append("only %d of %d words exported" % (found, sum(want.values())))
    # A file qpdf already finds damaged (a stream that does not decode) keeps its damage: the
    # stream is copied as it stands.
    check = run(["qpdf", "--check", saved])
    if check.returncode not in (0, 3) and run(["qpdf", "--check", path]).returncode in (0, 3):
        problems.append("qpdf --check SAVED: " + (check.stdout + check.stderr).strip()[-300:])
    if reference is not None and pdftext(saved) != reference:
        problems.append("SAVED shows other text than IN")
    problems += check_fields(saved, ids, tmp, name)
    text_out = os.path.join(tmp, name + ".txt")
    text_saved = os.path.join(tmp, name + ".t.pdf")
    r3 = run([tool, "transexport", "--template", "transText.cfg"] + pw + [path, text_out, text_saved])
    if r3.returncode != 0:
        problems.append("plain-text export exit %d: %s" % (r3.returncode, r3.stderr.strip()))
    else:
        with open(text_out, encoding="utf-8-sig") as f:
            plain = f.read()
        if not plain.startswith("1D00D1") or plain.count("1FONTS2") != 1:
            problems.append("plain text: no 1D00D1 start or not one font table")
        elif plain.index("1FONTS2") < plain.rfind("{{P"):
            problems.append("plain text: font table before the text")
        else:
            # Both forms name a font alike, one without a name of its own (a Type 3 font) too.
            table = set(re.findall(r"[0-9a-fA-F]{4}(.*?)9F ", plain[plain.index("1FONTS2") + 7:]))
            named = set(re.findall(r"font-family:([^;\"]*);", xml))
            if named - table:
                problems.append("fonts named otherwise than in the plain-text font table: %s" % sorted(named - table))
        # A file without text (pictures only) has nothing to upper-case.
        if imports and ids:
            problems += check_import(tool, name + ".t", text_saved, text_out, tmp, "transText.cfg")
    # The unchanged XML import always runs: it finds every paragraph whole and leaves it.
    problems += check_import(tool, name, saved, out, tmp, upper=imports and bool(ids))
    problems += check_truncated(tool, name, saved, out, tmp)
    problems += check_changed_link(tool, name, saved, xml, tmp)
    rc = run([tool, "transexport", "--count"] + pw + [path])
    m = re.search(r"^words: (\d+) letters: (\d+)$", rc.stdout, re.M)
    if not m:
        problems.append("--count: %r %r" % (rc.stdout, rc.stderr))
    else:
        n = sum(exported.values())
        if abs(int(m.group(1)) - n) > max(2, 0.1 * n):
            problems.append("--count gives %s words, the export %d" % (m.group(1), n))
    return problems


GREEK = "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5"


def check_fonts(tool, path, tmp):
    """Greek put into a paragraph whose subset font lacks it: the import refuses (46) and names
    the font and the letters; with --replace-fonts --lang el an installed face carries it. When
    the font of that name has the letters (embedded whole, or installed), the import needs no
    replacement and sets the Greek in it."""
    problems = []
    out = os.path.join(tmp, "greek.xml")
    saved = os.path.join(tmp, "greek.saved.pdf")
    r = run([tool, "transexport", path, out, saved])
    if r.returncode != 0:
        return ["transexport exit %d: %s" % (r.returncode, r.stderr.strip())]
    with open(out, encoding="utf-8-sig") as f:
        xml = f.read()
    # The first paragraph's first run of words becomes Greek.
    m = re.search(r"<P id=\"\d+\"[^>]*>(?:<[^>]*>)*([^<]*\w[^<]*)", xml)
    if not m:
        return ["no paragraph text to replace"]
    greek = os.path.join(tmp, "greek.in.xml")
    with open(greek, "w", encoding="utf-8") as f:
        f.write(xml[: m.start(1)] + GREEK + xml[m.end(1):])
    result = os.path.join(tmp, "greek.pdf")
    r = run([tool, "transimport", saved, greek, result])
    # A font of the paragraph's own name that has the letters (the document's whole font, or an
    # installed face of that name) leaves no problem: the import goes ahead in it.
    family = re.findall(r"font-family:([^;\"]+)", xml[: m.start(1)])
    family = re.sub(r"[\s-]", "", family[-1]) if family else ""
    if family and r.returncode == 0:
        def faces(pdf):
            """(name without subset tag and separators, subset) of each font pdffonts lists."""
            rows = run(["pdffonts", pdf]).stdout.splitlines()[2:]
            return [(re.sub(r"^[A-Z]{6}\+|[\s-]", "", row.split()[0]), row.split()[0][6:7] == "+")
                    for row in rows if row.split()]
        before, after = faces(path), faces(result)
        whole = (family, False) in before
        added = sum(n == family for n, _ in after) > sum(n == family for n, _ in before)
        if GREEK.split()[0] not in (pdftext(result) or "") or not (whole or added):
            problems.append("Greek in %s without a problem: %r, fonts %s" % (family, r.stdout, after))
        return problems
    listed = re.findall(r"^problem\t([^\t]+)\t(.*)$", r.stdout, re.M)
    letters = "".join(missing for _, missing in listed)
    # Error 46, one line after the problem lines.
    if r.returncode != 2 or "Flightcheck font issues detected" not in r.stderr or \
            len(r.stderr.strip().splitlines()) != 1 or os.path.exists(result):
        problems.append("Greek without replacement: exit %d, OUT %s, %r" % (r.returncode, os.path.exists(result),
                                                                            r.stderr.strip()[:200]))
    if not listed or not set(GREEK.replace(" ", "")) & set(letters):
        problems.append("the problem names no font and Greek letters: %r" % r.stdout)
    kept = re.search(r"^kept problems: (\d+)$", r.stdout, re.M)
    if not kept or int(kept.group(1)) < len(listed):
        problems.append("the document keeps no problem list for the font problem dialog: %r" % r.stdout)
    r = run([tool, "transimport", "--replace-fonts", "--lang", "el", saved, greek, result])
    if r.returncode != 0 or not os.path.exists(result):
        return problems + ["Greek with --replace-fonts: exit %d %r %s" % (r.returncode, r.stdout, r.stderr.strip()[:200])]
    fonts = run(["pdffonts", result]).stdout
    if not re.search(r"Noto|DejaVu", fonts):
        problems.append("no installed Noto or DejaVu face: %s" % fonts)
    if GREEK.split()[0] not in (pdftext(result) or ""):
        problems.append("pdftotext does not show the Greek")
    return problems


def flag_pdf(path):
    """Two lines with a flag drawn as one glyph for two regional indicators (a replacement text
    of two characters beyond 16 bits): "Flag XY Germany", the flag Helvetica's "X" and "Y" (the
    replacement text spans both), and "Austria A", the flag a glyph of a Type 3 font without a
    name (as some producers draw them)."""
    content = (b"BT /F1 12 Tf 1 0 0 1 72 700 Tm (Flag ) Tj\n"
               b"/Span << /ActualText <FEFFD83CDDE9D83CDDEA> >> BDC\n(XY) Tj\nEMC\n( Germany) Tj ET\n"
               b"BT /F1 12 Tf 1 0 0 1 72 600 Tm (Austria ) Tj /F2 12 Tf\n"
               b"/Span << /ActualText <FEFFD83CDDE6D83CDDF9> >> BDC\n(A) Tj\nEMC\nET")
    glyph = b"750 0 0 0 750 750 d1 0 0 750 750 re f"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
            b"/Encoding /WinAnsiEncoding >> /F2 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
            b"/CharProcs << /flag 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /flag] >> "
            b"/FirstChar 65 /LastChar 65 /Widths [750] /Resources << >> >>",
            b"<< /Length %d >>\nstream\n" % len(glyph) + glyph + b"\nendstream"]
    write_pdf(path, objs)


def write_pdf(path, objs):
    """A PDF of the objects given, numbered from 1 (1 the catalogue), with its xref table."""
    with open(path, "wb") as f:
        f.write(pdfmake.assemble(objs))


def hyphen_pdf(path):
    """One paragraph in Helvetica whose lines end with hyphens: one breaking a word between small
    letters, one between capitals, and one that stays (a capital after it). Each line is
    full: the next line's first word would not fit after it, so the lines stay as they are."""
    lines = ["Ein Beispiel aus der Sammlung der Übungsauf-", "gaben, mit der umfangreichen Darstellung der Gauß-",
             "Krümmung, zusammengefasst im Abschnitt VULPU-", "TATE am Ende der Zeile."]
    content = b"BT /F1 12 Tf 14 TL 72 700 Td\n" + b"".join(
        b"(%s) Tj T*\n" % l.encode("cp1252") for l in lines) + b"ET"
    write_pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                     b"/Encoding /WinAnsiEncoding >> >> >> >>",
                     b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"])


HYPHEN_TEXT = "Ein Beispiel aus der Sammlung der Übungsaufgaben, mit der umfangreichen Darstellung der " \
              "Gauß-Krümmung, zusammengefasst im Abschnitt VULPUTATE am Ende der Zeile."


def check_line_hyphens(tool, tmp):
    """A hyphen that breaks a word at a line end (hyphen_pdf) is no part of the exported text, in
    either form; one that may be the word's own stays. Every check of a file runs, the imports
    included: the unchanged imports import nothing, and the upper-cased paragraph, set again,
    shows no hyphen inside a word that had none."""
    page = os.path.join(tmp, "hyphens.pdf")
    hyphen_pdf(page)
    problems = check_file(tool, page, tmp, True)
    with open(page + ".xml", encoding="utf-8-sig") as f:
        texts = [" ".join(xml_text(m.group(2)).split())
                 for m in re.finditer(r"<(P|LI) id=\"\d+\"[^>]*>(.*?)</\1>", f.read(), re.S)]
    if texts != [HYPHEN_TEXT]:
        problems.append("exported paragraphs %r" % texts)
    with open(page + ".txt", encoding="utf-8-sig") as f:
        plain = f.read()
    if "Übungsaufgaben" not in plain or "VULPUTATE" not in plain or "Gauß-Krümmung" not in plain:
        problems.append("plain text: %r" % plain[:300])
    for upper in ("hyphens.pdf.upper.pdf", "hyphens.pdf.t.upper.pdf"):
        shown = pdftext(os.path.join(tmp, upper)) or ""
        inside = set(re.findall(r"\w+-\w+", shown)) - {"GAUSS-KRÜMMUNG"}
        if inside:
            problems.append("%s shows %s" % (upper, sorted(inside)))
    return problems


def helvetica_page_pdf(path, content, objects):
    """One page of the content with Helvetica as /F1 and object 5 as /F2, objects 5... given."""
    write_pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                     b"/Encoding /WinAnsiEncoding >> /F2 5 0 R >> >> >>",
                     b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"] + objects)


def minus_pdf(path):
    """One line in Helvetica whose minus sign is the only glyph of a Type 3 font (named "minus",
    at code 0, as a maths font has it; the font has no hyphen)."""
    content = b"BT /F1 12 Tf 1 0 0 1 72 700 Tm (Es gilt a ) Tj /F2 12 Tf <00> Tj /F1 12 Tf ( b = c fuer alle Werte.) Tj ET"
    glyph = b"600 0 0 0 600 750 d1 50 300 500 50 re f"
    helvetica_page_pdf(path, content, [
        b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 750] /FontMatrix [0.001 0 0 0.001 0 0] "
        b"/CharProcs << /minus 6 0 R >> /Encoding << /Type /Encoding /Differences [0 /minus] >> "
        b"/FirstChar 0 /LastChar 0 /Widths [600] /Resources << >> >>",
        b"<< /Length %d >>\nstream\n" % len(glyph) + glyph + b"\nendstream"])


def check_minus_glyph(tool, tmp):
    """A minus sign drawn by a font without a hyphen (minus_pdf) through every check of a file,
    the imports included: both exports write it as the minus sign, and the upper-cased imports
    set it with the font's own glyph again (pdftotext shows the minus sign, not a hyphen)."""
    page = os.path.join(tmp, "minus.pdf")
    minus_pdf(page)
    problems = check_file(tool, page, tmp, True)
    for exported in (page + ".xml", page + ".txt"):
        with open(exported, encoding="utf-8-sig") as f:
            text = f.read()
        body = xml_text(text) if exported.endswith(".xml") else text.split("1FONTS2")[0]
        if "\u2212" not in body or "-" in body:
            problems.append("%s: not the minus sign: %r" % (os.path.basename(exported), body.strip()[:300]))
    for upper in ("minus.pdf.upper.pdf", "minus.pdf.t.upper.pdf"):
        shown = pdftext(os.path.join(tmp, upper)) or ""
        if "\u2212" not in shown or "-" in shown:
            problems.append("%s shows %r" % (upper, shown.strip()))
    return problems


def type1_program(glyphs, codes):
    """A Type 1 program named MathTest of the glyphs (name: charstring bytes, .notdef among them)
    with a built-in encoding of the codes (code: name), its clear, encrypted and zero parts."""
    def encrypt(plain, r):
        out = bytearray()
        for p in bytes(4) + plain:  # behind four seed bytes (lenIV 4 for the charstrings)
            c = p ^ (r >> 8)
            r = ((c + r) * 52845 + 22719) & 0xFFFF
            out.append(c)
        return bytes(out)
    private = (b"dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
               b"/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/lenIV 4 def\n"
               b"/BlueValues [0 0] def\n/password 5839 def\n2 index /CharStrings %d dict dup begin\n" % len(glyphs))
    for name, program in glyphs.items():
        e = encrypt(program, 4330)
        private += b"/%s %d RD " % (name.encode(), len(e)) + e + b" ND\n"
    private += b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n"
    clear = (b"%!PS-AdobeFont-1.0: MathTest 001\n12 dict begin\n/FontName /MathTest def\n/FontType 1 def\n"
             b"/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 600 700} readonly def\n"
             b"/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n" +
             b"".join(b"dup %d /%s put\n" % (c, n.encode()) for c, n in codes.items()) +
             b"readonly def\ncurrentdict end\ncurrentfile eexec\n")
    return clear, encrypt(private, 55665), (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"


def blank_pdf(path):
    """One line in Helvetica with an "F" of an embedded Type 1 font that has no space glyph (a
    maths font's subset: .notdef and F at code 70, a built-in encoding) and a word gap after it
    made by the next word's position, not by a space."""
    def charstring(*items):  # numbers (-107..1131) and operators
        return b"".join(bytes([i + 139]) if isinstance(i, int) and i <= 107 else
                        bytes([(i - 108) // 256 + 247, (i - 108) % 256]) if isinstance(i, int) else i for i in items)
    hsbw, rmoveto, rlineto, closepath, endchar = b"\x0d", b"\x15", b"\x05", b"\x09", b"\x0e"
    glyphs = {".notdef": charstring(0, 250, hsbw, endchar),
              "F": charstring(0, 600, hsbw, 50, 0, rmoveto, 100, 0, rlineto, 0, 700, rlineto, -100, 0, rlineto,
                              closepath, endchar)}
    clear, cipher, zeros = type1_program(glyphs, {70: "F"})
    program = clear + cipher + b"\n" + zeros
    content = (b"BT /F1 12 Tf 1 0 0 1 72 700 Tm (Es gilt ) Tj /F2 12 Tf (F) Tj "
               b"/F1 12 Tf 1 0 0 1 122 700 Tm (fuer alle Werte.) Tj ET")
    helvetica_page_pdf(path, content, [
        b"<< /Type /Font /Subtype /Type1 /BaseFont /MathTest /FirstChar 70 /LastChar 70 /Widths [600] "
        b"/FontDescriptor 6 0 R >>",
        b"<< /Type /FontDescriptor /FontName /MathTest /Flags 4 /FontBBox [0 0 600 700] /ItalicAngle 0 "
        b"/Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>",
        b"<< /Length %d /Length1 %d /Length2 %d /Length3 %d >>\nstream\n" %
        (len(program), len(clear), len(cipher), len(zeros)) + program + b"\nendstream"])


def check_blank_space(tool, tmp):
    """A word gap after a glyph of a font without a space glyph (blank_pdf) through every check of
    a file, the imports included. The exports put the space in that font's span; the upper-cased
    imports keep it as a gap (pdftotext shows the words apart) without drawing it with a code of
    that font (mutool's trace, when there is mutool: every glyph of the font is its F)."""
    page = os.path.join(tmp, "blank.pdf")
    blank_pdf(page)
    problems = check_file(tool, page, tmp, True)
    for upper in ("blank.pdf.upper.pdf", "blank.pdf.t.upper.pdf"):
        shown = " ".join((pdftext(os.path.join(tmp, upper)) or "").split())
        if shown != "ES GILT F FUER ALLE WERTE.":
            problems.append("%s shows %r" % (upper, shown))
        if shutil.which("mutool"):
            trace = run(["mutool", "trace", os.path.join(tmp, upper)]).stdout
            for span in re.findall(r'<span font="MathTest".*?</span>', trace, re.S):
                glyphs = re.findall(r'glyph="([^"]*)"', span)
                if glyphs != ["F"] * len(glyphs):
                    problems.append("%s draws %s in the font without a space" % (upper, glyphs))
    return problems


DE, AT, FR = "\U0001F1E9\U0001F1EA", "\U0001F1E6\U0001F1F9", "\U0001F1EB\U0001F1F7"


def check_flag_glyph(tool, tmp):
    """Flags drawn as glyphs (flag_pdf) through every check of a file, the imports included: the
    Type 3 font is named alike in both forms, and the imports keep both flags. With either flag
    changed for another, the import refuses (46): the flag's font is asked for the new flag
    only (a Type 3 font too: text sets no character beyond 16 bits in any font), and the
    problem line names its characters whole."""
    page = os.path.join(tmp, "flag.pdf")
    flag_pdf(page)
    problems = check_file(tool, page, tmp, True)
    for template, exported, saved in ((None, page + ".xml", page + ".saved.pdf"),
                                      ("transText.cfg", page + ".txt", page + ".t.pdf")):
        tag = "plain text " if template else ""
        with open(exported, encoding="utf-8-sig") as f:
            text = f.read()
        for flag, font in ((DE, "Helvetica"), (AT, "type3Font0")):
            into = os.path.join(tmp, "other%s%s" % (font, os.path.splitext(exported)[1]))
            with open(into, "w", encoding="utf-8") as f:
                f.write(upper_outside_tags(text).replace(flag, FR))
            result = into + ".pdf"
            r = run([tool, "transimport"] + (["--text-template", template] if template else []) + [saved, into, result])
            listed = re.findall(r"^problem\t([^\t]+)\t(.*)$", r.stdout, re.M)
            if r.returncode != 2 or os.path.exists(result) or listed != [(font, FR)]:
                problems.append("%s%s flag changed: exit %d, OUT %s, problems %r" %
                                (tag, font, r.returncode, os.path.exists(result), listed))
    return problems


def check_unchanged_page(tool, path, number, tmp):
    """One page cut by qpdf, exported and imported unchanged: nothing imported, nothing refused
    (text that stays keeps its glyphs, such as ligatures whose single letters a subset font
    lacks)."""
    page = os.path.join(tmp, "unchanged%d.pdf" % number)
    r = run(["qpdf", "--empty", "--pages", path, str(number), "--", page])
    if r.returncode not in (0, 3):
        problems = ["could not take page %d: %s" % (number, r.stderr.strip())]
    else:
        out, saved = page + ".xml", page + ".saved.pdf"
        r = run([tool, "transexport", page, out, saved])
        problems = ["transexport exit %d: %s" % (r.returncode, r.stderr.strip())] if r.returncode else \
            check_import(tool, "unchanged%d" % number, saved, out, tmp, upper=False)
        if not r.returncode:
            # The saved page read back gives the paragraphs its boxes were saved with.
            again = page + ".again.xml"
            r = run([tool, "transexport", saved, again, page + ".again.pdf"])
            if r.returncode:
                problems.append("transexport of SAVED exit %d: %s" % (r.returncode, r.stderr.strip()))
            else:
                with open(out, encoding="utf-8-sig") as f:
                    first = para_texts(f.read())
                with open(again, encoding="utf-8-sig") as f:
                    second = para_texts(f.read())
                if first != second:
                    changed = [(a, b) for a, b in zip(first, second) if a != b][:2] or \
                        (second[len(first):] or first[len(second):])[:2]
                    problems.append("SAVED exported again: %d paragraphs, not %d; first changed: %r" %
                                    (len(second), len(first), changed))
    check_unchanged_page.problems = problems
    return problems


def word_boxes(path):
    r = run(["pdftotext", "-enc", "UTF-8", "-bbox", path, "-"])
    if r.returncode:
        return None
    return [(html.unescape(m.group(5)), float(m.group(1)), float(m.group(3)))
            for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                                 r.stdout)]


def word_pieces(path):
    """The words pdftotext -bbox finds, cut at hyphens, as a multiset. Where the lines of two
    columns no longer share baselines (each column fitted on its own), pdftotext reads them
    alternately across the page, and a word broken at a column's line end would be joined with
    the other column's word; its pieces are the same wherever the reading order puts them."""
    boxes = word_boxes(path)
    if boxes is None:
        return None
    return collections.Counter(words(" ".join(re.sub(r"[-\u00ad]", " ", w) for w, _, _ in boxes)))


def rejoined(came, gone):
    """Word pieces an import added (came) and lost (gone), less each word that came whole where
    its two pieces went: a word broken at a line end by a hyphen is one word once its paragraph
    is set again."""
    came, gone = collections.Counter(came), collections.Counter(gone)
    for word in list(came.elements()):
        for i in range(1, len(word)):
            a, b = word[:i], word[i:]
            if gone[a] and gone[b] and (a != b or gone[a] > 1):
                gone[a] -= 1
                gone[b] -= 1
                came[word] -= 1
                break
    return +came, +gone


def check_fit_one(tool, path, para, tmp):
    """One paragraph changed and imported with fitting: only its own box may be fitted."""
    name = "fitone%s" % para
    page = os.path.join(tmp, name + ".pdf")
    r = run(["qpdf", "--empty", "--pages", path, "1", "--", page])
    if r.returncode not in (0, 3):
        return ["could not take page 1: %s" % r.stderr.strip()]
    out, saved = page + ".xml", page + ".saved.pdf"
    r = run([tool, "transexport", page, out, saved])
    if r.returncode:
        return ["transexport exit %d: %s" % (r.returncode, r.stderr.strip())]
    with open(out, encoding="utf-8-sig") as f:
        text = f.read()
    m = re.search(r'(<(P|LI) id="%s"[^>]*>)(.*?)(</\2>)' % para, text, re.S)
    if not m:
        return ["no paragraph %s" % para]
    mine = set(w.casefold() for w in xml_text(m.group(3)).split())
    changed = os.path.join(tmp, name + ".upper.xml")
    with open(changed, "w", encoding="utf-8") as f:
        f.write(text[:m.start(3)] + upper_outside_tags(m.group(3)) + text[m.end(3):])
    fitted = os.path.join(tmp, name + ".fitted.pdf")
    r = run([tool, "transimport", "--autofit", "--para", para, saved, changed, fitted])
    if r.returncode or "imported: 1" not in r.stdout:
        return ["import exit %d %r %s" % (r.returncode, r.stdout, r.stderr.strip()[:200])]
    problems = []
    before, after = word_boxes(saved), word_boxes(fitted)
    if before is None or after is None:
        return ["pdftotext -bbox failed"]
    if sorted(w.casefold() for w, _, _ in after) != sorted(w.casefold() for w, _, _ in before):
        gone = collections.Counter(w.casefold() for w, _, _ in before)
        came = collections.Counter(w.casefold() for w, _, _ in after)
        problems.append("other words: %s" % list(((gone - came) + (came - gone)).elements())[:10])
    others = [b for b in before if b[0].casefold() not in mine]
    for w, x0, x1 in others:
        if not any(a[0] == w and abs(a[1] - x0) < 0.5 and abs(a[2] - x1) < 0.5 for a in after):
            problems.append("%r moved or resized from x %.1f-%.1f" % (w, x0, x1))
    return problems[:10]


def galley_boxes(pdf, tmp):
    """The boxes (left, bottom, right, top) of the text boxes each page's content names, by page."""
    qdf = os.path.join(tmp, os.path.basename(pdf) + ".qdf")
    r = run(["qpdf", "--qdf", "--object-streams=disable", pdf, qdf])
    if r.returncode not in (0, 3):
        return None
    with open(qdf, "rb") as f:
        data = f.read().decode("latin-1")
    pages = re.split(r"^%% Contents for page (\d+)$", data, flags=re.M)
    boxes = collections.defaultdict(list)
    for k in range(1, len(pages) - 1, 2):
        for m in re.finditer(r"/Quad \[([^\]]*)\]\s*/Type\s*/Galley", pages[k + 1]):
            v = [float(x) for x in m.group(1).split()]
            xs, ys = v[0::2], v[1::2]
            boxes[int(pages[k])].append((min(xs), min(ys), max(xs), max(ys)))
    return boxes


def page_words(path):
    """Per page (from 1): its height and its words as (text, xMin, yMin, xMax, yMax)."""
    r = run(["pdftotext", "-enc", "UTF-8", "-bbox", path, "-"])
    if r.returncode:
        return None
    out = []
    for p in re.finditer(r'<page width="[\d.]+" height="([\d.]+)">(.*?)</page>', r.stdout, re.S):
        out.append((float(p.group(1)), [(html.unescape(m.group(5)),) + tuple(float(m.group(i)) for i in range(1, 5))
                                        for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" '
                                                             r'xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                                                             p.group(2))]))
    return out


def check_fit_page(tool, path, number, tmp):
    """One page upper-cased whole and imported with fitting: every word that moved lies in a box."""
    name = "fitpage%d" % number
    page = os.path.join(tmp, name + ".pdf")
    r = run(["qpdf", "--empty", "--pages", path, str(number), "--", page])
    if r.returncode not in (0, 3):
        return ["could not take page %d: %s" % (number, r.stderr.strip())]
    out, saved = page + ".xml", page + ".saved.pdf"
    r = run([tool, "transexport", page, out, saved])
    if r.returncode:
        return ["transexport exit %d: %s" % (r.returncode, r.stderr.strip())]
    with open(out, encoding="utf-8-sig") as f:
        text = f.read()
    upper = os.path.join(tmp, name + ".upper.xml")
    with open(upper, "w", encoding="utf-8") as f:
        f.write(upper_outside_tags(text))
    fitted = os.path.join(tmp, name + ".fitted.pdf")
    r = run([tool, "transimport", "--autofit", "--reset-spacing", "--replace-fonts", "--lang", "en", saved, upper, fitted])
    if r.returncode:
        return ["import exit %d %r %s" % (r.returncode, r.stdout, r.stderr.strip()[:200])]
    before, after, boxes = page_words(saved), page_words(fitted), galley_boxes(saved, tmp)
    if not before or not after or boxes is None:
        return ["pdftotext -bbox or qpdf --qdf failed"]
    problems = []
    old = collections.Counter(w[0].casefold() for w in before[0][1])
    new = collections.Counter(w[0].casefold() for w in after[0][1])
    if old != new:
        problems.append("other words: %s" % list(((old - new) + (new - old)).elements())[:10])
    height = after[0][0]
    for w, x0, y0, x1, y1 in after[0][1]:
        if any(b[0].casefold() == w.casefold() and all(abs(p - q) < 1 for p, q in zip(b[1:], (x0, y0, x1, y1)))
               for b in before[0][1]):
            continue
        mid = height - (y0 + y1) / 2
        if not any(l - 1 <= x0 and x1 <= r + 1 and b - 1 <= mid <= t + 1 for l, b, r, t in boxes.get(1, [])):
            problems.append("%r at x %.1f-%.1f, y %.1f lies in no text box" % (w, x0, x1, mid))
    return problems[:10]


def check_slices(tool, path, tmp, count=11, size=4, imports=False):
    """A document of COUNT pages (the file's pages repeated) exported with --slice SIZE: each
    slice after the first SIZE + 1 pages, one font table at the end; with imports, the export
    imports."""
    problems = []
    pages = os.path.join(tmp, "pages%d.pdf" % count)
    have = int(run(["qpdf", "--show-npages", path]).stdout.strip() or 0)
    if have < 1:
        return ["qpdf cannot count the pages of " + path]
    whole, rest = divmod(count, have)
    r = run(["qpdf", "--empty", "--pages"] + [path] * whole + ([path, "1-%d" % rest] if rest else []) + ["--", pages])
    if r.returncode not in (0, 3):
        return ["qpdf could not make the %d-page file: %s" % (count, r.stderr.strip())]
    out = os.path.join(tmp, "pages%d.txt" % count)
    saved = os.path.join(tmp, "pages%d.saved.pdf" % count)
    # A document of hundreds of pages on a loaded machine: a bound of its own.
    r = run([tool, "transexport", "--template", "transText.cfg", "--slice", str(size), pages, out, saved], timeout=3600)
    if r.returncode != 0:
        return ["sliced export exit %d: %s" % (r.returncode, r.stderr.strip())]
    slices = re.findall(r"^slice (\d+-\d+)$", r.stdout, re.M)
    want = ["%d-%d" % (first, min(first + size, count)) for first in range(1, count + 1, size + 1)]
    if slices != want:
        problems.append("slices %s, not %s" % (slices, want))
    with open(out, encoding="utf-8-sig") as f:
        plain = f.read()
    if plain.count("1FONTS2") != 1 or plain.count("1D00D1") != 1:
        problems.append("sliced export: %d font tables, %d starts" % (plain.count("1FONTS2"), plain.count("1D00D1")))
    elif plain.index("1FONTS2") < plain.rfind("{{P"):
        problems.append("sliced export: font table before the last slice's text")
    # Pages are let go once done: their fields must reach SAVED all the same.
    problems += check_fields(saved, re.findall(r"\{\{P(\d+)\}\}", plain), tmp, "pages%d" % count)
    if not imports:
        # One paragraph of the last page alone, its first word written twice: the pages looked
        # at before are let go and the paragraph is set again, with that one word more.
        last = list(re.finditer(r"\{\{P(\d+)\}\} (?:\{\{F\d+\}\} )?(\S+)", plain))
        if last:
            m = last[-1]
            changed = os.path.join(tmp, "pages%d.one.txt" % count)
            with open(changed, "w", encoding="utf-8") as f:
                f.write(plain[:m.start(2)] + m.group(2) + " " + plain[m.start(2):])
            one = os.path.join(tmp, "pages%d.one.pdf" % count)
            r = run([tool, "transimport", "--text-template", "transText.cfg", "--para", m.group(1), saved, changed, one])
            if r.returncode != 0 or "imported: 1\n" not in r.stdout:
                problems.append("last paragraph alone: exit %d %r %s" % (r.returncode, r.stdout, r.stderr.strip()[:200]))
            elif collections.Counter(words(pdftext(one) or "")) != \
                    collections.Counter(words(pdftext(saved) or "")) + collections.Counter(words(m.group(2))):
                problems.append("last paragraph alone: other words")
        return problems
    result = os.path.join(tmp, "pages%d.result.pdf" % count)
    r = run([tool, "transimport", "--text-template", "transText.cfg", saved, out, result], timeout=3600)
    if r.returncode not in (0, 3) or not os.path.exists(result):
        problems.append("the sliced export does not import: exit %d %s" % (r.returncode, r.stderr.strip()[:200]))
    return problems


def read_manifest(path):
    """(file, password) of each row of the corpus manifest; the password None when none is
    needed, "?" when it is not known."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines()[1:]:
            cells = line.split("\t")
            if len(cells) >= 6:
                rows.append((cells[0], None if cells[5] == "-" else cells[5]))
    return rows


def report(label, problems):
    return "%s %s%s" % ("FAIL" if problems else "ok", label, "".join("\n  " + p for p in problems))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("--files", nargs="*")
    ap.add_argument("--also", action="append", default=[], metavar="PDF")
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--manifest")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--pages-file")
    ap.add_argument("--import", dest="imports", action="store_true")
    ap.add_argument("--import-page", action="append", default=[], metavar="PDF")
    ap.add_argument("--unchanged-page", action="append", default=[], metavar="PDF:N")
    ap.add_argument("--fit-one", action="append", default=[], metavar="PDF:ID")
    ap.add_argument("--flag-glyph", action="store_true")
    ap.add_argument("--fit-page", action="append", default=[], metavar="PDF:N")
    ap.add_argument("--line-hyphens", action="store_true")
    ap.add_argument("--minus-glyph", action="store_true")
    ap.add_argument("--blank-space", action="store_true")
    ap.add_argument("--slice-pages", type=int, default=11)
    ap.add_argument("--slice", type=int, default=4)
    a = ap.parse_args()
    for t in ("xmllint", "pdftotext", "pdffonts", "qpdf"):
        if not shutil.which(t):
            print("missing " + t)
            return 77
    passwords = {}
    if a.manifest:
        rows = read_manifest(a.manifest)
        base = os.path.dirname(os.path.abspath(a.manifest))
        passwords = {os.path.join(base, f): pw for f, pw in rows}
        corpus = a.corpus or base
        files = a.files if a.files is not None else ([os.path.join(base, f) for f, _ in rows] if a.all else SAMPLES)
    else:
        corpus = a.corpus or os.path.join(os.environ.get("TARVO_SHARED_DIR", ""), "corpus", "samples")
        files = a.files if a.files is not None else (sorted(os.listdir(corpus)) if a.all else SAMPLES)
    paths = [f if os.path.isabs(f) else os.path.join(corpus, f) for f in files]
    paths = [p for p in paths if p.endswith(".pdf")] + a.also
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        def one(k, path):
            # Each file in a folder of its own: files of two folders may share a name.
            work = os.path.join(tmp, str(k))
            os.mkdir(work)
            password = passwords.get(os.path.abspath(path))
            if password == "?":
                problems = ["needs a password the manifest does not know"]
            else:
                CURRENT.password = password
                try:
                    problems = check_file(a.tool, path, work, a.imports, password)
                except (OSError, UnicodeError) as e:
                    problems = ["the check itself failed: %s" % e]
            shutil.rmtree(work, ignore_errors=True)
            return report(os.path.relpath(path, corpus) if a.manifest else os.path.basename(path), problems), \
                bool(problems)
        with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
            for line, bad in pool.map(one, range(len(paths)), paths):
                print(line, flush=True)
                failed += bad
        for k, source in enumerate(a.import_page):
            work = os.path.join(tmp, "import%d" % k)
            os.mkdir(work)
            page = os.path.join(work, "page1.pdf")
            label = "page 1 of %s" % os.path.basename(source)
            # Page 1 alone, cut by qpdf: a file without an information dictionary.
            r = run(["qpdf", "--empty", "--pages", source, "1", "--", page])
            problems = check_file(a.tool, page, work, True) if r.returncode in (0, 3) else \
                ["could not take page 1: " + r.stderr.strip()]
            print(report(label + " round trip", problems))
            failed += bool(problems)
            problems = check_fonts(a.tool, page, work) if os.path.exists(page) else ["no page 1"]
            print(report(label + " Greek fonts", problems))
            failed += bool(problems)
        for spec in a.unchanged_page:
            path, number = spec.rsplit(":", 1)
            print(report("page %s of %s unchanged" % (number, os.path.basename(path)),
                         check_unchanged_page(a.tool, path, int(number), tmp)))
            failed += bool(check_unchanged_page.problems)
        for spec in a.fit_one:
            path, para = spec.rsplit(":", 1)
            problems = check_fit_one(a.tool, path, para, tmp)
            print(report("paragraph %s of %s fitted alone" % (para, os.path.basename(path)), problems))
            failed += bool(problems)
        for spec in a.fit_page:
            path, number = spec.rsplit(":", 1)
            problems = check_fit_page(a.tool, path, int(number), tmp)
            print(report("page %s of %s upper-cased and fitted" % (number, os.path.basename(path)), problems))
            failed += bool(problems)
        # The checks on fixtures of their own, each in a folder of its own.
        for wanted, folder, check, title in ((a.flag_glyph, "flag", check_flag_glyph, "flags drawn as glyphs"),
                                             (a.line_hyphens, "hyphens", check_line_hyphens, "hyphens at line ends"),
                                             (a.minus_glyph, "minus", check_minus_glyph, "a minus sign without a hyphen"),
                                             (a.blank_space, "blank", check_blank_space, "a space in a font without one")):
            if not wanted:
                continue
            work = os.path.join(tmp, folder)
            os.mkdir(work)
            problems = check(a.tool, work)
            print(report(title, problems))
            failed += bool(problems)
        if a.pages_file:
            problems = check_slices(a.tool, a.pages_file, tmp, a.slice_pages, a.slice, a.imports)
            print(report("slices", problems))
            failed += bool(problems)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
