# Builds threads.pdf: two pages of two text columns and two article threads, one down the left
# columns ("Zebra story": zebra words) and one down the right columns ("apple story": apple
# words), each bead a column of a page. Run with python3-pikepdf: python3 make_threads.py
import pikepdf

pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                            BaseFont=pikepdf.Name.Helvetica))


def column(word, first, x):
    lines = []
    n = first
    for row in range(10):
        words = " ".join("%s%03d" % (word, n + k) for k in range(4))
        n += 4
        lines.append("BT /F1 10 Tf %d %d Td (%s) Tj ET" % (x, 700 - row * 14, words))
    return "\n".join(lines), n


pages = []
counters = {"zebra": 1, "apple": 1}
for p in range(2):
    left, counters["zebra"] = column("zebra", counters["zebra"], 72)
    right, counters["apple"] = column("apple", counters["apple"], 330)
    content = pdf.make_stream((left + "\n" + right + "\n").encode())
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792], Contents=content,
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
    pdf.pages.append(pikepdf.Page(page))
    pages.append(pdf.pages[-1].obj)

threads = []
for title, x0, x1 in (("Zebra story", 60, 300), ("apple story", 320, 560)):
    thread = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Thread,
                                                  I=pikepdf.Dictionary(Title=pikepdf.String(title))))
    beads = [pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Bead, T=thread, P=page,
                                                  R=[x0, 550, x1, 720])) for page in pages]
    for i, bead in enumerate(beads):
        bead.N = beads[(i + 1) % len(beads)]
        bead.V = beads[i - 1]
    for page, bead in zip(pages, beads):
        page.B = pikepdf.Array([bead]) if "/B" not in page else pikepdf.Array(list(page.B) + [bead])
    thread.F = beads[0]
    threads.append(thread)
pdf.Root.Threads = pikepdf.Array(threads)
pdf.save("threads.pdf")
