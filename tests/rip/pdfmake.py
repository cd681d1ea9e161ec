"""Small one-page PDF files for the renderer's checks: a page of the given size and rotation
whose content stream is the text given, with a correct cross-reference table. Resources and
further objects (numbered from 5 on, streams made with stream()) may be given."""


def stream(entries, data):
    """The body of a stream object: dictionary entries (text) and its data."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    return b"<< %s /Length %d >>\nstream\n" % (entries.encode("latin-1"), len(data)) + data + b"\nendstream"


def make_pdf(content, width=200, height=200, rotate=0, extra_page_keys="", resources="", objects=()):
    content_bytes = content.encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Rotate %d /Contents 4 0 R "
         "/Resources << %s >> %s>>" % (width, height, rotate, resources, extra_page_keys)).encode("latin-1"),
        b"<< /Length %d >>\nstream\n" % len(content_bytes) + content_bytes + b"\nendstream",
    ] + [o.encode("latin-1") if isinstance(o, str) else o for o in objects]
    return assemble(objects)


def assemble(objects):
    """A PDF of the object bodies given, numbered from 1 (1 the catalogue), with its table."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def write_pdf(path, content, **kw):
    with open(path, "wb") as f:
        f.write(make_pdf(content, **kw))
    return path
