# Builds picture-link.pdf: one page with a Latin-1 sentence (i acute among other accents) and a
# grey picture under a web link, for the HTML export check (numeric references, no anchor inside
# an anchor). Run with python3-pikepdf: python3 make_picture_link.py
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
text = "Víte, že píše rychle? Ano, píše. Národní knihovna je blízko."
line = text.encode("cp1252", errors="replace")
content = (b"BT /F1 12 Tf 72 720 Td (" + line + b") Tj ET\n"
           b"BT /F1 12 Tf 72 700 Td (The picture below links to the project site.) Tj ET\n"
           b"q 160 0 0 120 72 520 cm /Im1 Do Q\n")
page = pdf.add_blank_page(page_size=(612, 792))
page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font), XObject=pikepdf.Dictionary(Im1=image))
page.obj.Contents = pdf.make_stream(content)
link = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, Rect=[70, 518, 234, 642],
                          Border=[0, 0, 0],
                          A=pikepdf.Dictionary(S=pikepdf.Name.URI, URI=pikepdf.String("https://example.org/a?b=1&c=2")))
page.obj.Annots = pdf.make_indirect(pikepdf.Array([pdf.make_indirect(link)]))
pdf.save(sys.argv[1] if len(sys.argv) > 1 else "picture-link.pdf", static_id=True)
