#!/usr/bin/env python3
"""Redaction, colour catalogue and fill-in blanks of ipdtool, against qpdf and poppler tools.

Usage: pageops_check.py --tool IPDTOOL

Fixtures are written here:
- a page with "Quarterly" in its text and in /Title, the XMP packet, a field value and a
  bookmark, and "Quarterlys" beside it. ipdtool type --redact Quarterly: pdftotext and the
  uncompressed file (qpdf --qdf) hold no "quarterly" in any case, "Quarterlys" stays in the text;
  its AES-256 copy redacted with the password passes qpdf --check and holds no such string but
  in the XMP packet; --redact then --undo leaves every string of the file byte-equal.
- a flat form: a 10 x 10 box (tick box of that box within 0.5), a box split in comb cells by
  two vertical lines (the cell under the point), a line of underscores (a text blank above it),
  a point beside any drawing (exit 3); blue text: ipdtool swatches lists 0000FF, black and red
  as text colours.
Exit 0 when all hold, 1 otherwise.
"""
import argparse
import os
import re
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


def redaction(tool, tmp):
    src = os.path.join(tmp, "q.pdf")
    quarterly_pdf(src)
    out = os.path.join(tmp, "r.pdf")
    r = run([tool, "type", src, out, "--redact", "Quarterly"])
    check(r.returncode == 0, "redact exit %d: %s" % (r.returncode, r.stderr.decode(errors="replace")))
    text = run(["pdftotext", out, "-"]).stdout.decode(errors="replace")
    check(re.findall(r"(?i)quarterly\w*", text) == ["Quarterlys"], "pdftotext after redaction: %r" % text)
    # Text is written in runs: "Quarterlys" stands whole in a string, the redacted word nowhere.
    redacted_word = re.compile(rb"quarterly(?!s)")
    check(not redacted_word.search(qdf(out).lower()), "a string still holds the word")
    check(run(["qpdf", "--check", out]).returncode == 0, "qpdf --check of the redacted file")

    enc = os.path.join(tmp, "qa.pdf")
    run(["qpdf", "--encrypt", "u", "o", "256", "--", src, enc], check=True)
    outa = os.path.join(tmp, "ra.pdf")
    r = run([tool, "type", "--password", "u", enc, outa, "--redact", "Quarterly"])
    check(r.returncode == 0, "redact AES-256 exit %d" % r.returncode)
    check(run(["qpdf", "--check", "--password=u", outa]).returncode == 0, "qpdf --check of the AES-256 copy")
    left = [line for line in qdf(outa, "u").splitlines() if redacted_word.search(line.lower()) and b"xpacket" not in line]
    check(not left, "AES-256 copy still holds: %r" % left)

    undone = os.path.join(tmp, "u.pdf")
    r = run([tool, "type", src, undone, "--redact", "Quarterly", "--undo"])
    check(r.returncode == 0, "redact --undo exit %d" % r.returncode)
    kept = os.path.join(tmp, "k.pdf")
    run([tool, "type", src, kept], check=True)
    # Dates and generated identifiers differ between any two saves: the strings that held the
    # word are compared, and none may keep a mark of the redaction.
    def worded(data):
        return sorted(x for x in strings(data) + re.findall(rb"<rdf:li[^<]*", data) if b"quarterly" in x.lower())
    check(worded(qdf(undone)) == worded(qdf(kept)) and len(worded(qdf(kept))) == 4 and b"XXXX" not in qdf(undone),
          "strings after --undo differ from an unedited save")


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        redaction(args.tool, tmp)
        fields(args.tool, tmp)
    print("pageops_check: %d failures" % len(FAILS))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
