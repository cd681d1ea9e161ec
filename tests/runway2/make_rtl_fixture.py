#!/usr/bin/python3
"""Writes the right-to-left fixture data/rtl_hebrew.pdf: one page of Hebrew lines set right
to left, one line holding a Latin word and one a number. Words are separate text objects
drawn from the left (the last word of a line first); a Hebrew word's glyphs stand in the
content in logical order and advance leftwards (horizontal scaling -100), a Latin word or a
number is drawn left to right. The font is a subset of DejaVu Sans embedded as a CID font
with a ToUnicode map, so text extraction gives the Hebrew characters.

Needs fontTools (the system python3 has it). Run from the project root:
  /usr/bin/python3 tests/runway2/make_rtl_fixture.py
The source lines (logical order) are written beside it as data/rtl_hebrew.txt."""
import io
import os
import sys
import zlib

from fontTools import subset
from fontTools.ttLib import TTFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "data", "rtl_hebrew.pdf")
TXT = os.path.join(HERE, "data", "rtl_hebrew.txt")

# Logical order, words parted by single spaces.
LINES = [
    "\u05e9\u05dc\u05d5\u05dd \u05dc\u05db\u05dd \u05d7\u05d1\u05e8\u05d9\u05dd",
    "\u05d4\u05e1\u05e4\u05e8 abc \u05e0\u05de\u05e6\u05d0 \u05db\u05d0\u05df",
    "\u05e2\u05de\u05d5\u05d3 42 \u05d1\u05e1\u05e4\u05e8",
]
SIZE = 14
RIGHT = 540
TOP = 720
LEADING = 20


def is_rtl(ch):
    return 0x0590 <= ord(ch) <= 0x08FF


def word_ops(word, right, y, gid, width):
    """The text object of a word whose right edge is at right."""
    if any(is_rtl(c) for c in word):
        # logical order, advancing leftwards from the right edge (horizontal scaling -100)
        return "BT /F1 %d Tf -100 Tz %.2f %.2f Td <%s> Tj ET" % (
            SIZE, right, y, "".join("%04X" % gid[c] for c in word))
    x = right - sum(width[c] for c in word) * SIZE / 1000
    return "BT /F1 %d Tf 100 Tz %.2f %.2f Td <%s> Tj ET" % (SIZE, x, y, "".join("%04X" % gid[c] for c in word))


def main():
    chars = sorted(set("".join(LINES)) | {" "})
    opts = subset.Options()
    opts.retain_gids = False
    opts.notdef_outline = True
    opts.name_IDs = ["*"]
    font = TTFont(FONT)
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=[ord(c) for c in chars])
    sub.subset(font)
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    gid = {c: order.index(cmap[ord(c)]) for c in chars}
    upem = font["head"].unitsPerEm
    hmtx = font["hmtx"]
    width = {c: hmtx[cmap[ord(c)]][0] * 1000 // upem for c in chars}
    buf = io.BytesIO()
    font.save(buf)
    fontdata = buf.getvalue()

    content = []
    space = width[" "] * SIZE / 1000
    for n, line in enumerate(LINES):
        # the words are drawn from the left, the last word of the line first
        words = line.split(" ")
        right = RIGHT - sum(sum(width[c] for c in w) * SIZE / 1000 + space for w in words[:-1])
        y = TOP - n * LEADING
        for k in range(len(words) - 1, -1, -1):
            content.append(word_ops(words[k], right, y, gid, width))
            if k > 0:
                right += sum(width[c] for c in words[k - 1]) * SIZE / 1000 + space
    stream = "\n".join(content).encode()

    tounicode = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
                 "/CMapName /Adobe-Identity-UCS def /CMapType 2 def",
                 "1 begincodespacerange <0000> <FFFF> endcodespacerange",
                 "%d beginbfchar" % len(chars)]
    for c in chars:
        tounicode.append("<%04X> <%04X>" % (gid[c], ord(c)))
    tounicode += ["endbfchar", "endcmap CMapName currentdict /CMap defineresource pop end end"]
    tu = "\n".join(tounicode).encode()

    widths = " ".join("%d [%d]" % (gid[c], width[c]) for c in chars)
    ff = zlib.compress(fontdata)
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 8 0 R >>",
        ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAA+DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /W [%s] /CIDToGIDMap /Identity >>" % widths).encode(),
        b"<< /Type /FontDescriptor /FontName /AAAAAA+DejaVuSans /Flags 4 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 9 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(tu) + tu + b"\nendstream",
        b"<< /Length %d /Length1 %d /Filter /FlateDecode >>\nstream\n" % (len(ff), len(fontdata)) + ff + b"\nendstream",
    ]
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(out.tell())
        out.write(b"%d 0 obj\n" % i + o + b"\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1))
    for off in offsets:
        out.write(b"%010d 00000 n \n" % off)
    out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref))
    with open(OUT, "wb") as f:
        f.write(out.getvalue())
    with open(TXT, "w", encoding="utf-8") as f:
        f.write("\n".join(LINES) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
