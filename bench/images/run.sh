#!/usr/bin/env bash
# Image stream benchmark: an 8,000 x 8,000 photo-like RGB raw file written as PNG and as TIFF by
# "ipdtool imgwrite" (Release build in build-release/) against ImageMagick's convert doing the
# same job in one run: PNG with libpng's defaults (-quality 65) and TIFF with PackBits
# (-compress RLE). Prints wall-clock time and peak RSS of both and the ratios.
# Usage: [JOBS=4] bench/images/run.sh [work folder, default a new temporary folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-release"
work=${1:-$(mktemp -d)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target ipdtool >/dev/null
raw="$work/photo.rgb"
if [ ! -s "$raw" ]; then
  # Smooth shapes with fine grain: compresses like a photograph, not like a flat test card.
  convert -size 1000x1000 -seed 7 plasma:fractal -resize 8000x8000 -attenuate 0.4 +noise Gaussian \
          -depth 8 "rgb:$raw"
fi
python3 - "$build/bin/ipdtool" "$raw" "$work" <<'PY'
import os, resource, subprocess, sys, time
tool, raw, work = sys.argv[1:4]

def measure(argv):
    start = time.monotonic()
    p = subprocess.Popen(argv)
    _, status, usage = os.wait4(p.pid, 0)
    if status:
        sys.exit("failed: %s" % " ".join(argv))
    return time.monotonic() - start, usage.ru_maxrss / 1024.0

jobs = [
    ("png", [tool, "imgwrite", "--format", "png", "8000x8000", raw, work + "/ours.png"],
            ["convert", "-size", "8000x8000", "-depth", "8", "rgb:" + raw, "-quality", "65", work + "/theirs.png"]),
    ("tiff", [tool, "imgwrite", "--format", "tiff", "8000x8000", raw, work + "/ours.tif"],
             ["convert", "-size", "8000x8000", "-depth", "8", "rgb:" + raw, "-compress", "RLE", work + "/theirs.tif"]),
]
for name, ours, theirs in jobs:
    t1, m1 = measure(ours)
    t2, m2 = measure(theirs)
    print("%-4s ours %6.2f s %7.1f MB | convert %6.2f s %7.1f MB | time ratio %.2f, memory ratio %.2f"
          % (name, t1, m1, t2, m2, t1 / t2, m1 / m2))
PY
