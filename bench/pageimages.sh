#!/usr/bin/env bash
# Page image benchmark, one run, Release build in build-release/, over the corpus samples that
# hold images (pdfimages -list):
#  1. "ipdtool extractpictures --format png" against "pdfimages -png";
#  2. "ipdtool downsample --colour 0:150 --grey 0:150" against Ghostscript's pdfwrite
#     downsampling colour and grey images to 150 ppi.
# Prints wall and CPU seconds and peak memory of each, and the ratios (ours first).
# Usage: [JOBS=2] bench/pageimages.sh [corpus folder, default ../shared/corpus beside the source tree]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-"$root/../shared/corpus"}
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SHARED_DIR="$(dirname "$corpus")" >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target ipdtool >/dev/null
python3 - "$root/bench" "$build/bin/ipdtool" "$corpus" <<'PY'
import os, shutil, subprocess, sys, tempfile
sys.path.insert(0, sys.argv[1])
import benchlib
tool, corpus = sys.argv[2], sys.argv[3]

def has_images(path, pw):
    argv = ["pdfimages", "-list"] + (["-upw", pw] if pw else []) + [path]
    try:
        out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=60).stdout
    except subprocess.TimeoutExpired:
        return False
    return len(out.splitlines()) > 2

rows = [r for r in benchlib.file_set("samples", corpus) if not r[1] and has_images(*r)]
work = tempfile.mkdtemp(prefix="bench-pageimages")

def folder():
    """A new empty output folder for one run (the runs write many files)."""
    return tempfile.mkdtemp(dir=work)

out_pdf = os.path.join(work, "out.pdf")
try:
    benchlib.run_table("extract pictures as PNG", rows, [
        ("ipdtool extractpictures", lambda p, pw: [tool, "extractpictures", p, folder(), "--format", "png"]),
        ("pdfimages -png", lambda p, pw: ["pdfimages", "-png", p, os.path.join(folder(), "img")]),
    ], rounds=1)
    benchlib.run_table("downsample colour and grey to 150 ppi", rows, [
        ("ipdtool downsample", lambda p, pw: [tool, "downsample", p, out_pdf, "--colour", "0:150", "--grey", "0:150"]),
        ("gs pdfwrite", lambda p, pw: ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                       "-dDownsampleColorImages=true", "-dColorImageResolution=150",
                                       "-dColorImageDownsampleThreshold=1.0", "-dColorImageDownsampleType=/Bicubic",
                                       "-dDownsampleGrayImages=true", "-dGrayImageResolution=150",
                                       "-dGrayImageDownsampleThreshold=1.0", "-dGrayImageDownsampleType=/Bicubic",
                                       "-sOutputFile=" + out_pdf, p]),
    ], rounds=1)
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
