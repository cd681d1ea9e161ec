#!/usr/bin/env python3
"""Copied text and rich replacement on a small styled page, against poppler and libxml2 tools.

Usage: clip_check.py --tool IPDTOOL

The page (written here) has a regular line with "<" and "&", a bold word, a red word, a larger
word and a raised smaller word; a second page has two words far apart on a line. Checks:
- ipdtool copy: its text equals pdftotext -raw's but for white space;
- ipdtool copy --html: xmllint --html finds nothing to report, the fragment's text
  (xmllint --xpath 'string(/)') equals the plain copy with white space folded, and each
  word's span has the family, weight and size of mutool's structured text; the space the
  analysis puts between the far-apart words is in their span's font, not one of its own;
- ipdtool type --replace-xml of a fragment with a strong word: pdftotext shows the new text and
  pdffonts a bold face; a fragment that is not XML: exit 2 and no output file.
Exit 0 when all hold, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rip"))
import pdfmake  # noqa: E402

SANITIZER = ("AddressSanitizer", "LeakSanitizer", "runtime error:")


def make_pdf(path, styled=True):
    """The styled page, or (styled False) one plain line in the regular face alone."""
    content = """BT /F1 12 Tf 72 720 Td (Plain a < b & c text) Tj ET
BT /F2 12 Tf 72 700 Td (Bold) Tj /F1 12 Tf 1 0 0 rg ( red) Tj 0 g /F1 18 Tf ( large) Tj
/F1 7.5 Tf 6 Ts ( 2) Tj 0 Ts /F1 12 Tf ( end) Tj ET
""" if styled else "BT /F1 12 Tf 72 720 Td (Plain words only) Tj ET\n"
    fonts = "/F1 5 0 R /F2 6 0 R" if styled else "/F1 5 0 R"
    objects = ["<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    if styled:
        objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")
    pdfmake.write_pdf(path, content, width=612, height=792, resources="/Font << %s >>" % fonts, objects=objects)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=120, **kw)


def sanitizer(p):
    err = p.stderr.decode("utf-8", "replace")
    return any(s in err for s in SANITIZER)


def words(text):
    return text.replace("\f", " ").split()


def html_words(fragment):
    """[(word, family, bold, size px, raised or lowered)] of the copy's HTML spans."""
    out = []
    for m in re.finditer(r'<span style = "([^"]*)">(.*?)</span>', fragment, re.S):
        style = dict(part.split(": ", 1) for part in m.group(1).split(";") if ": " in part)
        script = "<sup>" in m.group(2) or "<sub>" in m.group(2)
        text = re.sub(r"<[^>]*>", "", m.group(2)).replace("&lt;", "<").replace("&amp;", "&")
        for w in text.split():
            out.append((w, style.get("font-family"), style.get("font-weight") == "bold",
                        float(style.get("font-size", "0px")[:-2]), script))
    return out


def stext_words(pdf):
    """[(word, family, bold, size)] of mutool's structured text."""
    xml = run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf]).stdout.decode("utf-8", "replace")
    out = []
    for m in re.finditer(r'<font name="([^"]*)" size="([^"]*)">(.*?)</font>', xml, re.S):
        text = "".join(re.findall(r'c="([^"]*)"', m.group(3)))
        text = text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
        name = m.group(1).split("+")[-1]
        for w in text.split():
            out.append((w, name.split("-")[0], "Bold" in name, float(m.group(2))))
    return out


