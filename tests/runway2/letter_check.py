#!/usr/bin/env python3
"""Page and font macros on the committed 3-page letter-size groff document (data/letter3.pdf,
made from data/letter3.ms with `groff -ms -Tpdf -P-pletter`; body text Times-Roman 10 pt).

`ipdtool macros --doc letter3.pdf --page 2` of
[PAGENUM]|[PAGECOUNT]|[PAGEHEIGHT in]|[PAGEWIDTH cm]|[FONTBASESIZE rtf]|[FONTBASESIZE %] must give
0002|3|11.00|21.59|20|100, and an RTF document made from [RTFFONTTABLE][RTFCOLORTABLE] and the
page's text (pdftotext) must be read by `unrtf --text` with that text. Exit 77 (skipped) when the
build has no page analysis yet (the base font comes from it).

  tests/runway2/letter_check.py --tool build/bin/ipdtool --data tests/runway2/data
"""
import argparse
import os
import subprocess
import sys
import tempfile

WANT = "0002|3|11.00|21.59|20|100"


def run(argv, stdin=None):
    return subprocess.run(argv, capture_output=True, text=True, input=stdin, timeout=300)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--data", required=True)
    args = ap.parse_args()
    pdf = os.path.join(args.data, "letter3.pdf")
    p = run([args.tool, "stats", pdf])
    if p.returncode == 2 and "analysis not available" in p.stderr:
        print("skipped: no page analysis in this build")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tpl = os.path.join(tmp, "t.tpl")
        with open(tpl, "w") as f:
            f.write("[PAGENUM]|[PAGECOUNT]|[PAGEHEIGHT in]|[PAGEWIDTH cm]|[FONTBASESIZE rtf]|[FONTBASESIZE %]")
        p = run([args.tool, "macros", "--doc", pdf, "--page", "2", tpl])
        print("macros: %r (exit %d)" % (p.stdout, p.returncode))
        if p.returncode != 0 or p.stdout != WANT:
            failures.append("macros gave %r (exit %d, %s), want %r" % (p.stdout, p.returncode, p.stderr.strip(), WANT))
        text = run(["pdftotext", "-f", "2", "-l", "2", pdf, "-"]).stdout
        body = "".join("\\par " + line.replace("\\", "\\\\").replace("{", "\\{").replace("}", "\\}")
                       .replace("[", "").replace("]", "") + "\n" for line in text.splitlines() if line.strip())
        with open(tpl, "w") as f:
            f.write("{\\rtf1\\ansi\\deff0 [RTFFONTTABLE][RTFCOLORTABLE]\\f0\\fs[FONTBASESIZE rtf] " + body + "}\n")
        p = run([args.tool, "macros", "--doc", pdf, "--page", "2", tpl])
        rtf = os.path.join(tmp, "letter.rtf")
        with open(rtf, "w") as f:
            f.write(p.stdout)
        print(p.stdout.split("\\par")[0])
        u = run(["unrtf", "--text", rtf])
        words = [w for w in text.split() if w.isalpha()][:40]
        got = u.stdout.split()
        missing = [w for w in words if w not in got]
        print("unrtf: exit %d, %d of %d words of the page found" % (u.returncode, len(words) - len(missing), len(words)))
        if p.returncode != 0 or u.returncode != 0 or missing or "{\\fonttbl" not in p.stdout:
            failures.append("RTF: macros exit %d, unrtf exit %d, missing %s" % (p.returncode, u.returncode, missing[:5]))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
