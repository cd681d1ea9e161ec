#!/usr/bin/env python3
"""Translation export through ipdtool transexport, with xmllint, pdftotext and qpdf as the
references.

Usage: translate_check.py --tool IPDTOOL [--corpus DIR [--files LIST] [--all]]
                          [--pages-file PDF] [--import] [--import-page PDF]

For each file (the sample files of CTest, or the corpus files listed):
  - the XML export passes xmllint --noout; it has a root with STORY children whose P and LI
    elements carry a decimal id, each id once;
  - the words of the exported text (tags removed, entities decoded, case folded) are the
    words pdftotext finds in the document (as a multiset, up to hyphenation: at least 90 %
    of pdftotext's words, nothing that pdftotext does not have);
  - SAVED passes qpdf --check and shows the same pdftotext text as IN;
  - SAVED holds a "TRANSEG" field for every exported paragraph and its text carries the ids;
  - the plain-text export starts its text with "1D00D1" and ends with one font table;
  - --count gives as many words as the export's text within 10 %;
  - a truncated export given to transimport gives exit 2 and no OUT;
  - importing the XML export unchanged into SAVED reports "imported: 0" (exit 3) and keeps
    the pdftotext text;
  - with --import (whole files, on demand), the same for the plain-text export, and importing it
    with the text outside the tags upper-cased (XML and plain text) imports paragraphs, and
    pdftotext then shows upper-case words that, case folded, are SAVED's; the result passes
    qpdf --check.
With --import-page, the first page of that PDF gets every check above, the imports included.
With --pages-file, a document of 11 pages exported with --slice 4 prints the slices 1-5,
6-10, 11-11, and its plain-text export holds one font table, at the end.
Prints a line per file; exit 1 when a check failed, 77 when a reference tool is missing.
"""
import argparse
import collections
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

SAMPLES = ["004-pdflatex-4-pages_pdflatex-4-pages.pdf",
           "016-libre-office-link_libre-office-link.pdf"]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def words(text):
    # pdftotext joins words hyphenated at line ends; hyphens are left out on both sides.
    text = re.sub(r"[-\u00ad]\s*", "", text)
    return [w.casefold() for w in re.findall(r"\w+", text)]


def pdftext(path):
    r = run(["pdftotext", "-enc", "UTF-8", path, "-"])
    return r.stdout if r.returncode == 0 else None


def xml_text(xml):
    body = re.sub(r"<BR/>|<TAB/>", " ", xml)
    body = re.sub(r"</?(P|LI)\b[^>]*>", "\n", body)
    body = re.sub(r"<[^>]*>", "", body)
    return html.unescape(body)


def para_ids(xml):
    return re.findall(r"<(?:P|LI) id=\"(\d+)\"", xml)


def upper_outside_tags(text):
    """Upper-cases the text between tags, leaving tags, entities and markers alone."""
    parts = re.split(r"(<[^>]*>|&[#\w]+;|\{\{[^}]*\}\}|1FONTS2.*\Z|^1D00D1)", text, flags=re.S)
    return "".join(p if i % 2 else p.upper() for i, p in enumerate(parts))


