#!/usr/bin/env python3
"""ipdtool headers on a texlive-base manual, judged by poppler's tools.

Usage: headers_manual_check.py --tool IPDTOOL [--manual PDF]

The manual (12 pages cut from its first 12 with qpdf) gets a centred two-line header in
Liberation Serif 11 pt blue and a footer "Page [PAGENUM]" filled "%d of %d"; then a run adds
"ABC[BATES]" (6 digits) on odd pages only. Checks:
- pdftotext: both header lines and "Page i of 12" on every page, ABC00000k on odd pages only
  (numbered 1-6), nothing of it on even pages;
- pdffonts: Liberation Serif embedded as a subset only;
- pdftoppm: blue pixels in the header band, and outside the header and footer bands each page
  within 0.5% of the input's pixels;
- a header added again in the same place keeps the first one (both shown);
- Bates over three files of 2, 3 and 1 pages numbers 1-6 in order;
- Greek, Cyrillic and CJK header text (with an installed CJK TrueType font) reads as typed.
Exit 0 when all hold, 77 when a tool or the manual is missing, 1 otherwise.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")
MANUAL = "/usr/share/doc/texlive-doc/generic/enctex/encdoc.pdf"
failures = []


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, timeout=240)
    err = p.stderr.decode("utf-8", "replace")
    if any(s in err for s in SANITIZER):
        failures.append("sanitizer report from %s:\n%s" % (" ".join(cmd[:3]), err[-3000:]))
    return p


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def page_text(pdf, page):
    return run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"]).stdout.decode("utf-8", "replace")


def pages(pdf):
    for line in run(["pdfinfo", pdf]).stdout.decode().splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def headers(tool, files, *opts):
    p = run([tool, "headers"] + list(files) + list(opts))
    check(p.returncode == 0, "headers %s: exit %d: %s" % (opts[:2], p.returncode, p.stderr.decode()[-400:]))


def read_ppm(path):
    """(width, height, bytes) of a binary PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def render(pdf, page, out):
    run(["pdftoppm", "-r", "36", "-f", str(page), "-l", str(page), "-singlefile", pdf, out])
    return read_ppm(out + ".ppm")


def compare_renders(before_pdf, after_pdf, tmp, count):
    """Blue header pixels on every page; elsewhere within 0.5% of the input's pixels."""
    band = 110  # points of the header and footer bands at 36 dpi: a pixel a point
    for page in range(1, count + 1):
        w, h, a = render(before_pdf, page, os.path.join(tmp, "a"))
        w2, h2, b = render(after_pdf, page, os.path.join(tmp, "b"))
        if not check((w, h) == (w2, h2), "page %d renders at another size" % page):
            continue
        blue = differ = total = 0
        for y in range(h):
            inside = y < band or y >= h - band
            for x in range(w):
                i = 3 * (y * w + x)
                if inside:
                    r, g, bl = b[i], b[i + 1], b[i + 2]
                    if y < band and bl > 150 and bl - max(r, g) > 60:
                        blue += 1
                    continue
                total += 1
                if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 40:
                    differ += 1
        check(blue >= 10, "page %d: no blue header pixels" % page)
        check(differ <= 0.005 * total, "page %d: %d of %d pixels outside the bands differ" % (page, differ, total))


