#!/usr/bin/env python3
"""Writes the note icons and the standard stamps as one-page PDF files into resources/.

Icons (resources/icons/NAME.pdf and NAMEDown.pdf): the seven note icons, drawn in the
colour RGB 1 1 0 (the engine replaces it by the note's colour) with a dark outline; the
page is the icon's size. Stamps (resources/stamps-EN/NAME.pdf): the 23 standard stamp
names as a framed word in Helvetica-Bold. Run from anywhere; the files are committed.
"""
import os
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ICONS = {  # name: (width, height)
    "Note": (18, 20), "Comment": (19, 20), "Help": (21, 23), "Insert": (12, 13),
    "Key": (25, 13), "NewParagraph": (21, 24), "Paragraph": (21, 24),
}

STAMPS = ["Approved", "AsIs", "Confidential", "Departmental", "Draft", "Experimental", "Expired", "Final",
          "ForComment", "ForPublicRelease", "NotApproved", "NotForPublicRelease", "Sold", "TopSecret",
          "SignHere", "Witness", "InitialHere", "Completed", "Void", "PreliminaryResults",
          "InformationOnly", "Accepted", "Rejected"]

# Helvetica-Bold advance widths (1/1000 em) of the characters used in the stamp words.
BOLD = {" ": 278, "A": 722, "B": 722, "C": 722, "D": 722, "E": 667, "F": 611, "G": 778, "H": 722, "I": 278,
        "J": 556, "K": 722, "L": 611, "M": 833, "N": 722, "O": 778, "P": 667, "Q": 778, "R": 722, "S": 667,
        "T": 611, "U": 722, "V": 667, "W": 944, "X": 667, "Y": 667, "Z": 611}


def pdf(width, height, content, font=False):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"]
    res = "<< /Font << /F1 5 0 R >> >>" if font else "<< >>"
    objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Resources %s /Contents 4 0 R >>"
                % (width, height, res))
    data = zlib.compress(content.encode("latin-1"))
    objs.append(None)
    if font:
        objs.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        if o is None:
            out += b"%d 0 obj\n<< /Length %d /Filter /FlateDecode >>\nstream\n" % (i, len(data))
            out += data + b"\nendstream\nendobj\n"
        else:
            out += ("%d 0 obj\n%s\nendobj\n" % (i, o)).encode("latin-1")
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


def icon(name, w, h, down):
    # A yellow body with a dark outline; the down state is a shade darker in its outline and
    # moved by half a point, as if pressed.
    off = 0.5 if down else 0.0
    c = ["q 0.6 w 0.2 0.2 0.2 RG 1 1 0 rg"]
    if name in ("Note", "Comment"):
        c.append("%g %g %g %g re B" % (0.5 + off, 2.5 - off, w - 1 - off, h - 3))
        if name == "Comment":
            c.append("%g %g m %g %g l %g %g l h B" % (4 + off, 2.5 - off, 3 + off, 0.3 - off, 8 + off, 2.5 - off))
        c.append("0 0 0 RG 0.8 w")
        for y in range(6, h - 3, 4):
            c.append("%g %g m %g %g l S" % (3 + off, y - off, w - 3 - off, y - off))
    elif name == "Help":
        c.append("%g %g %g %g re B" % (0.5 + off, 0.5 - off, w - 1 - off, h - 1))
        c.append("0 0 0 rg BT /F1 18 Tf %g %g Td (?) Tj ET" % (5 + off, 4 - off))
    elif name == "Insert":
        c.append("%g %g m %g %g l %g %g l h B" % (0.5 + off, 0.5 - off, w / 2.0 + off, h - 0.5 - off,
                                                   w - 0.5 + off, 0.5 - off))
    elif name == "Key":
        c.append("%g %g %g %g re B" % (0.5 + off, 3.5 - off, 9 - off, 6))
        c.append("%g %g %g %g re B" % (9 + off, 5.5 - off, w - 9.5, 2))
        c.append("%g %g %g %g re B" % (w - 5 + off, 2.5 - off, 2, 3))
    else:  # NewParagraph, Paragraph
        c.append("%g %g %g %g re B" % (0.5 + off, 0.5 - off, w - 1 - off, h - 1))
        c.append("0 0 0 rg BT /F1 16 Tf %g %g Td (%s) Tj ET" % (4 + off, 6 - off, "\\266"))
    c.append("Q")
    font = name in ("Help", "NewParagraph", "Paragraph")
    return pdf(w, h, "\n".join(c) + "\n", font)


def words(name):
    out = ""
    for i, ch in enumerate(name):
        if i and ch.isupper() and not name[i - 1].isupper():
            out += " "
        out += ch
    return out.upper()


def stamp(name):
    text = words(name)
    size = 20
    tw = sum(BOLD.get(ch, 722) for ch in text) * size / 1000.0
    w, h = tw + 24, 36
    red = name in ("Confidential", "Draft", "Expired", "NotApproved", "NotForPublicRelease", "TopSecret",
                   "Void", "Rejected")
    colour = "0.75 0.1 0.1" if red else "0.1 0.45 0.15"
    c = ["q 2 w %s RG %s rg" % (colour, colour),
         "4 1 m %g 1 l %g 1 %g 4 %g 4 c %g %g l %g %g %g %g %g %g c 4 %g l 1 %g 1 %g 1 %g c 1 4 l 1 1 4 1 4 1 c h S"
         % (w - 4, w - 1, w - 1, w - 1, w - 1, h - 4, w - 1, h - 1, w - 1, h - 1, w - 4, h - 1, h - 1, h - 1,
            h - 1, h - 4),
         "BT /F1 %d Tf %g 11 Td (%s) Tj ET" % (size, 12, text), "Q"]
    return pdf(w, h, "\n".join(c) + "\n", True)


def main():
    icons = os.path.join(ROOT, "resources", "icons")
    stamps = os.path.join(ROOT, "resources", "stamps-EN")
    os.makedirs(icons, exist_ok=True)
    os.makedirs(stamps, exist_ok=True)
    for name, (w, h) in ICONS.items():
        for down in (False, True):
            with open(os.path.join(icons, name + ("Down" if down else "") + ".pdf"), "wb") as f:
                f.write(icon(name, w, h, down))
    for name in STAMPS:
        with open(os.path.join(stamps, name + ".pdf"), "wb") as f:
            f.write(stamp(name))


if __name__ == "__main__":
    main()