def check_import(tool, name, saved, exported, tmp, template=None, upper=True):
    """Imports the export unchanged and (with upper) upper-cased into SAVED."""
    problems = []
    tag = "plain text " if template else ""
    extra = ["--text-template", template] if template else []
    base = pdftext(saved)
    same = os.path.join(tmp, name + ".same.pdf")
    r = run([tool, "transimport"] + extra + [saved, exported, same])
    # The plain-text form carries fonts but no sizes or styles: its paragraphs count as changed.
    if (r.returncode != 3 or "imported: 0" not in r.stdout) if not template else r.returncode not in (0, 3):
        problems.append("%sunchanged import: exit %d %r %s" % (tag, r.returncode, r.stdout, r.stderr.strip()[:200]))
    elif base is not None and words(pdftext(same) or "") != words(base):
        problems.append("%sunchanged import changed the words" % tag)
    if not upper:
        return problems
    with open(exported, encoding="utf-8-sig") as f:
        text = f.read()
    upper = os.path.join(tmp, name + ".upper" + os.path.splitext(exported)[1])
    with open(upper, "w", encoding="utf-8") as f:
        f.write(upper_outside_tags(text))
    out = os.path.join(tmp, name + ".upper.pdf")
    # Subset fonts lack the capitals: installed faces stand in for them.
    r = run([tool, "transimport", "--autofit", "--reset-spacing", "--replace-fonts", "--lang", "en"] + extra + [saved, upper, out])
    m = re.search(r"^imported: (\d+)$", r.stdout, re.M)
    if r.returncode != 0 or not m or int(m.group(1)) == 0:
        problems.append("%supper-case import: exit %d %r %s" % (tag, r.returncode, r.stdout, r.stderr.strip()[:200]))
        return problems
    after = pdftext(out)
    if after is not None and base is not None:
        if collections.Counter(words(after)) != collections.Counter(words(base)):
            diff = (collections.Counter(words(after)) - collections.Counter(words(base))) + \
                   (collections.Counter(words(base)) - collections.Counter(words(after)))
            problems.append("%supper-case import: other words: %s" % (tag, list(diff.elements())[:10]))
        lower = [w for w in re.findall(r"\w+", after) if w != w.upper()]
        if lower:
            problems.append("%supper-case import: lower-case words left: %s" % (tag, lower[:10]))
    check = run(["qpdf", "--check", out])
    if check.returncode not in (0, 3):
        problems.append("%sqpdf --check: %s" % (tag, (check.stdout + check.stderr).strip()[-300:]))
    return problems


