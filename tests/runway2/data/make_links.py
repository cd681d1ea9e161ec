# Builds links.pdf: link annotations of every kind the Runway reads, on 7 pages.
objs = {}
pages = list(range(10, 17))
objs[1] = "<< /Type /Catalog /Pages 2 0 R >>"
objs[2] = "<< /Type /Pages /Kids [%s] /Count 7 >>" % " ".join("%d 0 R" % p for p in pages)
annots = {0: [20, 21, 22, 23, 24, 25, 26], 1: [27, 28], 4: [29]}
for i, p in enumerate(pages):
    a = " /Annots [%s]" % " ".join("%d 0 R" % x for x in annots[i]) if i in annots else ""
    objs[p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]%s >>" % a
L = "/Type /Annot /Subtype /Link /Border [0 0 0]"
objs[20] = "<< %s /Rect [72 700 200 720] /A << /S /URI /URI (example.org/a) >> >>" % L
objs[21] = "<< %s /Rect [72 650 200 670] /A << /S /URI /URI (mailto:x@example.org) >> >>" % L
objs[22] = "<< %s /Rect [72 600 200 620] /A << /S /URI /URI (ftp://example.org/f) >> >>" % L
objs[23] = "<< %s /Rect [200 550 72 570] /Dest [12 0 R /XYZ 10 700 0] /T (to three) >>" % L
objs[24] = "<< %s /Rect [72 500 200 520] /Dest [30 0 R /Fit] >>" % L
# A page dictionary outside the page tree: the destination resolves to no page of the file.
objs[30] = "<< /Type /Page /MediaBox [0 0 10 10] >>"
objs[25] = "<< %s /Rect [72 450 200 470] /A << /S /Launch >> >>" % L
objs[26] = "<< %s /Rect [72 400 200 420] /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >>" % L
objs[27] = "<< %s /F 2 /Rect [72 700 200 720] /A << /S /URI /URI (http://hidden.example.org) >> >>" % L
objs[28] = "<< /Type /Annot /Subtype /Highlight /Rect [72 600 200 620] /QuadPoints [72 620 200 620 72 600 200 600] >>"
objs[29] = "<< %s /Rect [100 100 300 300] /A << /S /Kestu#20Image#20Box /End 3 /Flags 5 >> >>" % L
out = "%PDF-1.7\n"
for n in sorted(objs):
    out += "%d 0 obj\n%s\nendobj\n" % (n, objs[n])
out += "trailer\n<< /Root 1 0 R /Size 31 >>\n%%EOF\n"
open("raw.pdf", "w").write(out)
# Then: qpdf --object-streams=disable raw.pdf links.pdf (writes the cross-reference table).
