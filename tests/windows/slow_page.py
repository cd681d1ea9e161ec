#!/usr/bin/env python3
"""Writes a one-page PDF whose page is slow to draw but small on disk: one large grey image
(6000 x 6000, Flate) drawn COUNT times over a Letter page (default 20).
Usage: slow_page.py OUT [COUNT]"""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402

out_path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
side = 6000
row = bytes((i * 7) & 0xFF for i in range(side))
image = zlib.compress(row * side, 1)
content = "".join("q 500 0 0 700 %d %d cm /Im0 Do Q\n" % (i % 5 * 10, i % 7 * 10) for i in range(count))
image_object = pdfmake.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                              "/BitsPerComponent 8 /Filter /FlateDecode" % (side, side), image)
pdfmake.write_pdf(out_path, content, width=612, height=792, resources="/XObject << /Im0 5 0 R >>",
                  objects=[image_object])