def check_truncated(tool, name, saved, exported, tmp):
    with open(exported, "rb") as f:
        data = f.read()
    cut = os.path.join(tmp, name + ".cut.xml")
    with open(cut, "wb") as f:
        f.write(data[: len(data) // 2])
    out = os.path.join(tmp, name + ".cut.pdf")
    r = run([tool, "transimport", saved, cut, out])
    if r.returncode != 2 or os.path.exists(out) or "XML Parse Error" not in r.stderr:
        return ["truncated file: exit %d, OUT %s, %s" % (r.returncode, os.path.exists(out), r.stderr.strip()[:200])]
    return []


def check_file(tool, path, tmp, imports=False):
    problems = []
    name = os.path.basename(path)
    out = os.path.join(tmp, name + ".xml")
    saved = os.path.join(tmp, name + ".saved.pdf")
    r = run([tool, "transexport", path, out, saved])
    if r.returncode != 0:
        return ["transexport exit %d: %s" % (r.returncode, r.stderr.strip())]
    if not re.search(r"^stories: \d+ paragraphs: \d+$", r.stdout, re.M):
        problems.append("no summary line: %r" % r.stdout)
    lint = run(["xmllint", "--noout", out])
    if lint.returncode != 0:
        problems.append("xmllint: " + lint.stderr.strip()[:300])
    with open(out, encoding="utf-8-sig") as f:
        xml = f.read()
    ids = para_ids(xml)
    reference = pdftext(path)
    if not ids and reference and words(reference):
        problems.append("no paragraphs exported")
    if len(ids) != len(set(ids)):
        problems.append("paragraph ids repeat")
    if ids and "<STORY" not in xml:
        problems.append("no STORY element")
    exported = collections.Counter(words(xml_text(xml)))
    if reference is not None:
        want = collections.Counter(words(reference))
        extra = exported - want
        found = sum((exported & want).values())
        if extra:
            problems.append("words pdftotext does not have: %s" % list(extra.elements())[:10])
        if want and found < 0.9 * sum(want.values()):
            problems.append("only %d of %d words exported" % (found, sum(want.values())))
    check = run(["qpdf", "--check", saved])
    if check.returncode not in (0, 3):
        problems.append("qpdf --check SAVED: " + (check.stdout + check.stderr).strip()[-300:])
    if reference is not None and pdftext(saved) != reference:
        problems.append("SAVED shows other text than IN")
    qdf = os.path.join(tmp, name + ".qdf.pdf")
    run(["qpdf", "--qdf", "--object-streams=disable", saved, qdf])
    with open(qdf, "rb") as f:
        raw = f.read()
    marked = set(re.findall(rb"/FID (\d+)", raw))
    fields = len(re.findall(rb"/CalloutName \(TRANSEG\)", raw))
    missing = [i for i in ids if i.encode() not in marked]
    if missing or fields < len(ids):
        problems.append("SAVED lacks the fields of paragraphs %s (%d TRANSEG fields)" % (missing[:10], fields))
    text_out = os.path.join(tmp, name + ".txt")
    r3 = run([tool, "transexport", "--template", "transText.cfg", path, text_out, os.path.join(tmp, "t.pdf")])
    if r3.returncode != 0:
        problems.append("plain-text export exit %d: %s" % (r3.returncode, r3.stderr.strip()))
    else:
        with open(text_out, encoding="utf-8-sig") as f:
            plain = f.read()
        if not plain.startswith("1D00D1") or plain.count("1FONTS2") != 1:
            problems.append("plain text: no 1D00D1 start or not one font table")
        elif plain.index("1FONTS2") < plain.rfind("{{P"):
            problems.append("plain text: font table before the text")
        if imports:
            problems += check_import(tool, name + ".t", os.path.join(tmp, "t.pdf"), text_out, tmp, "transText.cfg")
    # The unchanged XML import always runs: it finds every paragraph whole and leaves it.
    problems += check_import(tool, name, saved, out, tmp, upper=imports)
    problems += check_truncated(tool, name, saved, out, tmp)
    rc = run([tool, "transexport", "--count", path])
    m = re.search(r"^words: (\d+) letters: (\d+)$", rc.stdout, re.M)
    if not m:
        problems.append("--count: %r %r" % (rc.stdout, rc.stderr))
    else:
        n = sum(exported.values())
        if abs(int(m.group(1)) - n) > max(2, 0.1 * n):
            problems.append("--count gives %s words, the export %d" % (m.group(1), n))
    return problems


def check_slices(tool, path, tmp):
    problems = []
    pages = os.path.join(tmp, "pages11.pdf")
    r = run(["qpdf", "--empty", "--pages", path, path, path, "1-3", "--", pages])
    if r.returncode not in (0, 3):
        return ["qpdf could not make the 11-page file: " + r.stderr.strip()]
    out = os.path.join(tmp, "pages11.txt")
    r = run([tool, "transexport", "--template", "transText.cfg", "--slice", "4", pages, out,
             os.path.join(tmp, "pages11.saved.pdf")])
    if r.returncode != 0:
        return ["sliced export exit %d: %s" % (r.returncode, r.stderr.strip())]
    slices = re.findall(r"^slice (\d+-\d+)$", r.stdout, re.M)
    if slices != ["1-5", "6-10", "11-11"]:
        problems.append("slices %s" % slices)
    with open(out, encoding="utf-8-sig") as f:
        plain = f.read()
    if plain.count("1FONTS2") != 1 or plain.count("1D00D1") != 1:
        problems.append("sliced export: %d font tables, %d starts" % (plain.count("1FONTS2"), plain.count("1D00D1")))
    elif plain.index("1FONTS2") < plain.rfind("{{P"):
        problems.append("sliced export: font table before the last slice's text")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("--files", nargs="*")
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--pages-file")
    ap.add_argument("--import", dest="imports", action="store_true")
    ap.add_argument("--import-page")
    a = ap.parse_args()
    for t in ("xmllint", "pdftotext", "qpdf"):
        if not shutil.which(t):
            print("missing " + t)
            return 77
    corpus = a.corpus or os.path.join(os.environ.get("TARVO_SHARED_DIR", ""), "corpus", "samples")
    files = a.files or (sorted(os.listdir(corpus)) if a.all else SAMPLES)
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for f in files:
            path = f if os.path.isabs(f) else os.path.join(corpus, f)
            if not path.endswith(".pdf"):
                continue
            problems = check_file(a.tool, path, tmp, a.imports)
            print("%s %s%s" % ("FAIL" if problems else "ok", os.path.basename(path),
                               "".join("\n  " + p for p in problems)))
            failed += bool(problems)
        if a.import_page:
            page = os.path.join(tmp, "page1.pdf")
            # Page 1 alone, cut by qpdf: a file without an information dictionary.
            r = run(["qpdf", "--empty", "--pages", a.import_page, "1", "--", page])
            problems = check_file(a.tool, page, tmp, True) if r.returncode in (0, 3) else \
                ["could not take page 1: " + r.stderr.strip()]
            print("%s page 1 round trip%s" % ("FAIL" if problems else "ok", "".join("\n  " + p for p in problems)))
            failed += bool(problems)
        if a.pages_file:
            problems = check_slices(a.tool, a.pages_file, tmp)
            print("%s slices%s" % ("FAIL" if problems else "ok", "".join("\n  " + p for p in problems)))
            failed += bool(problems)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