def cjk_font():
    """An installed CJK TrueType family (the header font is cut down to a subset)."""
    p = subprocess.run(["fc-list", ":lang=zh", "family", "file"], capture_output=True, text=True)
    for line in sorted(p.stdout.splitlines()):
        path, _, family = line.partition(": ")
        if path.endswith((".ttf", ".ttc")) and "/opentype/" not in path and family:
            return family.split(",")[0].strip()
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--manual", default=MANUAL)
    a = ap.parse_args()
    need = ["qpdf", "pdftotext", "pdffonts", "pdftoppm", "pdfinfo", "fc-list"]
    if not os.path.exists(a.manual) or any(shutil.which(t) is None for t in need):
        print("headers_manual_check: manual or poppler/qpdf tools missing", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        manual = os.path.join(tmp, "manual.pdf")
        run(["qpdf", a.manual, "--pages", a.manual, "1-12", "--", manual])
        if pages(manual) != 12:
            print("headers_manual_check: %s has fewer than 12 pages" % a.manual, file=sys.stderr)
            return 77
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        stamped = os.path.join(out, "manual.pdf")
        style = ["--font", "Liberation Serif", "--size", "11", "--fill", "#0000FF"]
        headers(a.tool, [manual], "--header", "Encoding manual", "--header", "Second header line",
                "--footer", "Page [PAGENUM]", "--format", "%d of 12", "--out", out, *style)
        bates = os.path.join(tmp, "bates.pdf")
        headers(a.tool, [stamped], "--header", "ABC[BATES]", "--bates-digits", "6", "--parity", "odd",
                "--align", "right", "--font", "Liberation Serif", "--out", bates)
        check(pages(bates) == 12, "the stamped manual has %d pages" % pages(bates))
        for page in range(1, 13):
            text = " ".join(page_text(bates, page).split())
            for want in ("Encoding manual", "Second header line", "Page %d of 12" % page):
                check(want in text, "page %d: %r missing" % (page, want))
            number = "ABC%06d" % ((page + 1) // 2)
            if page % 2:
                check(number in text, "page %d: %s missing" % (page, number))
            else:
                check("ABC0" not in text, "page %d: a Bates number on an even page" % page)
        fonts = run(["pdffonts", bates]).stdout.decode()
        liberation = [l for l in fonts.splitlines() if "LiberationSerif" in l]
        check(liberation and all("+" in l.split()[0] and " yes yes " in l for l in liberation),
              "Liberation Serif is not embedded as a subset only:\n" + fonts)
        compare_renders(manual, stamped, tmp, 12)

        # A header added again in the same place: the first one stays beside it.
        again = os.path.join(tmp, "again.pdf")
        headers(a.tool, [bates], "--header", "Added again", "--out", again, *style)
        for page in (1, 2, 12):
            # The two headers overlap: their words may interleave.
            text = " ".join(page_text(again, page).split())
            check(all(w in text for w in ("Encoding", "manual", "Second header line", "Added again",
                                          "Page %d of 12" % page)),
                  "page %d: the earlier header is not kept: %r" % (page, text[:120]))

        # Bates over three files runs on.
        parts, folder = [], os.path.join(tmp, "batch")
        os.mkdir(folder)
        for k, (first, last) in enumerate(((1, 2), (3, 5), (6, 6))):
            part = os.path.join(tmp, "part%d.pdf" % k)
            run(["qpdf", manual, "--pages", manual, "%d-%d" % (first, last), "--", part])
            parts.append(part)
        headers(a.tool, parts, "--header", "ABC[BATES]", "--bates-digits", "6", "--out", folder)
        seen = []
        for k, part in enumerate(parts):
            done = os.path.join(folder, os.path.basename(part))
            for page in range(1, pages(done) + 1):
                seen += [w for w in page_text(done, page).split() if w.startswith("ABC0")]
        check(seen == ["ABC%06d" % n for n in range(1, 7)], "Bates over the batch: %s" % seen)

        # Non-Latin text as typed.
        family = cjk_font()
        if check(family is not None, "no CJK TrueType font installed (fc-list :lang=zh)"):
            words = ["Ελληνικά", "Русский", "中文"]
            typed = os.path.join(tmp, "typed.pdf")
            headers(a.tool, [parts[0]], "--header", " ".join(words), "--font", family, "--out", typed)
            text = page_text(typed, 1)
            for word in words:
                check(word in text, "%r missing from the header (font %s): %r" % (word, family, text[:200]))
    for f in failures:
        print("FAIL:", f)
    print("headers_manual_check: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
