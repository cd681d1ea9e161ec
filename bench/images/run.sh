#!/usr/bin/env bash
# Image stream benchmark: an 8,000 x 8,000 photo-like RGB raw file written as PNG and as TIFF by
# "ipdtool imgwrite" (Release build in build-release/) against ImageMagick's convert doing the
# same job in one run: PNG with libpng's defaults (-quality 65) and TIFF with PackBits
# (-compress RLE). Prints wall-clock time and peak RSS of both and the ratios.
# Then the memory of scaling: a 20,000 x 20,000 grey Flate image exported at 1,000 x 1,000 by
# "ipdtool picture" in the four formats (peak RSS, goal below 100 MB; BMP stores rows bottom up
# and goes through the temporary file), and no temporary file left behind.
# Usage: [JOBS=4] bench/images/run.sh [work folder, default a new temporary folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-release"
work=${1:-$(mktemp -d)}
mkdir -p "$work"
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

big="$work/big.pdf"
if [ ! -s "$big" ]; then
  python3 - "$root/tests/runway2" "$big" <<'PY'
import sys, zlib
sys.path.insert(0, sys.argv[1])
from image_commands import write_pdf  # the picture checks' one-page PDF writer
W = H = 20000
z = zlib.compressobj(6)
base = bytes(range(256)) * (W // 256 + 2)
data = b"".join([z.compress(base[(y * 7) % 256:(y * 7) % 256 + W]) for y in range(H)] + [z.flush()])
write_pdf(sys.argv[2], [(b"/Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"
                         % (W, H), None, data)])
PY
fi
mkdir -p "$work/tmp"
for fmt in png jpeg tiff bmp; do
  TMPDIR="$work/tmp" /usr/bin/time -f "big image to 1000x1000 $fmt: %e s, peak RSS %M KB" \
      "$build/bin/ipdtool" picture --format "$fmt" --size 1000x1000 "$big" 5 "$work/big.$fmt"
done
left=$(ls -A "$work/tmp" | wc -l)
echo "temporary files left: $left"
