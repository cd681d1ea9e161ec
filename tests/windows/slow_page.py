#!/usr/bin/env python3
"""Writes a one-page PDF whose page is slow to draw but small on disk: one large grey image
(6000 x 6000, Flate) drawn COUNT times over the page (default 20).
Usage: slow_page.py OUT [COUNT]"""
import sys
import zlib

out_path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
side = 6000
row = bytes((i * 7) & 0xFF for i in range(side))
image = zlib.compress(row * side, 1)
content = b"".join(b"q 500 0 0 700 %d %d cm /Im0 Do Q\n" % (i % 5 * 10, i % 7 * 10) for i in range(count))
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >>"
    b" /Contents 4 0 R >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8"
    b" /Filter /FlateDecode /Length %d >>\nstream\n" % (side, side, len(image)) + image + b"\nendstream",
]
pdf = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    pdf += b"%010d 00000 n \n" % offset
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
with open(out_path, "wb") as f:
    f.write(pdf)