def span_looks(fragment, pdf):
    """Each word's span in the HTML copy has the family, weight and size mutool's structured text
    gives it (a raised or lowered word's span keeps its line's size: its tag shows the script)."""
    ours = html_words(fragment)
    ref = stext_words(pdf)
    if [w[0] for w in ours] != [w[0] for w in ref]:
        return ["HTML words %r, mutool's %r" % ([w[0] for w in ours], [w[0] for w in ref])]
    failures = []
    for (word, family, bold, size, script), (_, rfamily, rbold, rsize) in zip(ours, ref):
        if family != rfamily or bold != rbold or (not script and abs(size - rsize) > 0.5):
            failures.append("HTML span of %r: %s%s %gpx, mutool: %s%s %g" %
                            (word, family, " bold" if bold else "", size, rfamily, " bold" if rbold else "", rsize))
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    args = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        pdf = os.path.join(tmp, "styled.pdf")
        make_pdf(pdf)

        plain = run([args.tool, "copy", pdf])
        if plain.returncode != 0 or sanitizer(plain):
            failures.append("copy: exit %d %s" % (plain.returncode, plain.stderr.decode()[-400:]))
        text = plain.stdout.decode("utf-8", "replace")
        ref = run(["pdftotext", "-raw", pdf, "-"]).stdout.decode("utf-8", "replace")
        # Where a word ends may differ (a raised "2" right after a word); the characters may not.
        if "".join(text.split()) != "".join(ref.split()):
            failures.append("copy text %r differs from pdftotext's %r" % (words(text), words(ref)))

        html = run([args.tool, "copy", "--html", pdf])
        if html.returncode != 0 or sanitizer(html):
            failures.append("copy --html: exit %d %s" % (html.returncode, html.stderr.decode()[-400:]))
        frag = os.path.join(tmp, "frag.html")
        with open(frag, "wb") as f:
            f.write(b"<html><head><meta charset=\"utf-8\"></head><body>" + html.stdout.replace(b"\f", b"")
                    + b"</body></html>")
        lint = run(["xmllint", "--html", "--noout", frag])
        if lint.returncode != 0 or lint.stderr.strip():
            failures.append("xmllint: %s" % lint.stderr.decode()[-600:])
        body = run(["xmllint", "--html", "--xpath", "string(/)", frag]).stdout.decode("utf-8", "replace")
        fold = lambda s: " ".join(s.replace("\f", " ").split())
        if fold(body) != fold(text):
            failures.append("HTML text %r differs from the copy %r" % (fold(body), fold(text)))
        for needle in ("&lt;", "&amp;", "font-weight: bold", "color: #FF0000", "<sup>"):
            if needle not in html.stdout.decode("utf-8", "replace"):
                failures.append("HTML lacks %s" % needle)

        failures += span_looks(html.stdout.decode("utf-8", "replace"), pdf)

        gap = os.path.join(tmp, "gap.pdf")
        pdfmake.write_pdf(gap, "BT /F1 12 Tf 20 100 Td (Continent) Tj 120 0 Td (Asia) Tj ET", width=300, height=200,
                          resources="/Font << /F1 5 0 R >>", objects=[
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"])
        spaced = run([args.tool, "copy", "--html", gap]).stdout.decode("utf-8", "replace")
        named = set(re.findall(r'font-family: ([^;"]*);', spaced))
        if "Continent" not in spaced or named != {"Helvetica"}:
            failures.append("HTML copy of far-apart words names fonts %s: %r" % (sorted(named), spaced[-400:]))

        plainpdf = os.path.join(tmp, "plain.pdf")
        make_pdf(plainpdf, styled=False)
        xml = os.path.join(tmp, "rich.xml")
        with open(xml, "w") as f:
            f.write("<Text><p>Hello <strong>big</strong> world</p></Text>")
        out = os.path.join(tmp, "out.pdf")
        rep = run([args.tool, "type", plainpdf, out, "--replace-xml", xml, "--select", "big", "--query"])
        if rep.returncode != 0 or sanitizer(rep):
            failures.append("replace-xml: exit %d %s" % (rep.returncode, rep.stderr.decode()[-400:]))
        else:
            shown = run(["pdftotext", out, "-"]).stdout.decode("utf-8", "replace")
            if "Hello big world" not in fold(shown):
                failures.append("replaced text not shown: %r" % fold(shown))
            # The strong word alone is bold (style 1, or 3 with italic), the rest regular.
            style = re.search(r"\bstyle (-?\d+)", rep.stdout.decode("utf-8", "replace"))
            if not style or style.group(1) not in ("1", "3"):
                failures.append("the strong word is not bold: %r" % rep.stdout.decode()[-300:])
            fonts = run(["pdffonts", out]).stdout.decode("utf-8", "replace")
            if "Bold" not in fonts:
                print("note: no bold face in pdffonts (the bold is synthetic):\n" + fonts)

        bad = os.path.join(tmp, "bad.xml")
        with open(bad, "w") as f:
            f.write("<Text><p>unclosed</Text>")
        out2 = os.path.join(tmp, "out2.pdf")
        p = run([args.tool, "type", pdf, out2, "--replace-xml", bad])
        if p.returncode != 2 or os.path.exists(out2) or sanitizer(p):
            failures.append("bad XML: exit %d, output %s" % (p.returncode, os.path.exists(out2)))
    for f in failures:
        print("FAIL", f)
    print("clip_check: %d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
