# Builds epub-nav.pdf for the EPUB check: two pages of text, a nested outline in which two
# entries name the same page (Fit), a link on page 1 to page 2 (Fit: an anchor at the head of
# the page), and a picture on page 2 under a link back to page 1.
# Run with python3-pikepdf: python3 make_epub_nav.py
import sys
import zlib
import pikepdf

pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                            BaseFont=pikepdf.Name.Helvetica,
                                            Encoding=pikepdf.Name.WinAnsiEncoding))
w, h = 64, 48
pixels = bytes((x * 4 + y) % 256 for y in range(h) for x in range(w))
image = pikepdf.Stream(pdf, zlib.compress(pixels))
image.Type, image.Subtype = pikepdf.Name.XObject, pikepdf.Name.Image
image.Width, image.Height, image.BitsPerComponent = w, h, 8
image.ColorSpace, image.Filter = pikepdf.Name.DeviceGray, pikepdf.Name.FlateDecode

pages = []
for n, lines in enumerate([["Part one begins here.", "Read on in the second part of this short text."],
                           ["Part two holds a picture.", "The picture below leads back to the first page."]]):
    content = b"".join(b"BT /F1 12 Tf 72 %d Td (%s) Tj ET\n" % (720 - 20 * i, l.encode("cp1252"))
                       for i, l in enumerate(lines))
    if n == 1:
        content += b"q 160 0 0 120 72 520 cm /Im1 Do Q\n"
    page = pdf.add_blank_page(page_size=(612, 792))
    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font), XObject=pikepdf.Dictionary(Im1=image))
    page.obj.Contents = pdf.make_stream(content)
    pages.append(page)


def link(rect, target):
    return pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, Rect=rect,
                                                Border=[0, 0, 0], Dest=[target.obj, pikepdf.Name.Fit]))


pages[0].obj.Annots = pdf.make_indirect(pikepdf.Array([link([70, 696, 340, 712], pages[1])]))
pages[1].obj.Annots = pdf.make_indirect(pikepdf.Array([link([70, 518, 234, 642], pages[0])]))

with pdf.open_outline() as outline:
    one = pikepdf.OutlineItem("Part one", 0, "Fit")
    one.children.append(pikepdf.OutlineItem("Start of part one", 0, "Fit"))
    two = pikepdf.OutlineItem("Part two", 1, "Fit")
    two.children.append(pikepdf.OutlineItem("The picture", 1, "Fit"))
    outline.root.extend([one, two])
pdf.save(sys.argv[1] if len(sys.argv) > 1 else "epub-nav.pdf", static_id=True)
