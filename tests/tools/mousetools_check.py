#!/usr/bin/env python3
"""The view's mouse tools run headless (`ipdtool tools`) on real files, checked with poppler and qpdf.

Usage: mousetools_check.py --tool IPDTOOL --corpus CORPUS_DIR

Crop: a band dragged on page 1 of the 4-page pdflatex sample (and of copies turned by
`qpdf --rotate` 90, 180 and 270), its corner handle dragged 20 points in, Shift+Up, Return: the
crop box `pdfinfo -box` shows is the one the tool printed (within 1 point) and keeps its
280 x 280 point size; the file passes `qpdf --check`; Escape instead crops nothing.
Objects: the image of the pdflatex image sample selected by a click, moved by (+72, -36) and
its handle 4 dragged by (+36, -18): the selection box follows (the top-left corner stays, within
0.5 point), `pdfimages -list` lists the same image; undoing both steps renders as the input
(`pdftoppm -r 72`, at most 0.1 % of the pixels differ).
Placement: a JPEG and a PDF page placed into a band dragged in mode 21 are selected, fitted
into the band with their proportions; `pdfimages -list` gains their images; one undo renders as
the input; a file that does not exist is refused (exit 3) and changes nothing.
Text: in mode 10 a click before page 1's 10th `pdftotext -bbox` word of the pdflatex sample
opens its text box; "XYZZY " typed there reads back before that word, the file passes
`qpdf --check` and the other pages keep their text; the typed word selected with shift+Left and
set to 14 points and red shows so in `mutool draw -F stext`; undoing every step gives the
words of a save after the click alone; a second press held still there picks the text up with
the object tool, one that moved first does not.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

faults = []


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120, **kw)


def tools(tool, src, out, script):
    r = run([tool, "tools", src, out, "-"], input=script)
    return r


def crop_box(path):
    info = run(["pdfinfo", "-box", "-f", "1", "-l", "1", path]).stdout
    m = re.search(r"Page +1 CropBox: +(.*)", info)
    return [float(v) for v in m.group(1).split()] if m else None


def check_crop(tool, sample, work):
    crop_script = "\n".join([
        "mode 8",
        "press 1 100 200", "move 1 250 350", "release 1 400 500",  # the band
        "press 1 400 200", "move 1 390 210", "release 1 380 220",  # a corner handle 20 points in
        "key shift+Up", "key Return", ""])
    for turn in (0, 90, 180, 270):
        src = os.path.join(work, f"in{turn}.pdf")
        if turn:
            run(["qpdf", f"--rotate=+{turn}:1", sample, src])
        else:
            shutil.copy(sample, src)
        out = os.path.join(work, f"crop{turn}.pdf")
        r = tools(tool, src, out, crop_script)
        what = f"crop, page turned {turn}"
        if r.returncode != 0:
            faults.append(f"{what}: exit {r.returncode}: {r.stderr.strip()}")
            continue
        m = re.search(r"^cropped page=1 box=([-0-9.,]+)$", r.stdout, re.M)
        if not m:
            faults.append(f"{what}: no crop printed:\n{r.stdout}")
            continue
        logged = [float(v) for v in m.group(1).split(",")]
        shown = crop_box(out)
        if not shown or any(abs(a - b) > 1 for a, b in zip(shown, logged)):
            faults.append(f"{what}: crop box {shown}, printed {logged}")
        elif abs((shown[2] - shown[0]) - 280) > 1 or abs((shown[3] - shown[1]) - 280) > 1:
            faults.append(f"{what}: crop box {shown} is not 280 x 280 points")
        if run(["qpdf", "--check", out]).returncode != 0:
            faults.append(f"{what}: qpdf --check fails")
        # Escape removes the box: nothing is cropped.
        out = os.path.join(work, f"escape{turn}.pdf")
        r = tools(tool, src, out, "mode 8\npress 1 100 200\nmove 1 250 350\nrelease 1 400 500\nkey Escape\n")
        if r.returncode != 0 or crop_box(out) != crop_box(src):
            faults.append(f"{what}: Escape: exit {r.returncode}, crop box {crop_box(out)}, was {crop_box(src)}")


def select_box(stdout):
    boxes = re.findall(r"^select count=1 page=1 box=([-0-9.,]+)$", stdout, re.M)
    return [[float(v) for v in b.split(",")] for b in boxes]


def render(path, stem):
    run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", path, stem])
    pngs = sorted(p for p in os.listdir(os.path.dirname(stem)) if p.startswith(os.path.basename(stem)))
    return os.path.join(os.path.dirname(stem), pngs[-1]) if pngs else None


def differing(a, b):
    r = run(["compare", "-metric", "AE", a, b, "null:"])
    try:
        return float(r.stderr.split()[0])
    except (ValueError, IndexError):
        return None


def render_difference(a_pdf, b_pdf, work, tag):
    """Pixels that differ between page 1 of the two files at 72 dpi; None when either fails."""
    a, b = render(a_pdf, os.path.join(work, f"{tag}-a")), render(b_pdf, os.path.join(work, f"{tag}-b"))
    return differing(a, b) if a and b else None


def images(path):
    rows = run(["pdfimages", "-list", path]).stdout.splitlines()[2:]
    return [row.split()[3:5] for row in rows]


def check_objects(tool, sample, work):
    src = os.path.join(work, "image.pdf")
    shutil.copy(sample, src)
    xml = run(["pdftohtml", "-xml", "-zoom", "1", "-stdout", "-f", "1", "-l", "1", src], cwd=work).stdout
    m = re.search(r'<page number="1"[^>]* height="([0-9.]+)"', xml)
    im = re.search(r'<image top="([0-9.]+)" left="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)"', xml)
    if not m or not im:
        faults.append("objects: pdftohtml found no image on page 1")
        return
    top, left, w, h = (float(v) for v in im.groups())
    page_h = crop_box(src)[3]
    cx, cy = left + w / 2, page_h - (top + h / 2)
    # The selection box after the move gives where handle 4 (bottom right) is.
    script = f"mode 12\nclick 1 {cx:.1f} {cy:.1f}\npress 1 {cx:.1f} {cy:.1f}\nmove 1 {cx + 30:.1f} {cy - 20:.1f}\n" \
             f"release 1 {cx + 72:.1f} {cy - 36:.1f}\n"
    r = tools(tool, src, os.path.join(work, "moved.pdf"), script)
    boxes = select_box(r.stdout)
    if r.returncode != 0 or len(boxes) < 3:
        faults.append(f"objects: move: exit {r.returncode}: {r.stdout}{r.stderr}")
        return
    before, moved = boxes[0], boxes[-1]
    if any(abs(moved[i] - before[i] - d) > 0.5 for i, d in ((0, 72), (1, -36), (2, 72), (3, -36))):
        faults.append(f"objects: moved box {moved}, from {before}")
    hx, hy = moved[2], moved[1]
    script += f"press 1 {hx:.1f} {hy:.1f}\nmove 1 {hx + 20:.1f} {hy - 10:.1f}\nrelease 1 {hx + 36:.1f} {hy - 18:.1f}\n"
    out = os.path.join(work, "scaled.pdf")
    r = tools(tool, src, out, script)
    boxes = select_box(r.stdout)
    if r.returncode != 0 or not boxes:
        faults.append(f"objects: handle: exit {r.returncode}: {r.stdout}{r.stderr}")
        return
    scaled = boxes[-1]
    if abs(scaled[0] - moved[0]) > 0.5 or abs(scaled[3] - moved[3]) > 0.5:
        faults.append(f"objects: handle 4 moved the top-left corner: {scaled}, was {moved}")
    if abs(scaled[2] - moved[2] - 36) > 0.5 or abs(scaled[1] - moved[1] + 18) > 0.5:
        faults.append(f"objects: handle 4 left the box at {scaled}, from {moved}")
    if images(out) != images(src):
        faults.append(f"objects: pdfimages lists {images(out)}, was {images(src)}")
    if run(["qpdf", "--check", out]).returncode != 0:
        faults.append("objects: qpdf --check fails")
    # Both steps undone: the page renders as before.
    out = os.path.join(work, "undone.pdf")
    r = tools(tool, src, out, script + "undo 2\n")
    ae = render_difference(src, out, work, "r")
    if r.returncode != 0 or ae is None or ae > 0.001 * 595 * 842:
        faults.append(f"objects: undone: exit {r.returncode}, {ae} pixels differ")


def check_place(tool, sample, image_pdf, work):
    jpeg = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "corpus", "jpegread", "rgb.jpg")
    src = os.path.join(work, "place-in.pdf")
    shutil.copy(sample, src)
    band = "press 1 100 640\nmove 1 200 560\nrelease 1 280 500\n"
    # (file, what pdfimages gains, the selection box the 9 x 7 picture fits to; a page's content
    # only lies within the band, as its page box is fitted)
    cases = [(jpeg, [["9", "7"]], [100, 500, 280, 640]),
             (image_pdf, images(image_pdf), None)]
    for path, gained, want in cases:
        what = f"place {os.path.basename(path)}"
        out = os.path.join(work, "placed.pdf")
        script = f"mode 21\ncmd PlaceFile {path}\n" + band
        r = tools(tool, src, out, script)
        boxes = select_box(r.stdout)
        if r.returncode != 0 or not boxes:
            faults.append(f"{what}: exit {r.returncode}: {r.stdout}{r.stderr}")
            continue
        box = boxes[-1]
        inside = box[0] >= 99.5 and box[1] >= 499.5 and box[2] <= 280.5 and box[3] <= 640.5
        if not inside or (want and any(abs(a - b) > 0.5 for a, b in zip(box, want))):
            faults.append(f"{what}: selection box {box} is not fitted into the band 100,500,280,640")
        if images(out) != images(src) + gained:
            faults.append(f"{what}: pdfimages lists {images(out)}, wanted {images(src) + gained}")
        if run(["qpdf", "--check", out]).returncode != 0:
            faults.append(f"{what}: qpdf --check fails")
        out = os.path.join(work, "place-undone.pdf")
        r = tools(tool, src, out, script + "undo\n")
        ae = render_difference(src, out, work, "p")
        if r.returncode != 0 or images(out) != images(src) or ae is None or ae > 0.001 * 612 * 792:
            faults.append(f"{what}: undone: exit {r.returncode}, images {images(out)}, {ae} pixels differ")
    out = os.path.join(work, "place-missing.pdf")
    r = tools(tool, src, out, f"mode 21\ncmd PlaceFile {os.path.join(work, 'missing.png')}\n" + band)
    if r.returncode != 3 or images(out) != images(src) or "select count=0" not in r.stdout:
        faults.append(f"place a missing file: exit {r.returncode}, images {images(out)}: {r.stdout}{r.stderr}")


def page_text(path, page):
    return run(["pdftotext", "-f", str(page), "-l", str(page), path, "-"]).stdout


def check_text(tool, sample, work):
    src = os.path.join(work, "text-in.pdf")
    shutil.copy(sample, src)
    words = re.findall(r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>',
                       run(["pdftotext", "-bbox", "-f", "1", "-l", "1", src, "-"]).stdout)
    if len(words) < 10:
        faults.append("text: page 1 has fewer than 10 words")
        return
    x, y0, y1, word = words[9]
    page_h = crop_box(src)[3]
    click = f"mode 10\nclick 1 {float(x) + 0.3:.2f} {page_h - (float(y0) + float(y1)) / 2:.2f}\n"
    typed = click + "type XYZZY \n"
    out = os.path.join(work, "typed.pdf")
    r = tools(tool, src, out, typed + "key shift+Left\n" * 6 + "cmd SetFontSize 14\ncmd SetFillColour FF0000\n")
    if r.returncode != 0:
        faults.append(f"text: exit {r.returncode}: {r.stdout}{r.stderr}")
        return
    if not re.search(r"^caret page=1 .*sel=1 undo=\d+ ", r.stdout, re.M):
        faults.append(f"text: shift+Left selected nothing:\n{r.stdout}")
    if f"XYZZY {word}" not in " ".join(page_text(out, 1).split()):
        faults.append(f"text: 'XYZZY {word}' not on page 1:\n{page_text(out, 1)[:400]}")
    if run(["qpdf", "--check", out]).returncode != 0:
        faults.append("text: qpdf --check fails")
    for page in (2, 3, 4):
        if page_text(out, page) != page_text(src, page):
            faults.append(f"text: page {page} changed")
    stext = run(["mutool", "draw", "-F", "stext", "-o", "-", out, "1"]).stdout
    if not re.search(r'size="1(4|3\.99\d*|4\.00\d*)"', stext):
        faults.append("text: the selected word is not 14 points in mutool's stext")
    if 'color="#ff0000"' not in stext:
        faults.append("text: the selected word is not red in mutool's stext")
    clicked, undone = os.path.join(work, "clicked.pdf"), os.path.join(work, "text-undone.pdf")
    tools(tool, src, clicked, click)
    r = tools(tool, src, undone, typed + "key shift+Left\n" * 6 + "cmd SetFontSize 14\nundo 100\n")
    # The words come back; the lines are broken again by the chain's reflow, which does not yet
    # reproduce the original breaks of a justified TeX paragraph.
    if r.returncode != 0 or page_text(undone, 1).split() != page_text(clicked, 1).split():
        faults.append(f"text: undone: exit {r.returncode}, page 1 reads differently from the click alone")
    # A second press on the open box's text held still picks the text up with the object tool;
    # a press that moved first holds nothing.
    press = click.splitlines()[1].replace("click", "press")
    out = os.path.join(work, "held.pdf")
    r = tools(tool, src, out, click + press + "\ntimer hold\n" + press.replace("press", "release") + "\n")
    if r.returncode != 0 or not re.search(r"^select count=[1-9]", r.stdout, re.M):
        faults.append(f"text: hold: exit {r.returncode}, nothing picked up:\n{r.stdout}{r.stderr}")
    elif run(["qpdf", "--check", out]).returncode != 0:
        faults.append("text: hold: qpdf --check fails")
    r = tools(tool, src, out, click + press + "\n" + press.replace("press", "move") + "\ntimer hold\n")
    if r.returncode != 3:
        faults.append(f"text: hold after a move: exit {r.returncode}, expected the timer refused")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    a = ap.parse_args()
    samples = os.path.join(a.corpus, "samples")
    with tempfile.TemporaryDirectory() as work:
        check_crop(a.tool, os.path.join(samples, "004-pdflatex-4-pages_pdflatex-4-pages.pdf"), work)
        check_objects(a.tool, os.path.join(samples, "003-pdflatex-image_pdflatex-image.pdf"), work)
        check_text(a.tool, os.path.join(samples, "004-pdflatex-4-pages_pdflatex-4-pages.pdf"), work)
        check_place(a.tool, os.path.join(samples, "004-pdflatex-4-pages_pdflatex-4-pages.pdf"),
                    os.path.join(samples, "003-pdflatex-image_pdflatex-image.pdf"), work)
    for f in faults:
        print("FAIL:", f)
    print("mousetools: %d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
