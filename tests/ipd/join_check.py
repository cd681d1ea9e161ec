#!/usr/bin/env python3
"""ipdtool join checked with qpdf, pdfinfo, pdftotext and mutool.

Usage: join_check.py --tool IPDTOOL --corpus CORPUS_DIR [--sample FILE...] [--keep DIR] [--quick]

Joins the sample PDFs (default: every corpus sample qpdf opens without a password and with
pages), a JPEG and a PNG made by pdftoppm (after the first PDF and at the end), and checks:
qpdf --check is clean; the page count is the inputs' pages + 2; each page's text (pdftotext)
equals its source page's; the image pages are 594 x 828 with a CropBox inside; mutool's outline
is the first file's outline followed by one "Bookmarks from <file>" branch per later file's outline
with the pages shifted. Then a ghostscript file with pdfmark links and sample 009 (named
destinations) joined after a 3-page file keep every GoTo link on the copy of its target page.
A failed join leaves no OUT and nothing in $TMPDIR. Exit 0 when every check holds.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 300
problems = []


def run(cmd, env=None, check=True):
    p = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, env=env)
    if check and p.returncode not in (0, 3):
        raise RuntimeError("%s: exit %d: %s" % (" ".join(cmd), p.returncode, p.stderr.decode(errors="replace")[-500:]))
    return p


def problem(text):
    problems.append(text)
    print("PROBLEM:", text)


def pages_of(path):
    out = run(["pdfinfo", path]).stdout.decode(errors="replace")
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def page_text(path, i):
    return run(["pdftotext", "-q", "-f", str(i), "-l", str(i), path, "-"], check=False).stdout


def outline(path):
    p = run(["mutool", "show", path, "outline"], check=False)
    items = []
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        body = line[1:]
        depth = len(body) - len(body.lstrip("\t")) - 1
        body = body.lstrip("\t")
        end = body.rfind('"\t')
        if not body.startswith('"') or end < 0:
            continue
        m = re.match(r"#page=(\d+)", body[end + 2:])
        items.append((depth, int(m.group(1)) if m else 0, body[1:end]))
    return items


def link_targets(path):
    """(page index of the link, page index of its target) for every GoTo link, from qpdf --json."""
    j = json.loads(run(["qpdf", "--json", "--json-key=pages", "--json-key=qpdf", path]).stdout)
    objects = j.get("objects") or j.get("qpdf", [{}, {}])[1]
    pages = [p["object"] for p in j["pages"]]
    index = {p: i for i, p in enumerate(pages)}

    def obj(ref):
        v = objects.get("obj:" + ref, objects.get(ref))
        return v.get("value", v) if isinstance(v, dict) and "value" in v else v

    dests = {}
    links = []
    for i, p in enumerate(pages):
        annots = obj(p).get("/Annots", [])
        if isinstance(annots, str):
            annots = obj(annots)
        for a in annots or []:
            a = obj(a) if isinstance(a, str) else a
            if not isinstance(a, dict) or a.get("/Subtype") != "/Link":
                continue
            d = a.get("/Dest")
            act = a.get("/A")
            act = obj(act) if isinstance(act, str) else act
            if d is None and isinstance(act, dict) and act.get("/S") == "/GoTo":
                d = act.get("/D")
            if d is None:
                continue
            if isinstance(d, str) and " R" in d:
                d = obj(d)
            links.append((i, d))
    return links, index


def resolve(d, index, names):
    if isinstance(d, list) and d:
        return index.get(d[0], "dead")
    if isinstance(d, str):
        key = d
        return names.get(key, "named:" + key)
    return "other"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--sample", nargs="*")
    ap.add_argument("--keep")
    ap.add_argument("--quick", action="store_true", help="links of the pdfmark file only (not sample 009)")
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="joincheck")
    try:
        inputs = []
        with open(os.path.join(a.corpus, "manifest.tsv")) as f:
            for row in f.read().splitlines()[1:]:
                name, _, _, pages, _, password = row.split("\t")[:6]
                if name.startswith("samples/") and password == "-" and pages.isdigit() and int(pages) > 0:
                    if a.sample is None or name in a.sample:
                        inputs.append(os.path.join(a.corpus, name))
        first = inputs[0]
        jpg = os.path.join(tmp, "page.jpg")
        png = os.path.join(tmp, "page.png")
        run(["pdftoppm", "-r", "30", "-jpeg", "-singlefile", "-f", "1", "-l", "1", first, jpg[:-4]])
        run(["pdftoppm", "-r", "30", "-png", "-singlefile", "-f", "1", "-l", "1", first, png[:-4]])
        files = [inputs[0], jpg] + inputs[1:] + [png]
        out = os.path.join(tmp, "joined.pdf")
        env = dict(os.environ, TMPDIR=os.path.join(tmp, "t"))
        os.mkdir(env["TMPDIR"])
        p = run([a.tool, "join", out] + files, env=env)
        if p.returncode != 0:
            problem("join failed: " + p.stderr.decode(errors="replace"))
            return 1
        if os.listdir(env["TMPDIR"]):
            problem("left in TMPDIR: %s" % os.listdir(env["TMPDIR"]))
        q = run(["qpdf", "--check", out], check=False)
        if q.returncode != 0:
            problem("qpdf --check: exit %d %s" % (q.returncode, q.stderr.decode(errors="replace")[-300:]))
        # Pages and text, source page by source page.
        expected = []
        want_outline = []
        for f in files:
            if f in (jpg, png):
                expected.append(("image", None, None))
                continue
            n = pages_of(f)
            shift = len(expected)
            items = outline(f)
            if items:
                if f == files[0]:
                    want_outline += items
                else:
                    want_outline.append((0, 0, "Bookmarks from " + os.path.basename(f)))
                    want_outline += [(d + 1, pg + shift if pg else 0, t) for d, pg, t in items]
            for i in range(1, n + 1):
                expected.append(("pdf", f, i))
        got_pages = pages_of(out)
        if got_pages != len(expected):
            problem("pages: %d, want %d" % (got_pages, len(expected)))
        for k, (kind, f, i) in enumerate(expected, start=1):
            if kind == "image":
                box = run(["pdfinfo", "-box", "-f", str(k), "-l", str(k), out]).stdout.decode()
                media = re.search(r"MediaBox:\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", box).groups()
                crop = [float(x) for x in re.search(r"CropBox:\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", box).groups()]
                if [float(x) for x in media] != [0, 0, 594, 828] or crop == [0, 0, 594, 828] or crop[2] > 594 or crop[3] > 828:
                    problem("image page %d: MediaBox %s CropBox %s" % (k, media, crop))
            elif page_text(out, k) != page_text(f, i):
                problem("page %d: text differs from %s page %d" % (k, os.path.basename(f), i))
        got_outline = outline(out)
        if got_outline != want_outline:
            for x, (g, w) in enumerate(zip(got_outline + [None] * len(want_outline), want_outline + [None] * len(got_outline))):
                if g != w:
                    problem("outline item %d: got %r want %r" % (x + 1, g, w))
                    break
        # Links of a pdfmark file and of sample 009 joined after a 3-page file.
        three = next((f for f in inputs if pages_of(f) == 3), None)
        geo = os.path.join(a.corpus, "samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf")
        ps = os.path.join(tmp, "marks.ps")
        with open(ps, "w") as fh:
            fh.write("%!PS\n/Helvetica findfont 20 scalefont setfont\n")
            for pg in range(1, 4):
                fh.write("72 700 moveto (Page %d) show\n" % pg)
                fh.write("[ /Rect [70 690 200 720] /Page %d /View [/XYZ null null null] /Subtype /Link /ANN pdfmark\n"
                         % (4 - pg if pg != 2 else 1))
                fh.write("showpage\n")
        marks = os.path.join(tmp, "marks.pdf")
        run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", marks, ps])
        if three:
            links_out = os.path.join(tmp, "links.pdf")
            p = run([a.tool, "join", links_out, three, marks] + ([] if a.quick else [geo]), env=env)
            if p.returncode != 0:
                problem("link join failed: " + p.stderr.decode(errors="replace"))
            else:
                n3 = pages_of(three)
                nm = pages_of(marks)
                got_links, gindex = link_targets(links_out)
                for src, shift in ((marks, n3),) + (() if a.quick else ((geo, n3 + nm),)):
                    want_links, windex = link_targets(src)
                    want = []
                    names = {}
                    for i, d in want_links:
                        t = resolve(d, windex, names)
                        if isinstance(d, str):
                            # Named destination: where mutool says the page is (1-based).
                            t = named_target(src, d)
                        want.append((i + shift, t + shift if isinstance(t, int) else t))
                    got = [(i, resolve(d, gindex, {})) for i, d in got_links if shift <= i < shift + pages_of(src)]
                    if sorted(got) != sorted(want):
                        bad = sorted(set(want) - set(got))[:3]
                        problem("links of %s: %d kept of %d; first lost %s" % (os.path.basename(src),
                                len(set(got) & set(want)), len(want), bad))
        if a.keep:
            shutil.copytree(tmp, a.keep, dirs_exist_ok=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("join check: %d problems" % len(problems))
    return 1 if problems else 0


NAMED_CACHE = {}


def named_target(path, name):
    """0-based page index of a named destination (string key of the Names/Dests tree), by qpdf."""
    if path not in NAMED_CACHE:
        NAMED_CACHE[path] = named_targets(path)
    return NAMED_CACHE[path].get(name, "unresolved")


def named_targets(path):
    """Every named destination of the Names/Dests tree: name -> 0-based page index."""
    j = json.loads(run(["qpdf", "--json", "--json-key=qpdf", "--json-key=pages", path]).stdout)
    objects = j.get("objects") or j.get("qpdf", [{}, {}])[1]
    pages = {p["object"]: i for i, p in enumerate(j["pages"])}

    def obj(ref):
        v = objects.get("obj:" + ref, objects.get(ref))
        return v.get("value", v) if isinstance(v, dict) and "value" in v else v

    found = {}

    def walk(node, depth=0):
        node = obj(node) if isinstance(node, str) else node
        if not isinstance(node, dict) or depth > 32:
            return
        names = node.get("/Names", [])
        names = obj(names) if isinstance(names, str) else names
        for k in range(0, len(names) - 1, 2):
            v = names[k + 1]
            v = obj(v) if isinstance(v, str) and " R" in v else v
            if isinstance(v, dict):
                v = v.get("/D")
            found.setdefault(names[k], pages.get(v[0], "dead") if isinstance(v, list) else "other")
        for kid in (obj(node["/Kids"]) if isinstance(node.get("/Kids"), str) else node.get("/Kids", [])):
            walk(kid, depth + 1)

    for ref, v in objects.items():
        v = v.get("value", v) if isinstance(v, dict) and "value" in v else v
        if isinstance(v, dict) and v.get("/Type") == "/Catalog":
            names = v.get("/Names")
            names = obj(names) if isinstance(names, str) else names
            if isinstance(names, dict) and "/Dests" in names:
                walk(names["/Dests"])
    return found


if __name__ == "__main__":
    sys.exit(main())
