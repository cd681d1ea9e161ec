#!/usr/bin/env python3
"""Content export through `ipdtool export`, checked with outside tools.

For each file: the text export (format text) gives the reference words. Each HTML kind (html1 to
html4) is written into one file, one file per page, and html3 also with frames; every HTML file
must pass `tidy -q -e` with an exit below 2 and `xmllint --html --noout` silently, every local
href/src must exist and every "#name" must have its anchor. The body words of the single-file
HTML (tags dropped, entities decoded, NFKC) must meet the text export's words: the common part of
the two multisets over the larger one at least 0.99. RTF: `unrtf --text` reads it, and the words
of `unrtf --html` meet the text words at 0.99 as well, and the .doc and .lxd outputs are byte-equal to the .rtf. A copy encrypted without
the extraction permission gives exit 2, error 11 and no file. Files that need a password, and
files refused as damaged in which qpdf finds no page either, are counted apart. Prints one line per failure and
the counts; exit 1 on any failure.

The files are named after the output: OUT alone in one file, OUT-01, OUT-02, ... with "File Per
Page" (text and html2).

A page made here whose text holds the RTF image tags around "../keep.txt" and whose links hold
markup and RTF field text: the file beside the output folder is neither read into the RTF nor
deleted, no HTML or EPUB file holds a script element, and unrtf parses the RTF.

With --epub each file is also exported as both EPUB kinds: `epubcheck` finds no error, "mimetype"
is the first entry, stored, holding exactly "application/epub+zip", every OPS/images file is in
the manifest and the two books have different identifiers. With --palmdoc the PalmDOC export,
read back by `ebook-convert`, meets the text export's words at 0.99. Both are slow (a Java and a
Python start per file) and run on demand only.

  tests/corvan3/export_check.py --tool build/bin/ipdtool FILE.pdf ...
  tests/corvan3/export_check.py --tool build/bin/ipdtool --corpus ../shared/corpus   (on demand)
"""
import argparse
import collections
import glob
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402

os.environ.setdefault("TARVO_HOME", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))

HTML_KINDS = ["html1", "html2", "html3", "html4"]

# Words under a text link of a fixture: every HTML kind and EPUB writes them inside <a href>.
TEXT_LINKS = {"epub-nav.pdf": "Read on in the second part of this short text."}


