#!/usr/bin/env python3
"""ipdtool as a user meets it when something is wrong: each case runs the tool and checks its exit
code, its one line on stderr, what it printed and what it left on disk.

Usage: user_errors.py --tool IPDTOOL --corpus CORPUS

- a full disk (/dev/full) while a page image is written: exit 2, the system's reason named, no
  "page N" line printed; saves onto a small full tmpfs (in a private mount namespace, where the
  machine allows one): exit 2, one line naming "No space left on device", the file that was there
  untouched and nothing else left behind;
- output paths in a folder that does not exist (rewrite, join, pdfa, render, headers --out,
  pages, compare --out): exit 2, "no such folder", no folder made;
- page ranges past the last page or running backwards (text, render): exit 2 naming the range;
- a file with a user password opened with none or a wrong one: "Invalid user password";
- compare of files of different page counts: the pages only one file has are named, exit 3;
- headers without --out: the file as it was kept as "NAME backup.pdf", the default font
  (Arial) found through its installed metric twin;
- a font whose embedded program is damaged: drawn with a substitute, named, exit 3;
- a file whose cross-reference had to be rebuilt: named damaged on stderr (info, render);
- translation export of a page whose font entry makes no font: the text shown in the fallback
  font is exported in both forms under that font's name, and the plain-text form imports back
  as the XML form does.
Exit 0 when every check holds; each failure is one line on stdout.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

problems = []


def run(tool, *args):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


def expect(what, ok, detail=""):
    if not ok:
        problems.append("%s: %s" % (what, detail))


def on_small_disk(tool, tmp, size_kb, files, args):
    """Runs ipdtool ARGS with a SIZE_KB tmpfs mounted at TMP/disk in a private mount namespace,
    after copying FILES ({name: bytes}) onto it. Returns (rc, stderr, {name: bytes} left on the
    disk), or None when no namespace or tmpfs can be had here."""
    disk, seed, after = (os.path.join(tmp, d) for d in ("disk", "seed", "after"))
    for d in (disk, seed, after):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    for name, data in files.items():
        with open(os.path.join(seed, name), "wb") as f:
            f.write(data)
    script = ('mount -t tmpfs -o size=%dk tmpfs "$1" || exit 99; cp -p "$2"/. "$1"/ -r; shift 3; '
              '"$@" 2>"$0.err" >/dev/null; rc=$?; cp -pr "$DISK"/. "$AFTER"/; exit $rc')
    env = dict(os.environ, DISK=disk, AFTER=after)
    p = subprocess.run(["unshare", "-rm", "sh", "-c", script % size_kb, os.path.join(tmp, "small"), disk, seed, after,
                        tool] + args, env=env, capture_output=True, text=True, timeout=300)
    if p.returncode == 99 or not os.path.exists(os.path.join(tmp, "small.err")):
        return None
    left = {}
    for name in os.listdir(after):
        with open(os.path.join(after, name), "rb") as f:
            left[name] = f.read()
    with open(os.path.join(tmp, "small.err")) as f:
        err = f.read()
    return p.returncode, err, left


def one_page_pdf(resources, content, more):
    """A one-page file: catalogue 1, pages 2, page 3 with RESOURCES, content stream 4 and the
    objects MORE from 5 on, with its cross-reference table."""
    bodies = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources %s >>" % resources]
    data, offsets = b"%PDF-1.4\n", []
    for body in [b.encode() for b in bodies] + [b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)] + \
            [m.encode() for m in more]:
        offsets.append(len(data))
        data += b"%d 0 obj\n%s\nendobj\n" % (len(offsets), body)
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1)
    data += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return data + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    a = ap.parse_args()
    four = os.path.join(a.corpus, "samples", "004-pdflatex-4-pages_pdflatex-4-pages.pdf")
    locked = os.path.join(a.corpus, "samples", "005-libreoffice-writer-password_libreoffice-writer-password.pdf")
    tmp = tempfile.mkdtemp(prefix="usererrors")
    try:
        # A full disk.
        if os.path.exists("/dev/full"):
            rc, out, err = run(a.tool, "render", "--page", "1", four, "/dev/full")
            expect("render to a full disk", rc == 2 and os.strerror(28) in err and "page 1" not in out,
                   "rc %d out %r err %r" % (rc, out, err))

        # Saves onto a full disk: the file that was there is kept, nothing half written is left.
        original = open(four, "rb").read()
        nospace = os.strerror(28)
        saves = [
            ("rewrite", 16, {"o.pdf": b"old"}, ["rewrite", four, "DISK/o.pdf"]),
            ("pdfa", 16, {"o.pdf": b"old"}, ["pdfa", four, "DISK/o.pdf"]),
            ("render", 8, {}, ["render", "--page", "1", four, "DISK/p.png"]),
            ("headers in place, no room for the backup", 40, {"r.pdf": original},
             ["headers", "DISK/r.pdf", "--footer", "x"]),
            # The backup fits, the new file does not: both stay whole.
            ("headers in place", 60, {"r.pdf": original}, ["headers", "DISK/r.pdf", "--footer", "x"],
             {"r.pdf": original, "r backup.pdf": original}),
        ]
        # Every command that saves a document goes through the one save helper: its one line.
        sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
        helper = [
            ("pages", ["pages", four, "DISK/o.pdf", "--delete", "1"]),
            ("portfolio", ["portfolio", "DISK/o.pdf", four]),
            ("embedfont", ["embedfont", four, "DISK/o.pdf", "--font", sans, "--text", "x"]),
            ("subset", ["subset", four, "DISK/o.pdf"]),
            ("outlines", ["outlines", four, "DISK/o.pdf"]),
            ("downsample", ["downsample", four, "DISK/o.pdf"]),
            ("replace", ["replace", four, "DISK/o.pdf", "the", "a"]),
        ]
        saves += [(what, 16, {"o.pdf": b"old"}, args) for what, args in helper]
        for what, size, files, args, *kept in saves:
            disk = os.path.join(tmp, "disk")
            got = on_small_disk(a.tool, tmp, size, files, [x.replace("DISK", disk) for x in args])
            if got is None:
                print("no private tmpfs here: full-disk saves not checked")
                break
            rc, err, left = got
            expect(what + " onto a full disk", rc == 2 and nospace in err and len(err.strip().splitlines()) == 1,
                   "rc %d err %r" % (rc, err))
            if what in dict(helper):
                expect(what + " onto a full disk says so as every save does",
                       err.startswith("ipdtool: cannot save %s/o.pdf: " % disk), "err %r" % err)
            expect(what + " onto a full disk left", left == (kept[0] if kept else files), "files %s" % sorted(left))

        # Output folders that do not exist.
        missing = os.path.join(tmp, "missing", "deeper")
        out = os.path.join(missing, "out.pdf")
        cases = [
            ("rewrite", ["rewrite", four, out]),
            ("join", ["join", out, four]),
            ("pdfa", ["pdfa", four, out]),
            ("render", ["render", four, os.path.join(missing, "p.png")]),
            ("headers --out", ["headers", four, "--footer", "x", "--out", out]),
            ("pages", ["pages", four, out, "--delete", "1"]),
            ("compare --out", ["compare", four, four, "--out", out]),
        ]
        for what, args in cases:
            rc, _, err = run(a.tool, *args)
            expect(what + " into a missing folder", rc == 2 and "no such folder" in err, "rc %d err %r" % (rc, err))
            expect(what + " made no folder", not os.path.exists(os.path.join(tmp, "missing")))
            shutil.rmtree(os.path.join(tmp, "missing"), ignore_errors=True)

        # Page ranges.
        ranges = [
            (["text", four, "5-6"], "pages 5-6: the document has 4 pages"),
            (["text", four, "3-2"], "pages 3-2: the range runs backwards"),
            (["render", "--pages", "3-1", four, os.path.join(tmp, "p%d.png")], "pages 3-1: the range runs backwards"),
            (["render", "--pages", "2-9", four, os.path.join(tmp, "p%d.png")], "pages 2-9: the document has 4 pages"),
        ]
        for args, message in ranges:
            rc, out, err = run(a.tool, *args)
            expect(" ".join(args[:1] + args[-2:]), rc == 2 and message in err and not out,
                   "rc %d out %r err %r" % (rc, out[:80], err))
        expect("no page image of a wrong range", not [f for f in os.listdir(tmp) if f.endswith(".png")])

        # The password asked for.
        for extra in ([], ["--password", "wrong"]):
            rc, _, err = run(a.tool, "info", *extra, locked)
            expect("open with %s" % (extra or "no password"), rc == 2 and "Invalid user password" in err,
                   "rc %d err %r" % (rc, err))

        # Files of different page counts.
        two = os.path.join(tmp, "two.pdf")
        rc, _, err = run(a.tool, "pages", four, two, "--delete", "3-4")
        expect("pages --delete", rc == 0, err)
        rc, out, err = run(a.tool, "compare", two, four)
        expect("compare 2 and 4 pages", rc == 3 and "pages 3-4\tonly in B" in out and out.count("\npage ") == 1,
               "rc %d out %r err %r" % (rc, out, err))

        # A font whose embedded program is damaged: drawn with a substitute (the page has ink
        # where its text is) and named.
        if shutil.which("qpdf"):
            here = os.path.dirname(os.path.abspath(__file__))
            subprocess.run([sys.executable, os.path.join(here, "damaged_fixtures.py"), a.corpus, tmp], check=True)
            raw = os.path.join(tmp, "bad.raw")
            rc, out, err = run(a.tool, "render", "--dpi", "36", "--format", "raw", os.path.join(tmp, "badfont.pdf"), raw)
            expect("damaged font named", rc == 3 and "damaged: drawn with a substitute" in err and "BAAAAA+DejaVuSans" in err,
                   "rc %d err %r" % (rc, err))
            if os.path.exists(raw):
                pixels = open(raw, "rb").read()
                dark = sum(1 for b in pixels[::3] if b < 128)
                expect("damaged font drawn", dark > 200, "%d dark pixels" % dark)
            # A file whose cross-reference is rebuilt is named damaged, by info and by render.
            cut = os.path.join(tmp, "cut.pdf")
            for args in (["info", cut], ["render", "--dpi", "20", cut, os.path.join(tmp, "cut.png")]):
                rc, out, err = run(a.tool, *args)
                expect(args[0] + " of a cut file", rc in (0, 3) and cut + ": the file is damaged" in err,
                       "rc %d err %r" % (rc, err))

        # A translation export of a page whose font entry is a dictionary that makes no font
        # (no Subtype): its text is shown in the fallback font, which both forms name; the
        # plain-text form's font marker is looked up in its font table.
        nofont = os.path.join(tmp, "nofont.pdf")
        with open(nofont, "wb") as f:
            f.write(one_page_pdf("<< /Font << /F1 5 0 R >> >>", b"BT /F1 24 Tf 72 720 Td (Potato) Tj ET",
                                 ["<< /Type /Font /BaseFont /Courier >>"]))
        imported = {}
        for form, template in (("xml", "transXML.cfg"), ("txt", "transText.cfg")):
            exported = os.path.join(tmp, "nofont." + form)
            saved = os.path.join(tmp, "nofont-saved-%s.pdf" % form)
            rc, out, err = run(a.tool, "transexport", "--template", template, nofont, exported, saved)
            what = "%s export of a font that makes none" % form
            expect(what, rc == 0, "rc %d err %r" % (rc, err))
            if rc != 0:
                continue
            text = open(exported, encoding="utf-8-sig").read()
            if form == "xml":
                expect(what, "font-family:Helvetica;" in text and "Potato" in text, text)
            else:
                marker = re.search(r"\{\{F(\d+)\}\} Potato", text)
                expect(what, marker and "%04xHelvetica9F" % int(marker.group(1)) in text, text)
            # Imported back with a word changed: whatever the XML form does, the plain-text form does.
            changed = os.path.join(tmp, "nofont-changed." + form)
            with open(changed, "w", encoding="utf-8") as f:
                f.write(text.replace("Potato", "Kartoffel"))
            back = os.path.join(tmp, "nofont-back-%s.pdf" % form)
            rc, out, err = run(a.tool, "transimport", saved, changed, back)
            shown = subprocess.run(["pdftotext", back, "-"], capture_output=True, text=True).stdout.strip() \
                if shutil.which("pdftotext") and os.path.exists(back) else ""
            imported[form] = (rc, out, shown)
        if len(imported) == 2:
            expect("plain-text import of a font that makes none", imported["txt"] == imported["xml"] and
                   imported["xml"][0] in (0, 3), "%r" % imported)

        # Headers in place: a backup, and Arial from its metric twin.
        if os.path.exists("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"):
            inplace = os.path.join(tmp, "report.pdf")
            shutil.copy(four, inplace)
            rc, out, err = run(a.tool, "headers", inplace, "--footer", "Page [PAGENUM]")
            backup = os.path.join(tmp, "report backup.pdf")
            expect("headers in place", rc == 0 and "backup: " + backup in out, "rc %d out %r err %r" % (rc, out, err))
            expect("headers backup", os.path.exists(backup) and open(backup, "rb").read() == open(four, "rb").read())
            if shutil.which("pdffonts") and rc == 0:
                fonts = subprocess.run(["pdffonts", inplace], capture_output=True, text=True).stdout
                expect("headers default font", "LiberationSans" in fonts, fonts)
            if shutil.which("pdftotext") and rc == 0:
                text = subprocess.run(["pdftotext", "-f", "3", "-l", "3", inplace, "-"], capture_output=True,
                                      text=True).stdout
                expect("headers text", "Page 3" in text, text[-200:])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for p in problems:
        print("PROBLEM:", p)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
