#!/usr/bin/env python3
"""Text recognition and scanning through ipdtool ocr and ipdtool scan, with qpdf, pdftotext,
pdfimages, pdftoppm and the tesseract program as the references.

Usage: ocr_check.py --tool IPDTOOL [--sane-config DIR] [--only ocr|scan]

OCR (a fixture of three groff pages made into scans with pdftoppm -r 300 and img2pdf, plus a
text page):
  - --pages 1-3 (searchable and editable): qpdf --check clean, pdftotext recall of the known
    words >= 0.9 and no more than 0.02 below the tesseract program's recall on the same
    images; searchable pages hold one image each, editable pages none; page 4 unchanged;
  - without --yes the text page is skipped (exit 3) and stays as it was;
  - --cancel-after 1: exit 2 with "31 ...", page 1 recognised, pages 2 and 3 as they were;
  - a language without its data: exit 2 with "32 ..." naming tesseract-ocr-deu;
  - a 3-page TIFF --images --after 1 into a 2-page document: 5 pages, in order.
Scanning (the scanner library's test backend, configured by --sane-config):
  - test:0 --source adf --no-text --after 1 adds the feeder's 10 pages after page 1, each one
    image of the scan's size; flatbed --passes 2 adds 2; an unknown device: exit 2, "32 ...";
  - the "Solid black" picture at depth 1 and 8 renders black.
Prints one line per check; exit 1 when one failed, 77 when a needed program is missing.

The program's dialogs (tests/windows/gui_ocr.sh) use the same fixture and checks:
  --fixture DIR                 makes the fixture in DIR (fixture.pdf, text.pdf, the page scans);
  --saved-ocr DIR SAVED         page 1 of DIR's fixture recognised as a searchable image and saved:
                                qpdf clean, recall as above, one image, pages 2-4 unchanged;
  --saved-scan BASE SAVED       one flatbed page of the test backend added after BASE's pages:
                                qpdf clean, one image of the scan's size, BASE's pages first.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 600
PAGES = [
    "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.",
    "Amazing wizards brought seventeen hexagonal lanterns across the river yesterday.",
    "Careful engineers measure twice and cut once before building bridges.",
]
TEXT_PAGE = "This printed page already holds its own text."
failures = []


def run(cmd, env=None, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, env=env, **kw)


# A scan through the scanner library's test device takes well under a second; on a loaded
# machine a scan was seen to stop for good inside that library. Such a scan is given a minute,
# said so, and tried once more; a second stop fails the check.
SCAN_TIMEOUT = 60


def run_scan(cmd, env):
    for attempt in (1, 2):
        try:
            return subprocess.run(cmd, capture_output=True, timeout=SCAN_TIMEOUT, env=env)
        except subprocess.TimeoutExpired:
            print("note scan stopped for %d s (attempt %d): %s" % (SCAN_TIMEOUT, attempt, " ".join(cmd[1:])))
    return subprocess.CompletedProcess(cmd, -1, b"", b"the scan stopped twice")


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (": " + detail if detail else ""))
    if not ok:
        failures.append(name)


def words(text):
    return re.findall(r"[a-z]+", text.lower())


def recall(text, page_texts):
    want = [w for t in page_texts for w in words(t)]
    have = set(words(text))
    return sum(1 for w in want if w in have) / len(want)


def page_text(pdf, page):
    return run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"]).stdout.decode("utf-8", "replace")


def images_per_page(pdf):
    out = run(["pdfimages", "-list", pdf]).stdout.decode().splitlines()[2:]
    counts = {}
    sizes = {}
    for line in out:
        f = line.split()
        counts[int(f[0])] = counts.get(int(f[0]), 0) + 1
        sizes.setdefault(int(f[0]), (int(f[3]), int(f[4])))
    return counts, sizes


def page_count(pdf):
    m = re.search(r"Pages:\s+(\d+)", run(["pdfinfo", pdf]).stdout.decode())
    return int(m.group(1)) if m else -1


def page_render(pdf, page, tmp, name):
    base = os.path.join(tmp, name)
    run(["pdftoppm", "-r", "36", "-gray", "-f", str(page), "-l", str(page), "-singlefile", pdf, base])
    with open(base + ".pgm", "rb") as f:
        return f.read()


def qpdf_clean(pdf):
    r = run(["qpdf", "--check", pdf])
    return r.returncode == 0 and b"No syntax or stream encoding errors" in r.stdout


def groff_pdf(texts, out):
    src = "".join((".bp\n" if i else "") + ".PP\n" + t + "\n" for i, t in enumerate(texts))
    r = run(["groff", "-ms", "-Tpdf"], input=src.encode())
    with open(out, "wb") as f:
        f.write(r.stdout)


def make_fixture(tmp):
    scans = os.path.join(tmp, "pages.pdf")
    groff_pdf(PAGES, scans)
    run(["pdftoppm", "-r", "300", "-gray", "-tiff", scans, os.path.join(tmp, "pg")])
    tiffs = sorted(f for f in os.listdir(tmp) if f.startswith("pg") and f.endswith(".tif"))
    tiffs = [os.path.join(tmp, f) for f in tiffs]
    scanned = os.path.join(tmp, "scanned.pdf")
    run(["img2pdf", "-o", scanned] + tiffs)
    text = os.path.join(tmp, "text.pdf")
    groff_pdf([TEXT_PAGE], text)
    fixture = os.path.join(tmp, "fixture.pdf")
    run(["qpdf", "--empty", "--pages", scanned, text, "--", fixture])
    return fixture, tiffs


def ocr_checks(tool, tmp, env):
    fixture, tiffs = make_fixture(tmp)
    check("fixture has 4 pages", page_count(fixture) == 4)
    cli_text = "".join(run(["tesseract", t, "-"], env=env).stdout.decode("utf-8", "replace") for t in tiffs)
    cli_recall = recall(cli_text, PAGES)
    before4 = page_render(fixture, 4, tmp, "in4")
    for style in ("searchable", "editable"):
        out = os.path.join(tmp, style + ".pdf")
        r = run([tool, "ocr", "--style", style, "--pages", "1-3", fixture, out], env=env)
        lines = r.stdout.decode().split("\n")
        check(style + ": exit 0 and a line per page", r.returncode == 0 and
              all("page %d: recognised" % p in lines for p in (1, 2, 3)), r.stderr.decode().strip())
        if r.returncode != 0:
            continue
        check(style + ": qpdf --check", qpdf_clean(out))
        text = "".join(page_text(out, p) for p in (1, 2, 3))
        ours = recall(text, PAGES)
        check(style + ": recall", ours >= 0.9 and ours >= cli_recall - 0.02,
              "%.3f (tesseract %.3f)" % (ours, cli_recall))
        counts, _ = images_per_page(out)
        if style == "searchable":
            check(style + ": one image a page", all(counts.get(p) == 1 for p in (1, 2, 3)), str(counts))
        else:
            check(style + ": no image", not any(counts.get(p) for p in (1, 2, 3)), str(counts))
        check(style + ": page 4 unchanged", page_count(out) == 4 and page_render(out, 4, tmp, style + "4") == before4
              and page_text(out, 4) == page_text(fixture, 4))
    # A page with text is skipped without --yes.
    out = os.path.join(tmp, "skip.pdf")
    r = run([tool, "ocr", "--pages", "4", fixture, out], env=env)
    check("text page skipped without --yes", r.returncode == 3 and b"page 4: skipped" in r.stdout and
          page_render(out, 4, tmp, "skip4") == before4, "exit %d" % r.returncode)
    # Cancel after the first page: it stays recognised, the others as they were.
    out = os.path.join(tmp, "cancel.pdf")
    r = run([tool, "ocr", "--pages", "1-3", "--cancel-after", "1", fixture, out], env=env)
    err = r.stderr.decode().strip()
    ok = r.returncode == 2 and err.startswith("31 ") and os.path.exists(out)
    if ok:
        ok = (recall(page_text(out, 1), PAGES[:1]) >= 0.9 and not words(page_text(out, 2)) and
              not words(page_text(out, 3)) and page_count(out) == 4)
    check("--cancel-after 1", ok, err)
    # A language whose data is not installed.
    data = os.path.join(tmp, "tessdata")
    os.makedirs(data, exist_ok=True)
    src = env.get("TESSDATA_PREFIX") or find_tessdata()
    if src:
        shutil.copy(os.path.join(src, "eng.traineddata"), data)
    genv = dict(env, TESSDATA_PREFIX=data)
    out = os.path.join(tmp, "german.pdf")
    r = run([tool, "ocr", "--lang", "German", "--pages", "1", fixture, out], env=genv)
    err = r.stderr.decode().strip()
    check("German without data", r.returncode == 2 and err.startswith("32 ") and "tesseract-ocr-deu" in err, err)
    # Image pages: a 3-page TIFF after page 1 of a 2-page document, kept in order (pages told
    # apart by their pixel widths).
    two = os.path.join(tmp, "two.pdf")
    groff_pdf(["First page of two.", "Second page of two."], two)
    sized = []
    for i, t in enumerate(tiffs):
        s = os.path.join(tmp, "small%d.tif" % i)
        run(["convert", t, "-resize", "%d" % (600 + 100 * i), s])
        sized.append(s)
    multi = os.path.join(tmp, "multi.tif")
    run(["tiffcp"] + sized + [multi])
    out = os.path.join(tmp, "images.pdf")
    r = run([tool, "ocr", "--images", multi, "--no-text", "--after", "1", two, out], env=env)
    counts, sizes = images_per_page(out) if r.returncode == 0 else ({}, {})
    widths = [sizes.get(p, (0, 0))[0] for p in (2, 3, 4)]
    check("3-page TIFF after page 1", r.returncode == 0 and page_count(out) == 5 and widths == [600, 700, 800] and
          qpdf_clean(out) and "Second page" in page_text(out, 5), "%s %s" % (widths, r.stderr.decode().strip()))


def find_tessdata():
    for d in ("/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"):
        if os.path.exists(os.path.join(d, "eng.traineddata")):
            return d
    return None


def scan_checks(tool, tmp, env, sane_config):
    conf = os.path.join(tmp, "sane")
    shutil.copytree(sane_config, conf)
    senv = dict(env, SANE_CONFIG_DIR=conf)
    base = os.path.join(tmp, "base.pdf")
    groff_pdf(["Scanned pages go after this one.", "And before this one."], base)
    r = run_scan([tool, "scan", "--list"], env=senv)
    check("scan --list", r.returncode == 0 and b"0\ttest:0" in r.stdout and b"default: 0" in r.stdout, r.stdout.decode())
    out = os.path.join(tmp, "adf.pdf")
    r = run_scan([tool, "scan", "--device", "test:0", "--source", "adf", "--no-text", "--after", "1", base, out], env=senv)
    ok = r.returncode == 0 and page_count(out) == 12 and qpdf_clean(out)
    if ok:
        counts, sizes = images_per_page(out)
        info = run(["pdfinfo", "-f", "2", "-l", "11", out]).stdout.decode()
        page_sizes = [(float(w), float(h)) for w, h in re.findall(r"Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)", info)]
        # 80 x 100 mm at 75 dpi: 236 x 295 pixels, 226.56 x 283.2 points
        ok = (all(counts.get(p) == 1 and sizes[p] == (236, 295) for p in range(2, 12)) and not counts.get(1)
              and len(page_sizes) == 10 and all(abs(w - 226.56) < 0.6 and abs(h - 283.2) < 0.6 for w, h in page_sizes)
              and "before this one" in page_text(out, 12))
    check("feeder adds 10 pages after page 1", ok, r.stderr.decode().strip())
    out = os.path.join(tmp, "flatbed.pdf")
    r = run_scan([tool, "scan", "--device", "test:0", "--source", "flatbed", "--passes", "2", "--no-text", base, out],
            env=senv)
    check("flatbed --passes 2 adds 2", r.returncode == 0 and page_count(out) == 4, r.stderr.decode().strip())
    r = run_scan([tool, "scan", "--device", "test:9", base, os.path.join(tmp, "none.pdf")], env=senv)
    check("unknown device", r.returncode == 2 and r.stderr.decode().startswith("32 "), r.stderr.decode().strip())
    for depth in (1, 8):
        with open(os.path.join(sane_config, "test.conf")) as f:
            text = re.sub(r"(?m)^depth \d+", "depth %d" % depth, f.read())
        with open(os.path.join(conf, "test.conf"), "w") as f:
            f.write(text)
        out = os.path.join(tmp, "black%d.pdf" % depth)
        r = run_scan([tool, "scan", "--device", "test:0", "--no-text", out], env=senv)
        ok = r.returncode == 0 and page_count(out) == 1
        if ok:
            pgm = page_render(out, 1, tmp, "black%d" % depth)
            # P5 header of three lines, then the pixels
            pixels = pgm.split(b"\n", 3)[3]
            ok = len(pixels) > 0 and max(pixels) < 40
        check("solid black at depth %d renders black" % depth, ok, r.stderr.decode().strip())


def fixture_scans(folder):
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.startswith("pg") and f.endswith(".tif")]


def saved_ocr_checks(folder, saved, env):
    fixture = os.path.join(folder, "fixture.pdf")
    check("saved: qpdf --check", qpdf_clean(saved))
    check("saved: 4 pages", page_count(saved) == 4, str(page_count(saved)))
    cli = recall(run(["tesseract", fixture_scans(folder)[0], "-"], env=env).stdout.decode("utf-8", "replace"),
                 PAGES[:1])
    ours = recall(page_text(saved, 1), PAGES[:1])
    check("saved: page 1 recall", ours >= 0.9 and ours >= cli - 0.02, "%.3f (tesseract %.3f)" % (ours, cli))
    counts, _ = images_per_page(saved)
    check("saved: page 1 holds one image", counts.get(1) == 1, str(counts))
    for p in (2, 3, 4):
        check("saved: page %d unchanged" % p, page_render(saved, p, folder, "saved%d" % p) ==
              page_render(fixture, p, folder, "fixture%d" % p) and page_text(saved, p) == page_text(fixture, p))


def saved_scan_checks(base, saved):
    n = page_count(base)
    check("saved: qpdf --check", qpdf_clean(saved))
    check("saved: one page added", page_count(saved) == n + 1, "%d after %d" % (page_count(saved), n))
    counts, sizes = images_per_page(saved)
    # the test backend's flatbed page: 80 x 100 mm at 75 dpi
    check("saved: the added page is one image of the scan's size",
          counts.get(n + 1) == 1 and sizes.get(n + 1) == (236, 295), "%s %s" % (counts, sizes))
    check("saved: the first pages stay", all(page_text(saved, p) == page_text(base, p) for p in range(1, n + 1)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool")
    ap.add_argument("--sane-config")
    ap.add_argument("--only", choices=("ocr", "scan"))
    ap.add_argument("--fixture")
    ap.add_argument("--saved-ocr", nargs=2)
    ap.add_argument("--saved-scan", nargs=2)
    a = ap.parse_args()
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    if a.fixture:
        os.makedirs(a.fixture, exist_ok=True)
        make_fixture(a.fixture)
        return 0
    if a.saved_ocr or a.saved_scan:
        if a.saved_ocr:
            saved_ocr_checks(a.saved_ocr[0], a.saved_ocr[1], env)
        if a.saved_scan:
            saved_scan_checks(a.saved_scan[0], a.saved_scan[1])
        print("%d failed" % len(failures))
        return 1 if failures else 0
    if not a.tool:
        ap.error("--tool is required")
    needed = ["qpdf", "pdftotext", "pdfimages", "pdftoppm", "pdfinfo", "groff", "img2pdf", "tesseract", "tiffcp",
              "convert"]
    missing = [p for p in needed if not shutil.which(p)]
    if missing:
        print("skipped: missing " + " ".join(missing))
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        if a.only != "scan":
            ocr_checks(os.path.abspath(a.tool), tmp, env)
        if a.only != "ocr" and a.sane_config:
            scan_checks(os.path.abspath(a.tool), tmp, env, a.sane_config)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
