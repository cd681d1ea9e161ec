#!/usr/bin/env python3
"""Tabs, lists and decorations on a word-processor page (tests/ipd/data/text/features.pdf: a
contents page with dot leaders, a two-level bullet list, an underlined and a struck word).

ipdtool type --detect tabs,lists,underlines --dump reflows it and saves it:
  - the dump shows Right stops leading with ".", list levels 1 and 2, an underlined and a
    struck run;
  - in the saved file the page numbers end within 1 pt of each other (pdftotext -bbox), each
    bullet shows once, qpdf --qdf shows the KvoTDD and KvoTDA marks, and it renders within 1 %
    of the input's pixels (pdftoppm, 72 dpi);
  - opened again without detection, the marks give the same decorated runs and the saved file
    strokes as many paths as before (the written lines are read back, not drawn twice).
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
    return len(re.findall(r"(?m)^S$|\sS\n", text))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--fixtures", required=True)
    a = ap.parse_args()
    src = os.path.join(a.fixtures, "features.pdf")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pdf")
        r = run([a.tool, "type", "--detect", "tabs,lists,underlines", "--dump", src, out])
        if r.returncode != 0:
            failures.append("type: exit %d: %s" % (r.returncode, r.stderr.strip()))
        dump = r.stdout
        checks = [(r'tab Right [0-9.]+ leader "\."', "Right stops with leader"),
                  (r"ListLevel 1 ", "list level 1"), (r"ListLevel 2 ", "list level 2"),
                  (r"decoration underline chars", "an underlined run"),
                  (r"decoration strike chars", "a struck run")]
        for pattern, what in checks:
            if not re.search(pattern, dump):
                failures.append("dump lacks " + what)
        if not os.path.exists(out):
            failures.append("no output file")
        else:
            bbox = run(["pdftotext", "-bbox", out, "-"]).stdout
            ends = []
            for m in re.finditer(r'<word xMin="[0-9.]+" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>', bbox):
                if m.group(2) in ("1", "4", "12"):
                    ends.append(float(m.group(1)))
            if len(ends) != 3 or max(ends) - min(ends) > 1:
                failures.append("page numbers end at %s" % ends)
            before = run(["pdftotext", src, "-"]).stdout.count("\u2022")
            after = run(["pdftotext", out, "-"]).stdout.count("\u2022")
            if after != before:
                failures.append("%d bullets, the input has %d" % (after, before))
            text = qdf(out, tmp)
            if "/KvoTDD" not in text or "/KvoTDA" not in text:
                failures.append("qpdf --qdf shows no KvoTDD / KvoTDA marks")
            share = differing(pixels(src, tmp, "in"), pixels(out, tmp, "out"))
            if share > 0.01:
                failures.append("%.2f %% of the pixels differ from the input" % (100 * share))
            # Opened again: the marks are the decorations; nothing is drawn twice.
            again = os.path.join(tmp, "again.pdf")
            r = run([a.tool, "type", "--dump", out, again])
            if r.returncode != 0 or not os.path.exists(again):
                failures.append("reopened: exit %d: %s" % (r.returncode, r.stderr.strip()))
            else:
                for pattern, what in checks[3:]:
                    if not re.search(pattern, r.stdout):
                        failures.append("reopened dump lacks " + what)
                if strokes(qdf(again, tmp)) != strokes(text):
                    failures.append("reopened and saved: %d stroked paths, first save %d" %
                                    (strokes(qdf(again, tmp)), strokes(text)))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
