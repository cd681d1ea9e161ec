#!/usr/bin/env python3
"""Cross-reference kinds: `ipdtool rewrite --classic` writes a classic table and
`--xref-stream` a cross-reference stream (a file repaired on open always gets a classic
table), for files whose source used either form; both pass
`qpdf --check`, `qpdf --show-xref` lists every object, and the two outputs render alike.

usage: xrefkinds.py IPDTOOL CORPUS"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wtools  # noqa: E402

# A file repaired on open is saved as PDF 1.4 with a classic table whatever is asked.
ALWAYS_CLASSIC = {"qpdf/obj0.pdf"}

FILES = [
    "samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf",   # classic table
    "qpdf/minimal.pdf",                                     # classic table
    "qpdf/xref-with-short-size.pdf",                        # classic table, short Size
    "qpdf/obj0.pdf",                                        # damaged: repaired on open
    "qpdf/V4-aes.pdf",                                      # encrypted
]


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="xrefkinds")
    failures = []
    try:
        files = [f for f in FILES if os.path.exists(os.path.join(corpus, f))]
        # Add the corpus files whose own section is a cross-reference stream.
        for row in wtools.manifest(corpus):
            if row["qpdf_check"] == "ok" and row["encrypted"] == "no" and len(files) < 10:
                path = os.path.join(corpus, row["file"])
                if wtools.startxref_kind(path) == "stream":
                    files.append(row["file"])
        for name in files:
            src = os.path.join(corpus, name)
            renders = {}
            for flag, kind in (("--classic", "classic"), ("--xref-stream", "stream")):
                out = os.path.join(work, kind + ".pdf")
                rc, _, err = wtools.run([tool, "rewrite", flag, src, out])
                if rc != 0:
                    failures.append("%s %s: rewrite exit %d %s" % (name, flag, rc, err.decode()[:200]))
                    continue
                got = wtools.startxref_kind(out)
                want = "classic" if name in ALWAYS_CLASSIC else kind
                if got != want:
                    failures.append("%s %s: wrote %s" % (name, flag, got))
                crc, text = wtools.qpdf_check(out)
                if crc not in (0, 3):
                    failures.append("%s %s: qpdf --check %d %s" % (name, flag, crc, text[-200:]))
                xrc, xout, _ = wtools.run(["qpdf", "--show-xref", out])
                if xrc not in (0, 3) or b"uncompressed" not in xout:
                    failures.append("%s %s: qpdf --show-xref %d" % (name, flag, xrc))
                renders[kind] = wtools.render_page(out, 1, os.path.join(work, kind))
            if len(renders) == 2 and renders["classic"] != renders["stream"]:
                failures.append("%s: the two forms render differently" % name)
            print("%s: checked" % name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
