#!/usr/bin/env python3
"""Document statistics against mutool and pdffonts (on demand; CTest runs one file).

For each samples/ file that opens (and, with --texlive, the texlive-base PDF manuals): the
body size of `ipdtool stats IN` must lie within 0.2 pt of the size of the font that carries the
most non-space characters in `mutool draw -F stext` (one font at one size, sizes within 0.2 pt
of each other counted together, as the statistics count a font entry: the body font is the
entry with the most characters, so 9 pt text spread over two fonts does not outweigh a 10 pt
font that carries more than either), and every font it lists must be one of `pdffonts`
(subset prefixes removed; a Type 3 font without a BaseFont by its /Name). Prints one line per failure and the pass counts.
Exit 77 (skipped) when the build has no page analysis yet.

  tests/runway2/stats_check.py --tool build/bin/ipdtool --corpus ../shared/corpus [--files a.pdf] [--texlive]
"""
import argparse
import collections
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "writer"))
import wtools  # noqa: E402

os.environ.setdefault("TARVO_HOME", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))

TEXLIVE = "/usr/share/texlive/texmf-dist/doc"
FONT_RE = re.compile(r'<font name="([^"]*)" size="([^"]*)">')
CHAR_RE = re.compile(r'<char [^>]*c="([^"]*)"')


def run(argv, timeout=600):
    try:
        return subprocess.run(argv, capture_output=True, text=True, errors="replace", timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def mutool_sizes(pdf, password):
    """Characters (not white space) per (font without subset prefix, size to 0.01 pt)."""
    p = run(["mutool", "draw", "-q", "-F", "stext", "-o", "-"] + (["-p", password] if password else []) + [pdf])
    counts = collections.Counter()
    if not p or p.returncode:
        return counts
    key = None
    for line in p.stdout.splitlines():
        m = FONT_RE.search(line)
        if m:
            key = (m.group(1).split("+", 1)[-1], round(float(m.group(2)), 2))
        for c in CHAR_RE.findall(line):
            if key is not None and c.strip() and c not in ("&#x20;",):
                counts[key] += 1
    return counts


def body_size(counts):
    """The size of the font entry with the most characters: sizes of one font within 0.2 pt of
    an entry join it. mutool's size follows a text's horizontal scaling (pdfTeX's font expansion
    shows 9.96 pt text as 9.86 and 10.06 pt, where the engine measures 9.96 pt), so each font's
    most used sizes make the entries and the rarer ones join them."""
    entries = []  # [font, size, characters]
    for (font, size), n in sorted(counts.items(), key=lambda kv: -kv[1]):
        for e in entries:
            if e[0] == font and abs(e[1] - size) < 0.2:
                e[2] += n
                break
        else:
            entries.append([font, size, n])
    return max(entries, key=lambda e: e[2])[1] if entries else None


def type3_name(pdf, password, obj):
    """The /Name of a Type 3 font dictionary (pdffonts shows such a font as "[none]")."""
    p = run(["qpdf"] + wtools.password_args("qpdf", password) + ["--show-object=%s" % obj, pdf])
    m = re.search(r"/Name\s*/([^\s/<>\[\]()]+)", p.stdout if p else "")
    return m.group(1) if m else None


def pdffont_names(pdf, password):
    """Font names of pdffonts without subset prefixes; a Type 3 font without a BaseFont, which
    pdffonts shows as "[none]", by the /Name its dictionary gives (a font's name is its BaseFont,
    else its Name)."""
    p = run(["pdffonts"] + (["-upw", password] if password else []) + [pdf])
    names = set()
    for line in (p.stdout if p else "").splitlines()[2:]:
        name = line.split(" ")[0]
        cols = line.split()
        if name == "[none]" and "Type 3" in line and len(cols) >= 2 and cols[-2].isdigit():
            name = type3_name(pdf, password, "%s,%s" % (cols[-2], cols[-1])) or name
        if "+" in name:
            name = name.split("+", 1)[1]
        names.add(name)
    return names


def check(tool, pdf, password):
    """(failures, figures) or None when skipped."""
    p = run([tool, "stats"] + wtools.password_args("ipdtool", password) + [pdf])
    if not p:
        return ["timed out"], ""
    if p.returncode == 2 and "analysis not available" in p.stderr:
        raise SystemExit(77)
    if p.returncode != 0:
        return ["exit %d: %s" % (p.returncode, p.stderr.strip())], ""
    body, fonts = None, []
    for line in p.stdout.splitlines():
        cols = line.split("\t")
        if cols[0] == "body:":
            body = float(cols[1])
        elif not cols[0].endswith(":") and len(cols) == 5:
            fonts.append(cols[0])
    sizes = mutool_sizes(pdf, password)
    if not sizes:
        return None
    want = body_size(sizes)
    fails = []
    if body is None or abs(body - want) > 0.2:
        fails.append("body %s, size of mutool's most used font %.2f" % (body, want))
    known = pdffont_names(pdf, password)
    for f in fonts:
        if f and f not in known:
            fails.append("font %s is not in pdffonts (%s)" % (f, ", ".join(sorted(known))))
    return fails, "body %.2f vs %.2f, %d fonts" % (body if body is not None else -1, want, len(fonts))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--files", help="comma-separated file names of samples/")
    ap.add_argument("--texlive", action="store_true", help="also the texlive-base PDF manuals")
    args = ap.parse_args()
    only = set(args.files.split(",")) if args.files else None
    jobs = []
    for row in wtools.manifest(args.corpus):
        rel = row["file"]
        if not rel.startswith("samples/") or (only and os.path.basename(rel) not in only):
            continue
        if row["pages"] in ("0", "?") or (row["encrypted"] == "yes" and not wtools.has_password(row["password"])):
            continue
        jobs.append((os.path.join(args.corpus, rel), row["password"] if wtools.has_password(row["password"]) else None))
    if args.texlive:
        jobs += [(f, None) for f in sorted(glob.glob(os.path.join(TEXLIVE, "**", "*.pdf"), recursive=True))]
    passed = failed = skipped = 0
    for pdf, password in jobs:
        r = check(args.tool, pdf, password)
        if r is None:
            skipped += 1
            continue
        fails, figures = r
        print("  %s: %s" % (os.path.basename(pdf), figures))
        if fails:
            failed += 1
            for f in fails:
                print("FAIL %s: %s" % (pdf, f))
        else:
            passed += 1
    print("stats: %d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
