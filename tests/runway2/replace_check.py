#!/usr/bin/env python3
"""Find and replace of the Runway engine against qpdf and poppler.

Usage: replace_check.py --tool IPDTOOL [--files F...] [--corpus DIR] [--jobs N] [--fit MODE]

Text: `ipdtool replace --word [--fit MODE] IN OUT the teh` on each file. OUT must pass `qpdf --check`;
`pdftotext OUT` must hold no whole-word "the" (any case) and as many "teh", "Teh" and "TEH"
as IN held "the", "The" and "THE"; `pdffonts OUT` must list no unembedded font that IN did
not; pages of IN without a whole-word "the" must render identically at 72 dpi (`compare -metric
AE` 0). A file whose matches were left because a font lacks "h", "e" or "t" (exit 3) is
reported and skipped. Files of the corpus are read with the password its manifest gives (for
every tool); a file the manifest lists with 0 pages must be refused: exit 2, one line on stderr,
no OUT. Links: a file with a URI link to "http://example.org/a%20b" is run
through `ipdtool replace --links IN OUT "a b" "c d"`; `pdfinfo -url OUT` must list
"http://example.org/c%20d".

Exit 0 when every file passes, 1 otherwise (also on a crash or a sanitizer report).
"""
import argparse
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "writer"))
import wtools  # noqa: E402

TIMEOUT = 300
SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")


def run(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None


def text_of(path, page=None, password=None):
    cmd = ["pdftotext", "-enc", "UTF-8"] + wtools.password_args("poppler", password)
    if page:
        cmd += ["-f", str(page), "-l", str(page)]
    res = run(cmd + [path, "-"])
    return res.stdout.decode("utf-8", "replace") if res and res.returncode == 0 else None


def counts(text, word):
    found = re.findall(r"\b%s\b" % word, text, re.IGNORECASE)
    return {w: found.count(w) for w in (word.lower(), word.capitalize(), word.upper())}


def unembedded(path, password=None):
    res = run(["pdffonts"] + wtools.password_args("poppler", password) + [path])
    out = set()
    if not res or res.returncode != 0:
        return out
    for line in res.stdout.decode("utf-8", "replace").splitlines()[2:]:
        cols = line.split()
        # name type [encoding words] emb sub uni object ID: emb is the fifth column from the end
        if len(cols) >= 7 and cols[-5] == "no":
            out.add(cols[0].split("+")[-1])
    return out


def page_count(path, password=None):
    res = run(["pdfinfo"] + wtools.password_args("poppler", password) + [path])
    m = re.search(r"^Pages:\s+(\d+)", res.stdout.decode("utf-8", "replace"), re.M) if res else None
    return int(m.group(1)) if m else 0


def same_render(a, b, page, tmp, password=None):
    pa, pb = os.path.join(tmp, "a%d" % page), os.path.join(tmp, "b%d" % page)
    for src, dst in ((a, pa), (b, pb)):
        res = run(["pdftoppm"] + wtools.password_args("poppler", password) +
                  ["-r", "72", "-f", str(page), "-l", str(page), "-singlefile", "-png", src, dst])
        if not res or res.returncode != 0:
            return False
    res = run(["compare", "-metric", "AE", pa + ".png", pb + ".png", "null:"])
    return res is not None and res.stderr.decode().strip().split()[0] in ("0", "0.0")


def check_text(tool, path, fit, listed=None):
    """Problems of one file, [] when it passes, None when skipped; listed is its manifest row."""
    problems = []
    password = listed["password"] if listed and wtools.has_password(listed["password"]) else None
    refused = listed is not None and listed["pages"] == "0"
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.pdf")
        res = run([tool, "replace", "--word"] + wtools.password_args("ipdtool", password) +
                  (["--fit", fit] if fit else []) + [path, out, "the", "teh"])
        if res is None:
            return ["timeout"]
        err = res.stderr.decode("utf-8", "replace")
        if refused:
            # a file without pages is refused: exit 2, one clear line, OUT untouched
            if any(s in err for s in SANITIZER) or res.returncode != 2 or len(err.strip().splitlines()) != 1 or \
                    os.path.exists(out):
                return ["expected a refusal (no pages): exit %d, out %s: %s" %
                        (res.returncode, "written" if os.path.exists(out) else "absent", err.strip()[-300:])]
            return []
        if any(s in err for s in SANITIZER) or res.returncode not in (0, 3):
            return ["exit %d: %s" % (res.returncode, err.strip()[-300:])]
        if res.returncode == 3:
            return None  # a font lacks a letter: skipped
        check = run(["qpdf", "--check"] + wtools.password_args("qpdf", password) + [out])
        if not check or check.returncode != 0:
            problems.append("qpdf --check: %s" % (check.stdout.decode()[-200:] if check else "timeout"))
        before, after = text_of(path, password=password), text_of(out, password=password)
        if before is None or after is None:
            return problems + ["pdftotext failed"]
        was, now, left = counts(before, "the"), counts(after, "teh"), counts(after, "the")
        if sum(left.values()):
            problems.append("whole-word the left: %s" % left)
        if [was["the"], was["The"], was["THE"]] != [now["teh"], now["Teh"], now["TEH"]]:
            problems.append("counts the/The/THE %s -> teh/Teh/TEH %s" % (was, now))
        new_fonts = unembedded(out, password) - unembedded(path, password)
        if new_fonts:
            problems.append("new unembedded fonts: %s" % sorted(new_fonts))
        for page in range(1, page_count(path, password) + 1):
            page_text = text_of(path, page, password) or ""
            if not sum(counts(page_text, "the").values()) and not same_render(path, out, page, tmp, password):
                problems.append("page %d without a match renders differently" % page)
    return problems


def link_fixture(path):
    """A one-page file with a URI link to http://example.org/a%20b (cross-references by qpdf)."""
    objs = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
        4: "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [72 700 200 720] "
           "/A << /S /URI /URI (http://example.org/a%20b) >> >>",
    }
    raw = "%PDF-1.7\n" + "".join("%d 0 obj\n%s\nendobj\n" % (n, objs[n]) for n in sorted(objs))
    raw += "trailer\n<< /Root 1 0 R /Size 5 >>\n%%EOF\n"
    with open(path + ".raw", "w") as f:
        f.write(raw)
    res = run(["qpdf", "--object-streams=disable", path + ".raw", path])
    return res is not None and res.returncode in (0, 3)