def run(argv, timeout=600, **kw):
    try:
        return subprocess.run(argv, capture_output=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return None


# The HTML and RTF output maps write typographic quotes and dashes in their plain forms, and the
# HTML map (no encoding chosen) some Latin letters without their marks.
FOLD = str.maketrans({"\u201c": '"', "\u201d": '"', "\u201e": '"', "\u2033": '"', "\u2018": "'", "\u2019": "'",
                      "\u201a": ",", "\u2032": "'", "\u2013": "-", "\u2014": "-", "\u2212": "-",
                      "\u0131": "i", "\u0141": "L", "\u0142": "l", "\u0152": "OE", "\u0153": "oe", "\u0160": "S",
                      "\u0161": "s", "\u0178": "y", "\u017d": "Z", "\u017e": "z"})


def words(text):
    text = unicodedata.normalize("NFKC", text).translate(FOLD)
    # Words without the punctuation around them: quotes the encodings spell differently
    # (an RTF reader shows the escape's fallback character) do not count.
    out = collections.Counter()
    for w in re.split(r"\s+", text):
        w = w.strip("\"'*`()[]{}<>.,;:!?")
        if re.search(r"\w", w):
            out[w] += 1
    return out


def agreement(a, b):
    longer = max(sum(a.values()), sum(b.values()))
    if longer == 0:
        return 1.0
    return sum((a & b).values()) / longer


def html_body_words(text):
    text = re.sub(r"(?is)<head.*?</head>", " ", text)
    # What the exporter adds around the page text is not body text: the bookmark list under its
    # "toc" heading and the links that name a picture file ("Image 02").
    text = re.sub(r'(?is)<h2><a name="toc">.*?</h2>\s*<small>.*?</small>', " ", text)
    text = re.sub(r'(?is)<a href="[^"#]*\.(?:jpe?g|png|gif|tiff?|bmp)"[^>]*>.*?</a>', " ", text)
    # Block elements part words; inline markup (fonts, colours, links) may sit inside a word.
    text = re.sub(r"(?is)</?(?:p|br|td|tr|th|table|caption|h[1-6]|div|li|ul|hr|center|pre|title)\b[^>]*>", " ", text)
    text = re.sub(r"(?is)<[^>]*>", "", text)
    return words(html.unescape(text))


def check_html_file(path, failures, label, counts):
    p = run(["tidy", "-q", "-e", path])
    if p is None or p.returncode >= 2:
        failures.append(f"{label}: tidy exit {p.returncode if p else 'timeout'}: {os.path.basename(path)}")
    p = run(["xmllint", "--html", "--noout", path])
    if p is None or p.returncode != 0 or p.stdout or p.stderr:
        failures.append(f"{label}: xmllint: {os.path.basename(path)}: {(p.stderr or b'')[:200]!r}")
    text = open(path, encoding="utf-8", errors="replace").read()
    anchors = set(re.findall(r'(?i)\b(?:name|id)\s*=\s*"([^"]*)"', text))
    folder = os.path.dirname(path)
    for ref in re.findall(r'(?i)\b(?:href|src)\s*=\s*"([^"]*)"', text):
        ref = html.unescape(ref)
        if not ref:
            failures.append(f"{label}: {os.path.basename(path)}: empty link address")
            continue
        if re.match(r"(?i)^[a-z][a-z0-9+.-]*:", ref):
            continue  # not a local file
        target, _, fragment = ref.partition("#")
        if target:
            if not os.path.exists(os.path.join(folder, target)):
                failures.append(f"{label}: {os.path.basename(path)}: missing {target}")
            continue
        if fragment and fragment not in anchors:
            failures.append(f"{label}: {os.path.basename(path)}: no anchor {fragment}")


def check_text_link(label, what, markup, failures):
    """The fixture's linked words are the text of an <a href> element of the markup."""
    want = TEXT_LINKS.get(label)
    if not want:
        return
    linked = [" ".join(html.unescape(re.sub(r"<[^>]*>", " ", t)).split())
              for t in re.findall(r'(?is)<a\s[^>]*\bhref="[^"]*#[^"]+"[^>]*>(.*?)</a>', markup)]
    if want not in linked:
        failures.append(f"{label}: {what}: no link around {want!r} (linked: {linked})")


def export(tool, pdf, fmt, out, sets=()):
    argv = [tool, "export", "--format", fmt]
    for s in sets:
        argv += ["--set", s]
    return run(argv + [pdf, out])


def unreadable(pdf):
    """qpdf reads no page in the file (a damaged page tree)."""
    q = run(["qpdf", "--show-npages", pdf])
    return q is None or q.returncode == 2 or q.stdout.strip() in (b"", b"0")


def check_epub(tool, pdf, tmp, label, failures, counts):
    ids = []
    for fmt in ("epub", "epub-css"):
        book = os.path.join(tmp, fmt + ".epub")
        p = export(tool, pdf, fmt, book, ["Output Images=1"])
        if p is None or p.returncode != 0 or not os.path.exists(book):
            failures.append(f"{label}: {fmt}: exit {p.returncode if p else 'timeout'}: {(p.stderr if p else b'')[:200]!r}")
            continue
        counts["epub books"] += 1
        with zipfile.ZipFile(book) as z:
            first = z.infolist()[0]
            if (first.filename != "mimetype" or first.compress_type != zipfile.ZIP_STORED
                    or z.read("mimetype") != b"application/epub+zip"):
                failures.append(f"{label}: {fmt}: first entry {first.filename} ({first.compress_type})")
            opf = [n for n in z.namelist() if n.endswith(".opf")]
            manifest = z.read(opf[0]).decode("utf-8", "replace") if opf else ""
            hrefs = set(re.findall(r'href="([^"]+)"', manifest))
            for n in z.namelist():
                if n.startswith("OPS/images/") and not n.endswith("/") and n[4:] not in hrefs:
                    failures.append(f"{label}: {fmt}: {n} not in the manifest")
            ids.append(re.findall(r"<dc:identifier[^>]*>([^<]*)<", manifest))
            check_text_link(label, fmt, "".join(z.read(n).decode("utf-8", "replace") for n in z.namelist()
                                                if n.endswith((".html", ".xhtml", ".htm"))), failures)
        # The checker runs a few seconds: the JVM's quick compiler and serial collector take a
        # third of the CPU its default start-up takes.
        c = run(["java", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-jar", shutil.which("epubcheck"), book])
        out = (c.stdout + c.stderr).decode("utf-8", "replace") if c else "timeout"
        if c is None or c.returncode != 0 or "0 fatals / 0 errors" not in out:
            errors = [line for line in out.splitlines() if line.startswith(("ERROR", "FATAL"))]
            failures.append(f"{label}: {fmt}: epubcheck: {errors[:3] or out[-200:]}")
    if len(ids) == 2 and (not ids[0] or ids[0] == ids[1]):
        failures.append(f"{label}: epub identifiers {ids}")


def check_palmdoc(tool, pdf, tmp, label, reference, failures, counts):
    book = os.path.join(tmp, "out.pdb")
    # With an encoding the book is UTF-8, as the reader is told and as the text export is.
    p = export(tool, pdf, "pdb", book, ["File Per Page=0", "Output Images=0", "Character Encoding=0"])
    if p is None or p.returncode != 0:
        failures.append(f"{label}: pdb: exit {p.returncode if p else 'timeout'}")
        return
    text = os.path.join(tmp, "pdb.txt")
    c = run(["ebook-convert", book, text, "--input-encoding", "utf-8"])
    if c is None or c.returncode != 0:
        failures.append(f"{label}: ebook-convert failed: {(c.stderr if c else b'timeout')[-200:]!r}")
        return
    counts["palmdoc checks"] += 1
    a = agreement(reference, words(open(text, encoding="utf-8", errors="replace").read()))
    if a < 0.99:
        failures.append(f"{label}: pdb: ebook-convert words meet the text export at {a:.3f}")


TAG_START, TAG_END = "*$aBY45$YPpu74FFd!!$", "$!!DFF47upPY$54YBa$*"


def check_bad_input(tool, failures):
    """Document text and link addresses that look like the exporters' own markup."""
    label = "bad input"
    links = ['http://x/?a=1&b="><script>alert(1)</script>', 'http://y/}{\\field{\\*\\fldinst HYPERLINK "z"}}']
    # The exporters write a link's address where it lies over a picture: one picture under each.
    annots = ["<< /Type /Annot /Subtype /Link /Rect [200 %d 280 %d] /Border [0 0 0] /A << /S /URI /URI (%s) >> >>"
              % (130 - 40 * i, 160 - 40 * i, u.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)"))
              for i, u in enumerate(links)]
    picture = pdfmake.stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8", b"\x00\x80\xc0\x40")
    content = ("BT /F1 9 Tf 20 170 Td (%s../keep.txt%s) Tj 0 -30 Td (Script link here) Tj "
               "0 -30 Td (Field link here) Tj ET q 80 0 0 30 200 130 cm /Im1 Do Q q 80 0 0 30 200 90 cm /Im1 Do Q"
               % (TAG_START, TAG_END))
    with tempfile.TemporaryDirectory() as tmp:
        pdf = pdfmake.write_pdf(os.path.join(tmp, "bad.pdf"), content, width=300, height=200,
                                resources="/Font << /F1 5 0 R >> /XObject << /Im1 8 0 R >>",
                                extra_page_keys="/Annots [6 0 R 7 0 R] ",
                                objects=["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"] + annots + [picture])
        keep = os.path.join(tmp, "keep.txt")
        with open(keep, "w") as f:
            f.write("keep me")
        for fmt, name in (("rtf", "out.rtf"), ("html1", "out.html"), ("html3", "out.html"), ("epub", "out.epub")):
            folder = os.path.join(tmp, fmt)
            os.mkdir(folder)
            p = export(tool, pdf, fmt, os.path.join(folder, name), ["File Per Page=0", "Output Images=1", "Hyperlinks=1"])
            if p is None or p.returncode != 0:
                failures.append(f"{label}: {fmt}: exit {p.returncode if p else 'timeout'}: {(p.stderr if p else b'')[:200]!r}")
                continue
            data = b""
            for base, _, names in os.walk(folder):
                for n in names:
                    path = os.path.join(base, n)
                    if n.endswith(".epub"):
                        with zipfile.ZipFile(path) as z:
                            data += b"".join(z.read(i) for i in z.namelist())
                    else:
                        data += open(path, "rb").read()
            if fmt != "rtf" and b"<script" in data.lower():
                failures.append(f"{label}: {fmt}: a script element in the output")
            if b"keep me".hex().encode() in data.lower() or b"keep me" in data:
                failures.append(f"{label}: {fmt}: keep.txt read into the output")
            if fmt == "rtf":
                u = run(["unrtf", "--text", os.path.join(folder, name)], cwd=tmp)
                if u is None or u.returncode != 0:
                    failures.append(f"{label}: unrtf cannot parse the RTF")
        if not os.path.exists(keep) or open(keep).read() != "keep me":
            failures.append(f"{label}: keep.txt deleted or changed")


def check_output_names(tool, pdf, tmp, label, failures):
    """The text files an export writes are named after OUT: OUT alone in a single file, OUT's
    stem and "-01", "-02", ... with "File Per Page" (pictures and HTML side files aside)."""
    for fmt, ext in (("text", ".txt"), ("html2", ".html")):
        for sets, pattern in ((["File Per Page=0"], r"out\%s$" % ext), (["File Per Page=1"], r"out-\d{2,}\%s$" % ext)):
            folder = os.path.join(tmp, "names-%s-%s" % (fmt, sets[0][-1]))
            os.mkdir(folder)
            p = export(tool, pdf, fmt, os.path.join(folder, "out" + ext), sets)
            names = sorted(n for n in os.listdir(folder)
                           if n.endswith(ext) and not re.search(r"-(BkMrk|Index)\.html$", n))
            if p is None or p.returncode != 0 or not names or not all(re.match(pattern, n) for n in names):
                failures.append(f"{label}: {fmt} {sets[0]}: files {names}")


def check_default_encoding(tool, failures):
    """With no encoding chosen the text and HTML exports are UTF-8 (the system's here), every
    character written as itself, as pdftotext reads the page."""
    label = "default encoding"
    content = "BT /F1 14 Tf 20 150 Td (Gr\\374\\337e f\\374r alle) Tj /F2 14 Tf 0 -30 Td (\\316) Tj ET"
    with tempfile.TemporaryDirectory() as tmp:
        pdf = pdfmake.write_pdf(os.path.join(tmp, "enc.pdf"), content, width=300, height=200,
                                resources="/Font << /F1 5 0 R /F2 6 0 R >>",
                                objects=["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                         "/Encoding /WinAnsiEncoding >>",
                                         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"])
        p = run(["pdftotext", pdf, "-"])
        reference = p.stdout.decode("utf-8") if p and p.returncode == 0 else ""
        want = set(words(reference))
        if not {"Grüße", "für"} <= want or "∈" not in reference:
            failures.append(f"{label}: pdftotext reads {reference!r}")
        for fmt, name in (("text", "out.txt"), ("html1", "out.html")):
            out = os.path.join(tmp, name)
            p = export(tool, pdf, fmt, out, ["File Per Page=0"])
            if p is None or p.returncode != 0 or not os.path.exists(out):
                failures.append(f"{label}: {fmt}: exit {p.returncode if p else 'timeout'}")
                continue
            data = open(out, "rb").read()
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError as e:
                failures.append(f"{label}: {fmt}: not UTF-8 ({e})")
                continue
            got = set(words(html.unescape(re.sub(r"<[^>]*>", " ", text)) if fmt != "text" else text))
            if not want <= got or "∈" not in html.unescape(text) or "[2208]" in text:
                failures.append(f"{label}: {fmt}: words {sorted(got)}, pdftotext {sorted(want)}")


def check_file(tool, pdf, failures, counts, epub=False, palmdoc=False):
    label = os.path.basename(pdf)
    q = run(["qpdf", "--requires-password", pdf])
    if q is not None and q.returncode == 0:
        counts["needing a password"] += 1
        return
    with tempfile.TemporaryDirectory() as tmp:
        ref = os.path.join(tmp, "ref.txt")
        p = export(tool, pdf, "text", ref, ["File Per Page=0", "Output Images=0", "Character Encoding=0"])
        if p is not None and p.returncode == 2 and unreadable(pdf):
            counts["without pages"] += 1  # refused as damaged, and qpdf finds no page either
            return
        if p is None or p.returncode not in (0, 3):
            failures.append(f"{label}: text export failed: {(p.stderr if p else b'timeout')[:200]!r}")
            return
        # the page rule and "PAGE END" lines around every page are not body words
        plain = open(ref, encoding="utf-8", errors="replace").read() if os.path.exists(ref) else ""
        plain = re.sub(r"(?m)^(?:-{38}|PAGE END)$", " ", plain)
        reference = words(plain)
        if sum(reference.values()) == 0:
            counts["without text"] += 1
        for fmt in HTML_KINDS:
            for mode, sets in (("single", ["File Per Page=0"]), ("pages", ["File Per Page=1"])):
                folder = os.path.join(tmp, f"{fmt}-{mode}")
                os.mkdir(folder)
                p = export(tool, pdf, fmt, os.path.join(folder, "out.html"), sets)
                if p is None or p.returncode != 0:
                    failures.append(f"{label}: {fmt} {mode}: exit {p.returncode if p else 'timeout'}: "
                                    f"{(p.stderr if p else b'')[:200]!r}")
                    continue
                written = [line.split(b"\t")[0].decode() for line in p.stdout.splitlines() if b"\t" in line]
                if not written:
                    failures.append(f"{label}: {fmt} {mode}: no file listed")
                check_text_link(label, f"{fmt} {mode}", "".join(
                    open(os.path.join(folder, n), encoding="utf-8", errors="replace").read()
                    for n in written if n.endswith(".html")), failures)
                for name in written:
                    if name.endswith(".html"):
                        check_html_file(os.path.join(folder, name), failures, f"{label} {fmt} {mode}", counts)
                        counts["html files"] += 1
                if mode == "single" and sum(reference.values()):
                    body = html_body_words(open(os.path.join(folder, "out.html"), encoding="utf-8",
                                                errors="replace").read())
                    a = agreement(reference, body)
                    counts["word checks"] += 1
                    if a < 0.99:
                        failures.append(f"{label}: {fmt}: body words meet the text export at {a:.3f}")
        check_output_names(tool, pdf, tmp, label, failures)
        folder = os.path.join(tmp, "rtf")
        os.mkdir(folder)
        outputs = {}
        for fmt in ("rtf", "doc", "lxd"):
            path = os.path.join(folder, "out." + fmt)
            p = export(tool, pdf, fmt, path, ["File Per Page=0", "Output Images=0"])
            if p is None or p.returncode != 0:
                failures.append(f"{label}: {fmt}: exit {p.returncode if p else 'timeout'}")
                continue
            outputs[fmt] = open(path, "rb").read()
        if "rtf" in outputs:
            for fmt in ("doc", "lxd"):
                if fmt in outputs and outputs[fmt] != outputs["rtf"]:
                    failures.append(f"{label}: {fmt} differs from rtf")
            p = run(["unrtf", "--text", os.path.join(folder, "out.rtf")], cwd=tmp)
            if p is None or p.returncode != 0:
                failures.append(f"{label}: unrtf failed")
            elif sum(reference.values()):
                # The reader's text output shows each \\u character by its one-byte fallback (an
                # asterisk past Latin-1), so the words are read from its HTML output, which spells
                # every character as a numeric reference; its head holds the title and comments.
                p = run(["unrtf", "--html", os.path.join(folder, "out.rtf")], cwd=tmp)
                text = p.stdout.decode("utf-8", errors="replace") if p and p.returncode == 0 else ""
                text = re.sub(r"(?is)<head.*?</head>|<!--.*?-->", " ", text)
                text = re.sub(r"(?is)</?(?:p|br|td|tr|table|h[1-6]|div|li|ul|hr)\b[^>]*>", " ", text)
                text = html.unescape(re.sub(r"(?is)<[^>]*>", "", text))
                a = agreement(reference, words(text))
                counts["word checks"] += 1
                if a < 0.99:
                    failures.append(f"{label}: rtf: unrtf words meet the text export at {a:.3f}")
        if epub:
            check_epub(tool, pdf, tmp, label, failures, counts)
        if palmdoc and sum(reference.values()):
            check_palmdoc(tool, pdf, tmp, label, reference, failures, counts)
        # A copy without the extraction permission is refused before any file is written.
        locked = os.path.join(tmp, "locked.pdf")
        q = run(["qpdf", "--encrypt", "u", "o", "256", "--extract=n", "--", pdf, locked])
        if q is not None and q.returncode in (0, 3) and os.path.exists(locked):
            folder = os.path.join(tmp, "locked")
            os.mkdir(folder)
            p = run([tool, "export", "--format", "html1", "--password", "u", locked, os.path.join(folder, "out.html")])
            if p is None or p.returncode != 2 or b"error 11" not in p.stderr or os.listdir(folder):
                failures.append(f"{label}: protected copy: exit {p.returncode if p else 'timeout'}, "
                                f"files {os.listdir(folder)}")
    counts["files"] += 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("--epub", action="store_true", help="also check both EPUB kinds with epubcheck")
    ap.add_argument("--palmdoc", action="store_true", help="also read the PalmDOC export with ebook-convert")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = list(args.files)
    if args.corpus:
        files += sorted(glob.glob(os.path.join(args.corpus, "samples", "*.pdf")))
    for tool in ("tidy", "xmllint", "unrtf", "qpdf"):
        if not shutil.which(tool):
            print(f"{tool} is missing")
            return 1
    failures = []
    counts = collections.Counter()
    check_bad_input(args.tool, failures)
    check_default_encoding(args.tool, failures)
    for pdf in files:
        check_file(args.tool, pdf, failures, counts, args.epub, args.palmdoc)
    for f in failures:
        print(f)
    print(f"{counts['files']} files, {counts['html files']} HTML files, {counts['word checks']} word checks, "
          f"{counts['without text']} without text, {counts['needing a password']} needing a password, "
          f"{counts['without pages']} without pages, "
          + (f"{counts['epub books']} EPUB books, " if args.epub else "")
          + (f"{counts['palmdoc checks']} PalmDOC checks, " if args.palmdoc else "") +
          f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
