"""Pictures of an export over a one-picture sample: HTML refers to the picture file it wrote (the
file name and the reference number the picture alike), and RTF carries the picture inside the
text as hexadecimal data with no picture file or image tag left beside it."""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("pdf")
    args = ap.parse_args()
    fails = []
    with tempfile.TemporaryDirectory() as tmp:
        html = os.path.join(tmp, "html")
        os.mkdir(html)
        p = subprocess.run([args.tool, "export", "--format", "html3", "--set", "File Per Page=0", args.pdf,
                            os.path.join(html, "o.html")], capture_output=True, timeout=300)
        text = open(os.path.join(html, "o.html"), encoding="utf-8", errors="replace").read() if p.returncode == 0 else ""
        sources = re.findall(r'(?i)\bsrc="([^"]+)"', text)
        if not sources or any(not os.path.exists(os.path.join(html, s)) for s in sources):
            fails.append("html: exit %d, pictures %s, files %s" % (p.returncode, sources, os.listdir(html)))
        rtf = os.path.join(tmp, "rtf")
        os.mkdir(rtf)
        p = subprocess.run([args.tool, "export", "--format", "rtf", "--set", "File Per Page=0", args.pdf,
                            os.path.join(rtf, "o.rtf")], capture_output=True, timeout=300)
        text = open(os.path.join(rtf, "o.rtf"), encoding="latin-1").read() if p.returncode == 0 else ""
        hexed = re.search(r"\\pict\\(?:jpeg|png)blip[^\n]*\n[0-9a-f]{128}\n", text)
        if not hexed or "aBY45" in text or os.listdir(rtf) != ["o.rtf"]:
            fails.append("rtf: exit %d, picture data %s, files %s" % (p.returncode, bool(hexed), os.listdir(rtf)))
    for f in fails:
        print("FAIL", f)
    print("pictures: %d failures" % len(fails))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
