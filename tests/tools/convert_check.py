#!/usr/bin/env python3
"""ipdtool convert against a kit folder of recording stand-ins for the office suite and
pdftohtml, on a 10-page fixture the script makes.

Usage: convert_check.py --tool IPDTOOL --tables TABLE.pdf

- every keyword reaches its converter: rtf, docx, txt through the writer import, pptx through
  the presentation import, html through pdftohtml; xlsx and csv hand the spreadsheet the
  document's tables as SYLK (the ruled table of the analysis ground-truth file arrives cell by
  cell); e-ocr and s-ocr recognise a text page into a PDF with the page's words (searchable
  with one image, editable with none); a damaged source gives 32 and no file;
- pdfa, render and images are made by the program: a PDF/A that qpdf --check passes, a 300-dpi
  PNG a page, as many image files as pdfimages -list has rows (pages without images: none,
  and success);
- an encrypted source reaches the office suite as a plain copy; one whose permissions forbid
  extraction is refused (32);
- pages 3-8 odd hand the converter a PDF of 3 pages;
- the stand-in exiting 1, or writing nothing, gives 32; no program gives 32 naming its package;
  a kit folder that is not there gives 27; SIGINT while the stand-in runs kills it and gives 31.
Exit 0 when every check holds, 1 otherwise (each failure on a line).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FAILURES = []

STANDIN = r"""#!/bin/sh
# Records its arguments; writes the output the office suite would, holding the source's page
# count (a SYLK source is copied as it is).
echo "$0 $*" >> "$RECORD"
echo $$ > "$RECORD.pid"
case "$STANDIN_MODE" in
  exit1) exit 1 ;;
  none) exit 0 ;;
  sleep) sleep 60 ;;
esac
ext= ; dir= ; src=
while [ $# -gt 0 ]; do
  case "$1" in
    --convert-to) ext=${2%%:*}; shift ;;
    --outdir) dir=$2; shift ;;
    -*) ;;
    *) src=$1 ;;
  esac
  shift
done
mkdir -p "$dir"
case "$src" in
  *.slk) cp "$src" "$dir/$(basename "$src" .slk).$ext" ;;
  *) pdfinfo "$src" | grep '^Pages:' > "$dir/$(basename "$src" .pdf).$ext" ;;
