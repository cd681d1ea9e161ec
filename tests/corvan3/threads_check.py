"""Article-thread export of the two-column, two-thread fixture (data/threads.pdf).

HTML with a file per article: N-Index, N_T01 and N_T02 are written; each article holds its own
words in bead order (left columns: zebra001..zebra080; right columns: apple001..apple080) and
none of the other's; the index lists the titles case-ignored ("apple story" first), the navigation
bars lead to the neighbours in that order and to the index, and every local link resolves. One HTML file: the index heading and #article_NN links in title order,
then both articles with their anchors. Plain text in one file keeps the document's order. The
threads starting on page 2 (none): nothing written, exit 3. Gridded text of page 1 (text with
"Retain Layout") keeps the right column at one character position on all ten rows.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run(argv):
    return subprocess.run(argv, capture_output=True, timeout=300)


def lcs(a, b):
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0]
        for j, y in enumerate(b):
            cur.append(prev[j] + 1 if x == y else max(prev[j + 1], cur[j]))
        prev = cur
    return prev[-1]


def ours(text, word):
    return re.findall(r"\b%s\d{3}\b" % word, text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("pdf")
    args = ap.parse_args()
    fails = []
    expect = {w: ["%s%03d" % (w, i) for i in range(1, 81)] for w in ("zebra", "apple")}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "pages")
        os.mkdir(out)
        p = run([args.tool, "export", "--threads", "all", "--format", "html1", "--set", "File Per Page=1",
                 "--set", "Output Images=0", args.pdf, os.path.join(out, "threads.html")])
        names = sorted(os.listdir(out))
        if p.returncode != 0 or names != ["threads-Index.html", "threads_T01.html", "threads_T02.html"]:
            fails.append("per article: exit %d, files %s: %s" % (p.returncode, names, p.stderr.decode()[-300:]))
        else:
            for name, word, other in (("threads_T01.html", "zebra", "apple"), ("threads_T02.html", "apple", "zebra")):
                text = open(os.path.join(out, name), encoding="utf-8").read()
                got = ours(text, word)
                share = lcs(got, expect[word]) / 80
                if share < 0.95 or ours(text, other):
                    fails.append("%s: %s words in bead order %.3f, %d of the other article" %
                                 (name, word, share, len(ours(text, other))))
                for ref in re.findall(r'(?i)href="([^"#]+)"', text):
                    if not os.path.exists(os.path.join(out, ref)):
                        fails.append("%s: link to missing %s" % (name, ref))
            # title order: T02 ("apple story") first, T01 last
            for name, links in (("threads_T02.html", ["threads-Index.html", "threads_T01.html"]),
                                ("threads_T01.html", ["threads_T02.html", "threads-Index.html"])):
                got = re.findall(r'HREF="([^"]+)"', open(os.path.join(out, name), encoding="utf-8").read())
                if got != links * 2:
                    fails.append("%s: navigation bars link %s" % (name, got))
            index = open(os.path.join(out, "threads-Index.html"), encoding="utf-8").read()
            order = re.findall(r'href="(threads_T0\d\.html)"', index)
            if "Extracted 2 threads from" not in index or order != ["threads_T02.html", "threads_T01.html"]:
                fails.append("index: %s" % index[:400])

        one = os.path.join(tmp, "one")
        os.mkdir(one)
        # The index heading names the file: a name holding markup characters is written as text.
        marked = os.path.join(tmp, "x&y<b>.pdf")
        shutil.copyfile(args.pdf, marked)
        p = run([args.tool, "export", "--threads", "all", "--format", "html1", "--set", "File Per Page=0",
                 "--set", "Output Images=0", marked, os.path.join(one, "all.html")])
        text = open(os.path.join(one, "all.html"), encoding="utf-8").read() if p.returncode == 0 else ""
        links = re.findall(r'href="#(article_\d\d)"', text)
        anchors = re.findall(r'name="(article_\d\d)"', text)
        if links != ["article_02", "article_01"] or anchors != links or "Extracted 2 threads from" not in text:
            fails.append("one file: exit %d, links %s, anchors %s" % (p.returncode, links, anchors))
        if "x&amp;y&lt;b&gt;.pdf" not in text or "<b>" in text:
            fails.append("one file: the file name is not escaped in the index heading")
        elif text.find("apple001") > text.find("zebra001"):
            fails.append("one file: articles not in title order")

        p = run([args.tool, "export", "--threads", "all", "--format", "text", "--set", "File Per Page=0",
                 "--set", "Output Images=0", args.pdf, os.path.join(one, "all.txt")])
        text = open(os.path.join(one, "all.txt"), encoding="utf-8").read() if p.returncode == 0 else ""
        got = re.findall(r"\b(?:zebra|apple)\d{3}\b", text)
        if lcs(got, expect["zebra"] + expect["apple"]) / 160 < 0.95:
            fails.append("text: exit %d, words %s" % (p.returncode, got[:12]))

        # gridded text of page 1: ten rows, the right column at one character position
        p = run([args.tool, "export", "--format", "text", "--set", "Retain Layout=1", "--set", "File Per Page=0",
                 "--set", "Output Images=0", args.pdf, os.path.join(one, "grid.txt"), "1"])
        text = open(os.path.join(one, "grid.txt"), encoding="utf-8").read() if p.returncode == 0 else ""
        rows = [line for line in text.split("\n") if "zebra" in line]
        starts = {line.find("apple") for line in rows}
        lefts = {line.find("zebra") for line in rows}
        if len(rows) != 10 or len(starts) != 1 or len(lefts) != 1 or min(starts) < 40:
            fails.append("gridded: exit %d, %d rows, right column at %s: %r" % (p.returncode, len(rows), sorted(starts), text[:300]))

        none = os.path.join(tmp, "none")
        os.mkdir(none)
        p = run([args.tool, "export", "--threads", "2", "--format", "html1", args.pdf, os.path.join(none, "x.html")])
        if p.returncode != 3 or os.listdir(none):
            fails.append("no thread on page 2: exit %d, files %s" % (p.returncode, os.listdir(none)))
    for f in fails:
        print("FAIL", f)
    print("threads: %d failures" % len(fails))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
