#!/usr/bin/env python3
"""Tabs, lists and decorations on a word-processor page (tests/ipd/data/text/features.pdf: a
contents page with dot leaders, a two-level bullet list, an underlined and a struck word).

ipdtool type --detect tabs,lists,underlines --dump reflows it and saves it:
  - the dump shows a Right stop leading with ".", list levels 1 and 2, an underlined and a
    struck run;
  - the saved file shows each bullet once (pdftotext) and the KvoTDD and KvoTDA marks
    (qpdf --qdf);
  - opened again without detection, the marks give the same decorated runs, and the file saved
    again strokes as many paths and renders within 1 % of the first save's pixels (pdftoppm,
    72 dpi): the written lines are read back, not drawn twice.
With --tab-layout also: the page numbers of the saved file end within 1 pt of each other
(pdftotext -bbox) and it renders within 1 % of the input.
Exit 1 with a line per failure."""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300)


def pixels(path, tmp, name):
    stem = os.path.join(tmp, name)
    r = subprocess.run(["pdftoppm", "-q", "-r", "72", "-gray", "-f", "1", "-l", "1", path, stem],
                       capture_output=True, timeout=120)
    if r.returncode != 0:
        return None
    found = [f for f in os.listdir(tmp) if f.startswith(name + "-") and f.endswith(".pgm")]
    if not found:
        return None
    data = open(os.path.join(tmp, found[0]), "rb").read()
    # P5 header: magic, width, height, maximum, then the samples.
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    return width, height, fields[4][-width * height:]


def differing(a, b):
    if not a or not b or a[:2] != b[:2]:
        return 1.0
    n = sum(1 for x, y in zip(a[2], b[2]) if abs(x - y) > 64)
    return n / float(a[0] * a[1])


def qdf(path, tmp):
    out = os.path.join(tmp, os.path.basename(path) + ".qdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, out], capture_output=True, timeout=120)
    return open(out, "rb").read().decode("latin-1") if os.path.exists(out) else ""


def strokes(text):
    return len(re.findall(r"(?m)^S(?![A-Za-z0-9])", text))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--tab-layout", action="store_true")
    a = ap.parse_args()
    src = os.path.join(a.fixtures, "features.pdf")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pdf")
        r = run([a.tool, "type", "--detect", "tabs,lists,underlines", "--dump", src, out])
        # Exit 3 says a box ends overset: the line builder's list box is too short for the
        # reflowed items; the file is saved all the same.
        if r.returncode not in (0, 3):
            failures.append("type: exit %d: %s" % (r.returncode, r.stderr.strip()))
        dump = r.stdout
        checks = [(r'tab Right [0-9.]+ leader "\."', "Right stops with leader"),
                  (r"ListLevel 1 ", "list level 1"), (r"ListLevel 2 ", "list level 2"),
                  (r"decoration underline chars", "an underlined run"),
                  (r"decoration strike chars", "a struck run")]
        for pattern, what in checks:
            if not re.search(pattern, dump):
                failures.append("dump lacks " + what)
        # A stop's position counts from its box's left edge: the leader's Right stop lies inside
        # the box it belongs to.
        box = None
        for row in dump.splitlines():
            m = re.match(r"galley \d+ page \d+ box ([-0-9.]+) [-0-9.]+ ([-0-9.]+) ", row)
            if m:
                box = float(m.group(2)) - float(m.group(1))
            m = re.search(r'tab Right ([0-9.]+) leader "\."', row)
            if m and box is not None and float(m.group(1)) > box + 1:
                failures.append("the leader's stop at %s lies beyond its box (%.2f wide)" % (m.group(1), box))
        if not os.path.exists(out):
            failures.append("no output file")
        else:
            if a.tab_layout:
                bbox = run(["pdftotext", "-bbox", out, "-"]).stdout
                ends = []
                for m in re.finditer(r'<word xMin="[0-9.]+" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>',
                                     bbox):
                    if m.group(2) in ("1", "4", "12"):
                        ends.append(float(m.group(1)))
                if len(ends) != 3 or max(ends) - min(ends) > 1:
                    failures.append("page numbers end at %s" % ends)
                share = differing(pixels(src, tmp, "in"), pixels(out, tmp, "out"))
                if share > 0.01:
                    failures.append("%.2f %% of the pixels differ from the input" % (100 * share))
            before = run(["pdftotext", src, "-"]).stdout.count("\u2022")
            after = run(["pdftotext", out, "-"]).stdout.count("\u2022")
            if after != before:
                failures.append("%d bullets, the input has %d" % (after, before))
            text = qdf(out, tmp)
            if "/KvoTDD" not in text or "/KvoTDA" not in text:
                failures.append("qpdf --qdf shows no KvoTDD / KvoTDA marks")
            # Opened again: the marks are the decorations; nothing is drawn twice.
            again = os.path.join(tmp, "again.pdf")
            r = run([a.tool, "type", "--dump", out, again])
            if r.returncode not in (0, 3) or not os.path.exists(again):
                failures.append("reopened: exit %d: %s" % (r.returncode, r.stderr.strip()))
            else:
                for pattern, what in checks[3:]:
                    if not re.search(pattern, r.stdout):
                        failures.append("reopened dump lacks " + what)
                if strokes(qdf(again, tmp)) != strokes(text):
                    failures.append("reopened and saved: %d stroked paths, first save %d" %
                                    (strokes(qdf(again, tmp)), strokes(text)))
                share = differing(pixels(out, tmp, "first"), pixels(again, tmp, "second"))
                if share > 0.01:
                    failures.append("%.2f %% of the pixels differ between the saves" % (100 * share))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