esac
"""

PDFTOHTML = r"""#!/bin/sh
echo "$0 $*" >> "$RECORD"
for last; do :; done
echo "<html></html>" > "$last.html"
"""


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL:", what)


def fixture(path):
    """10 pages of text, an image on page 2 (drawn twice) and on page 5."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    image = 3
    objects.append("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8 /Length 4 >>\nstream\n\x00\x80\xc0\xff\nendstream")
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for n in range(1, 11):
        draw = "q 50 0 0 50 100 100 cm /Im Do Q " * (2 if n == 2 else 1 if n == 5 else 0)
        content = "BT /F 24 Tf 72 700 Td (Page %d of the conversion check) Tj ET %s" % (n, draw)
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources "
                       "<< /Font << /F 4 0 R >> /XObject << /Im %d 0 R >> >> >>" % (len(objects), image))
        kids.append(len(objects))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count 10 >>" % " ".join("%d 0 R" % k for k in kids)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body.encode("latin-1") + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--tables", required=True, help="a PDF with the ruled table Mark/Depth/Tide/Wind")
    args = ap.parse_args()
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="convert_check")
    try:
        kit = os.path.join(work, "kit")
        os.mkdir(kit)
        for name, text in (("soffice", STANDIN), ("pdftohtml", PDFTOHTML)):
            with open(os.path.join(kit, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(kit, name), 0o755)
        src = os.path.join(work, "in.pdf")
        fixture(src)
        record = os.path.join(work, "record")
        env = dict(os.environ, RECORD=record, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1", TMPDIR=work)

        def convert(keyword, out, *more, mode="", kit_dir=kit, path=None, source=src):
            if os.path.exists(record):
                os.remove(record)
            e = dict(env, STANDIN_MODE=mode)
            if path is not None:
                e["PATH"] = path
            cmd = [tool, "convert", "--to", keyword] + (["--kit", kit_dir] if kit_dir else []) + list(more) + [source, out]
            r = subprocess.run(cmd, capture_output=True, text=True, timeout=300, env=e)
            calls = open(record).read() if os.path.exists(record) else ""
            return r, calls

        for keyword, program, marker in (("rtf", "soffice", "writer_pdf_import --convert-to rtf"),
                                         ("docx", "soffice", "writer_pdf_import --convert-to docx"),
                                         ("txt", "soffice", "writer_pdf_import --convert-to txt"),
                                         ("pptx", "soffice", "impress_pdf_import --convert-to pptx"),
                                         ("html", "pdftohtml", "-s -noframes")):
            out = os.path.join(work, "out." + keyword)
            r, calls = convert(keyword, out)
            check(r.returncode == 0 and program in calls and marker in calls and "-env:UserInstallation=file://" in calls
                  if program == "soffice" else r.returncode == 0 and marker in calls,
                  "%s: exit %d, calls %r %s" % (keyword, r.returncode, calls, r.stderr.strip()))
            check(r.stdout.startswith(out + "\t") and os.path.getsize(out) > 0 if os.path.exists(out) else False,
                  "%s: output line %r" % (keyword, r.stdout))
        for keyword, marker in (("xlsx", "--infilter=SYLK --convert-to xlsx"),
                                ("csv", "--infilter=SYLK --convert-to csv:Text - txt - csv (StarCalc):44,34,76")):
            out = os.path.join(work, "out." + keyword)
            r, calls = convert(keyword, out, source=os.path.abspath(args.tables))
            sylk = open(out, errors="replace").read() if os.path.exists(out) else ""
            check(r.returncode == 0 and marker in calls and sylk.startswith("ID;") and
                  all('K"%s"' % w in sylk for w in ("Mark", "Depth", "Wind", "North", "4.2", "Strong")),
                  "%s: exit %d %s, calls %r, SYLK %r" % (keyword, r.returncode, r.stderr.strip(), calls, sylk[:300]))
        # OCR of one text page: the words come back, searchable keeps the page image, editable has none.
        one = os.path.join(work, "one.pdf")
        subprocess.run(["qpdf", src, "--pages", src, "1", "--", one], check=True)
        for keyword, images in (("s-ocr", 1), ("e-ocr", 0)):
            out = os.path.join(work, "out-%s.pdf" % keyword)
            r = subprocess.run([tool, "convert", "--to", keyword, one, out], capture_output=True, text=True,
                               timeout=300, env=env)
            if r.returncode == 2 and "OCR engine not available" in r.stderr:
                print("note: %s: no OCR engine here" % keyword)
                continue
            q = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True) if r.returncode == 0 else None
            text = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True).stdout if q else ""
            rows = subprocess.run(["pdfimages", "-list", out], capture_output=True,
                                  text=True).stdout.splitlines()[2:] if q else []
            check(r.returncode == 0 and q.returncode == 0 and "conversion" in text and "check" in text
                  and len(rows) == images and r.stdout.startswith(out + "\t"),
                  "%s: exit %d %s, text %r, %d images" % (keyword, r.returncode, r.stderr.strip(), text[:80], len(rows)))
        bad = os.path.join(work, "bad.pdf")
        with open(bad, "wb") as f:
            f.write(b"%PDF-1.4 not a document")
        r = subprocess.run([tool, "convert", "--to", "s-ocr", bad, os.path.join(work, "bad-ocr.pdf")],
                           capture_output=True, text=True, timeout=300, env=env)
        check(r.returncode == 2 and r.stderr.startswith("32 ") and not os.path.exists(os.path.join(work, "bad-ocr.pdf")),
              "s-ocr of a damaged file: exit %d %s" % (r.returncode, r.stderr.strip()))
        # Our own converters.
        pdfa = os.path.join(work, "out-a.pdf")
        r, _ = convert("pdfa", pdfa)
        q = subprocess.run(["qpdf", "--check", pdfa], capture_output=True, text=True)
        check(r.returncode == 0 and q.returncode == 0, "pdfa: exit %d %s; qpdf %d" % (r.returncode, r.stderr, q.returncode))
        for keyword in ("render", "images"):
            folder = os.path.join(work, keyword)
            os.mkdir(folder)
            r, _ = convert(keyword, folder, "--pages", "1-5")
            files = sorted(os.listdir(folder))
            if keyword == "render":
                sizes = {subprocess.run(["identify", "-format", "%w %h", os.path.join(folder, f)],
                                        capture_output=True, text=True).stdout for f in files}
                check(r.returncode == 0 and len(files) == 5 and sizes == {"2550 3300"},
                      "render: exit %d, %d files %s %s" % (r.returncode, len(files), sizes, r.stderr.strip()))
            else:
                rows = subprocess.run(["pdfimages", "-f", "1", "-l", "5", "-list", src], capture_output=True,
                                      text=True).stdout.splitlines()[2:]
                check(r.returncode == 0 and len(files) == len(rows) == 3,
                      "images: exit %d, %d files, pdfimages %d %s" % (r.returncode, len(files), len(rows), r.stderr))
            check(len(r.stdout.splitlines()) == len(files), "%s: one line a file: %r" % (keyword, r.stdout))
        folder = os.path.join(work, "no-images")
        os.mkdir(folder)
        r, _ = convert("images", folder, "--pages", "6-10")
        check(r.returncode == 0 and not os.listdir(folder) and not r.stdout,
              "images of pages without any: exit %d %r %s" % (r.returncode, os.listdir(folder), r.stderr.strip()))
        # An encrypted source: the office suite gets a plain copy; copying forbidden: refused.
        for extract, expect in (("y", ["Pages:", "10"]), ("n", None)):
            locked = os.path.join(work, "locked-%s.pdf" % extract)
            subprocess.run(["qpdf", "--encrypt", "user", "owner", "256", "--extract=" + extract, "--", src, locked],
                           check=True)
            out = os.path.join(work, "locked-%s.docx" % extract)
            e = dict(env, STANDIN_MODE="")
            r = subprocess.run([tool, "convert", "--to", "docx", "--kit", kit, "--password", "user", locked, out],
                               capture_output=True, text=True, timeout=300, env=e)
            got = open(out).read().split() if os.path.exists(out) else []
            if expect:
                check(r.returncode == 0 and got == expect, "encrypted: exit %d %r %s" % (r.returncode, got, r.stderr))
            else:
                check(r.returncode == 2 and r.stderr.startswith("32 ") and "not permitted" in r.stderr and not got,
                      "encrypted, no extraction: exit %d %s" % (r.returncode, r.stderr.strip()))
        # Pages 3-8, odd: a PDF of 3 pages handed over.
        out = os.path.join(work, "odd.docx")
        r, calls = convert("docx", out, "--pages", "3-8", "--parity", "odd")
        check(r.returncode == 0 and open(out).read().split() == ["Pages:", "3"],
              "pages 3-8 odd: exit %d %r %s" % (r.returncode, open(out).read() if os.path.exists(out) else "",
                                                 r.stderr))
        # Failures of the kit.
        for mode in ("exit1", "none"):
            r, calls = convert("docx", os.path.join(work, "f-%s.docx" % mode), mode=mode)
            check(r.returncode == 2 and r.stderr.startswith("32 ") and calls, "stand-in %s: exit %d %s" %
                  (mode, r.returncode, r.stderr.strip()))
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        r, _ = convert("docx", os.path.join(work, "none.docx"), kit_dir=empty, path=empty)
        check(r.returncode == 2 and r.stderr.startswith("32 ") and "libreoffice-writer-nogui" in r.stderr,
              "no program: exit %d %s" % (r.returncode, r.stderr.strip()))
        r, _ = convert("docx", os.path.join(work, "nokit.docx"), kit_dir=os.path.join(work, "missing"))
        check(r.returncode == 2 and r.stderr.startswith("27 "), "no kit folder: exit %d %s" % (r.returncode, r.stderr))
        # Cancel while the stand-in runs: it is killed, 31.
        for f in (record, record + ".pid"):
            if os.path.exists(f):
                os.remove(f)
        p = subprocess.Popen([tool, "convert", "--to", "docx", "--kit", kit, src, os.path.join(work, "c.docx")],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=dict(env, STANDIN_MODE="sleep"))
        for _ in range(200):
            if os.path.exists(record + ".pid") and open(record + ".pid").read().strip():
                break
            time.sleep(0.05)
        standin = int(open(record + ".pid").read().strip() or 0)
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=60)
        alive = os.path.exists("/proc/%d" % standin) and "zombie" not in open("/proc/%d/status" % standin).read()
        check(p.returncode == 2 and err.startswith("31 ") and not alive,
              "cancel: exit %d %s, stand-in alive %s" % (p.returncode, err.strip(), alive))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
