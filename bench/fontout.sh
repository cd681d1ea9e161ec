#!/usr/bin/env bash
# Font output benchmark, one run, Release build in build-release/:
#  1. "ipdtool subset --font all" of a page carrying whole DejaVuSans and WenQuanYi Micro Hei
#     (embedded with "embedfont --no-subset", each showing a paragraph) against
#     "gs -sDEVICE=pdfwrite -dSubsetFonts=true" of the same file and "pyftsubset" of the two
#     font files with the same texts;
#  2. "ipdtool outlines" of the same file against "gs -sDEVICE=pdfwrite -dNoOutputFonts".
# Prints CPU seconds (user + system) and peak memory of each, and the ratios (ours / theirs).
# Usage: [JOBS=2] bench/fontout.sh [corpus folder, default ../shared/corpus beside the source tree]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-"$root/../shared/corpus"}
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SHARED_DIR="$(dirname "$corpus")" >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target ipdtool >/dev/null
python3 - "$build/bin/ipdtool" "$corpus" <<'PY'
import os, subprocess, sys, tempfile
tool, corpus = sys.argv[1], sys.argv[2]
SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
HEI = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
LATIN = ("The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "
         "Sphinx of black quartz, judge my vow: 0123456789 \u00e0\u00e9\u00ee\u00f5\u00fc\u00df \u0394\u03bb\u03c9")
HAN = ("\u6c38\u548c\u4e5d\u5e74\uff0c\u5c81\u5728\u7678\u4e11\uff0c\u66ae\u6625\u4e4b\u521d\uff0c\u4f1a\u4e8e"
       "\u4f1a\u7a3d\u5c71\u9634\u4e4b\u5170\u4ead\uff0c\u4fee\u798a\u4e8b\u4e5f\u3002\u7fa4\u8d24\u6bd5\u81f3"
       "\uff0c\u5c11\u957f\u54b8\u96c6\u3002\u6b64\u5730\u6709\u5d07\u5c71\u5cfb\u5cad\uff0c\u8302\u6797\u4fee\u7af9")

def run_one(argv):
    """Runs one command; (CPU seconds, peak RSS MiB) of that process alone. Fails on error."""
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1), os.dup2(fd, 2)
        os.execvp(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1
    if code not in (0, 3):  # ipdtool answers 3 when it kept something
        sys.exit("failed (%d): %s" % (code, " ".join(argv)))
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0

def both(runs):
    return sum(r[0] for r in runs), max(r[1] for r in runs)

def report(what, ours, theirs, name):
    print("%s: ours %.2fs CPU %.1f MiB; %s %.2fs CPU %.1f MiB; ratio CPU %.2f memory %.2f"
          % (what, ours[0], ours[1], name, theirs[0], theirs[1], ours[0] / max(theirs[0], 1e-6),
             ours[1] / max(theirs[1], 1e-6)))

with tempfile.TemporaryDirectory() as w:
    base = os.path.join(corpus, "samples", "001-trivial_minimal-document.pdf")
    full = os.path.join(w, "full.pdf")
    subprocess.run([tool, "embedfont", base, full, "--no-subset", "--font", SANS, "--text", LATIN,
                    "--font", HEI + ":0", "--text", HAN], check=True, stdout=subprocess.DEVNULL)
    print("input: %s, %.1f MiB (DejaVuSans and WenQuanYi Micro Hei whole)" % (base, os.path.getsize(full) / 2**20))
    ours = run_one([tool, "subset", full, os.path.join(w, "ours.pdf"), "--font", "all"])
    gs = run_one(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dSubsetFonts=true",
                  "-sOutputFile=" + os.path.join(w, "gs.pdf"), full])
    ft = both([run_one(["pyftsubset", SANS, "--text=" + LATIN, "--output-file=" + os.path.join(w, "s.ttf")]),
               run_one(["pyftsubset", HEI, "--font-number=0", "--text=" + HAN,
                        "--output-file=" + os.path.join(w, "h.ttf")])])
    print("sizes: ours %.0f KiB, gs %.0f KiB" % (os.path.getsize(os.path.join(w, "ours.pdf")) / 1024,
                                                  os.path.getsize(os.path.join(w, "gs.pdf")) / 1024))
    report("subset", ours, gs, "gs")
    report("subset", ours, ft, "pyftsubset (both fonts)")
    ours = run_one([tool, "outlines", full, os.path.join(w, "outl.pdf")])
    gs = run_one(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dNoOutputFonts",
                  "-sOutputFile=" + os.path.join(w, "gso.pdf"), full])
    report("outlines", ours, gs, "gs")
PY
