#!/usr/bin/env bash
# Font benchmark, one run, Release build in build-release/:
#  1. the installed font list of /usr/share/fonts built without a cache ("ipdtool fontlist
#     --no-cache", every face's naming table read) against "fc-scan" of the same folder;
#  2. when "ipdtool fonts" exists: the document font lists of every corpus file against pdffonts.
# Prints wall-clock and CPU seconds, peak memory and the ratios (ours / theirs).
# Usage: [JOBS=4] bench/fonts.sh [corpus folder, default ../shared/corpus beside the source tree]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-"$root/../shared/corpus"}
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SHARED_DIR="$(dirname "$corpus")" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target ipdtool >/dev/null
python3 - "$build/bin/ipdtool" "$corpus" <<'PY'
import os, resource, subprocess, sys, time
tool, corpus = sys.argv[1], sys.argv[2]

def run_one(argv):
    """Runs one command bounded by 60 s; (wall, CPU seconds, peak RSS KiB, timed out)."""
    before = time.monotonic()
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1), os.dup2(fd, 2)
        # Bounded: a tool that loops on one file must not stop the whole measurement.
        os.execvp("timeout", ["timeout", "60"] + argv)
    _, status, usage = os.wait4(pid, 0)
    hung = os.WIFEXITED(status) and os.WEXITSTATUS(status) == 124
    return time.monotonic() - before, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, hung

def total(results):
    """Wall, CPU seconds and the largest peak RSS (MiB) of the runs."""
    return (sum(r[0] for r in results), sum(r[1] for r in results), max(r[2] for r in results) / 1024.0)

def measure(argvs):
    return total([run_one(a) for a in argvs])

def report(what, ours, theirs, name):
    print("%s: ours %.2fs wall %.2fs CPU %.1f MiB; %s %.2fs wall %.2fs CPU %.1f MiB; ratio wall %.2f CPU %.2f memory %.2f"
          % (what, ours[0], ours[1], ours[2], name, theirs[0], theirs[1], theirs[2],
             ours[0] / theirs[0], ours[1] / theirs[1], ours[2] / theirs[2]), flush=True)

# Warm the page cache first so that both sides read the same cached files.
measure([["fc-scan", "--format", "%{file}\n", "/usr/share/fonts"]])
report("installed list of /usr/share/fonts (no cache)",
       measure([[tool, "fontlist", "--folder", "/usr/share/fonts", "--no-cache"]]),
       measure([["fc-scan", "--format", "%{file}|%{index}|%{fullname[0]}|%{family[0]}|%{style[0]}\n",
                 "/usr/share/fonts"]]), "fc-scan")

has_fonts = subprocess.run([tool], capture_output=True, text=True).stderr.find("ipdtool fonts") >= 0
if has_fonts:
    files = []
    with open(os.path.join(corpus, "manifest.tsv")) as f:
        head = f.readline().rstrip("\n").split("\t")
        for line in f:
            r = dict(zip(head, line.rstrip("\n").split("\t")))
            if r.get("password", "-") in ("-", "?"):
                files.append(os.path.join(corpus, r["file"]))
    # Each file once per tool; a file either tool runs past the bound on (pdffonts loops on one
    # damaged qpdf file) is left out of both totals.
    ours = [run_one([tool, "fonts", p]) for p in files]
    theirs = [run_one(["pdffonts", p]) for p in files]
    hung = [i for i in range(len(files)) if ours[i][3] or theirs[i][3]]
    if hung:
        print("left out (a tool ran past 60 s): " + ", ".join(os.path.basename(files[i]) for i in hung), flush=True)
    keep = [i for i in range(len(files)) if i not in hung]
    report("document font lists of %d corpus files" % len(keep),
           total([ours[i] for i in keep]), total([theirs[i] for i in keep]), "pdffonts")
else:
    print("ipdtool fonts is not built yet: the document font list half is not measured")
PY