def check_links(tool):
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "link.pdf"), os.path.join(tmp, "out.pdf")
        if not link_fixture(src):
            return ["cannot make the link fixture"]
        res = run([tool, "replace", "--links", src, out, "a b", "c d"])
        if not res or res.returncode != 0:
            return ["links: exit %s %s" % (res.returncode if res else "timeout", res.stderr.decode()[-200:] if res else "")]
        urls = run(["pdfinfo", "-url", out])
        listed = urls.stdout.decode("utf-8", "replace") if urls else ""
        if "http://example.org/c%20d" not in listed:
            return ["links: pdfinfo -url lists %r" % listed.strip()[-200:]]
    return []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--files", nargs="*", default=[])
    ap.add_argument("--corpus")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--fit", help="none, line or reflow (default: the tool's)")
    args = ap.parse_args()
    files = list(args.files)
    if args.corpus:
        files += sorted(glob.glob(os.path.join(args.corpus, "samples", "*.pdf")))
    # manifest rows by file name, for the corpus's passwords and page counts
    listed = {}
    if args.corpus:
        listed = {os.path.basename(r["file"]): r for r in wtools.manifest(args.corpus)}
    else:
        for f in files:
            corpus = os.path.dirname(os.path.dirname(os.path.abspath(f)))
            if os.path.exists(os.path.join(corpus, "manifest.tsv")):
                listed.update({os.path.basename(r["file"]): r for r in wtools.manifest(corpus)})
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = pool.map(lambda p: check_text(args.tool, p, args.fit, listed.get(os.path.basename(p))), files)
        for path, problems in zip(files, jobs):
            name = os.path.basename(path)
            if problems is None:
                print("%s: skipped (a font lacks a letter)" % name)
            elif problems:
                failed += 1
                print("%s: FAIL %s" % (name, "; ".join(problems)))
            else:
                print("%s: ok" % name)
    problems = check_links(args.tool)
    print("links: %s" % ("; ".join(problems) if problems else "ok"))
    failed += bool(problems)
    print("files failing: %d of %d" % (failed, len(files) + 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
