#!/usr/bin/env python3
"""Zone renders against pdftoppm (on demand; CTest runs one file).

For page 1 of each samples/ file (unturned pages that open): the middle half of the crop box,
its edges put on the 150-dpi pixel grid from the page's top-left corner, goes through
`ipdtool zone --dpi 150` and `ipdtool zone --dpi 150 --smooth`. Each PNG must measure the zone
times 150/72 (+-1 px; `identify`), and differ from `pdftoppm -r 150 -x -y -W -H` of the same
pixels (`compare -metric AE -fuzz 10%`, both cut to their common size) in at most 3 % of them,
or 1.5 times the share in which pdftoppm and `mutool draw -r 150` differ from each other there
when that is more (the two references disagree on anti-aliased text edges and on CMYK images
by more than 3 %). Prints one line per failure and the pass counts.

  tests/runway2/zone_check.py --tool build/bin/ipdtool --corpus ../shared/corpus [--files a.pdf,b.pdf]
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "writer"))
import wtools  # noqa: E402  (manifest and password helpers)

os.environ.setdefault("TARVO_HOME", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))

DPI = 150
BOUND = 0.03


def run(argv, timeout=300):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def page_box(pdf, password):
    """(crop box L B R T, rotation) of page 1, or None."""
    p = run(["pdfinfo", "-box", "-f", "1", "-l", "1"] + (["-upw", password] if password else []) + [pdf])
    if not p or p.returncode:
        return None
    crop, rot = None, 0
    for line in p.stdout.splitlines():
        if line.startswith("Page    1 CropBox:"):
            crop = [float(v) for v in line.split(":", 1)[1].split()]
        elif line.startswith("Page    1 rot:"):
            rot = int(line.split(":", 1)[1])
    return (crop, rot) if crop else None


def size_of(png):
    p = run(["identify", "-format", "%w %h", png])
    try:
        w, h = p.stdout.split()
        return int(w), int(h)
    except (AttributeError, ValueError):
        return None


def ae_ratio(a, b, tmp):
    """Differing pixels / pixels over the common size of two PNGs."""
    sa, sb = size_of(a), size_of(b)
    if not sa or not sb:
        return 1.0
    w, h = min(sa[0], sb[0]), min(sa[1], sb[1])
    ca, cb = os.path.join(tmp, "ca.png"), os.path.join(tmp, "cb.png")
    for src, dst in ((a, ca), (b, cb)):
        run(["convert", src, "-crop", "%dx%d+0+0" % (w, h), "+repage", dst])
    p = run(["compare", "-metric", "AE", "-fuzz", "10%", ca, cb, "null:"])
    try:
        return float(p.stderr.split()[0]) / (w * h)
    except (AttributeError, ValueError, IndexError):
        return 1.0


def check(tool, pdf, password, tmp):
    """A list of failure texts (empty: passed), or None when the file is skipped."""
    box = page_box(pdf, password)
    if not box or box[1] % 360:
        return None
    (L, B, R, T), _ = box
    s = DPI / 72.0
    # The middle half, on the pixel grid counted from the crop box's top-left corner.
    x0, x1 = round((R - L) / 4 * s), round((R - L) * 3 / 4 * s)
    y0, y1 = round((T - B) / 4 * s), round((T - B) * 3 / 4 * s)
    zone = (L + x0 / s, T - y1 / s, L + x1 / s, T - y0 / s)
    want = (x1 - x0, y1 - y0)
    ref = os.path.join(tmp, "ref")
    pw = ["-upw", password] if password else []
    p = run(["pdftoppm", "-r", str(DPI), "-f", "1", "-l", "1", "-x", str(x0), "-y", str(y0), "-W", str(want[0]),
             "-H", str(want[1]), "-png", "-singlefile"] + pw + [pdf, ref])
    if not p or p.returncode:
        return None
    # The second reference: mutool's page cut to the same pixels.
    mu = os.path.join(tmp, "mu.png")
    p = run(["mutool", "draw", "-q", "-r", str(DPI), "-o", mu] + (["-p", password] if password else []) + [pdf, "1"])
    bound = BOUND
    if p and p.returncode == 0 and os.path.exists(mu):
        muc = os.path.join(tmp, "muc.png")
        run(["convert", mu, "-crop", "%dx%d+%d+%d" % (want[0], want[1], x0, y0), "+repage", muc])
        bound = max(BOUND, 1.5 * ae_ratio(ref + ".png", muc, tmp))
    fails = []
    for extra in ([], ["--smooth"]):
        out = os.path.join(tmp, "zone.png")
        if os.path.exists(out):
            os.unlink(out)
        p = run([tool, "zone", "--dpi", str(DPI), "--zone", "%.4f,%.4f,%.4f,%.4f" % zone] + extra +
                wtools.password_args("ipdtool", password) + [pdf, out])
        name = "zone" + ("".join(" " + e for e in extra))
        if not p or p.returncode != 0 or not os.path.exists(out):
            fails.append("%s: exit %s %s" % (name, p.returncode if p else "timeout", (p.stderr.strip() if p else "")))
            continue
        got = size_of(out)
        if not got or abs(got[0] - want[0]) > 1 or abs(got[1] - want[1]) > 1:
            fails.append("%s: size %s, want %dx%d" % (name, got, want[0], want[1]))
        r = ae_ratio(out, ref + ".png", tmp)
        if r > bound:
            fails.append("%s: %.2f %% of the pixels differ from pdftoppm (bound %.2f %%)" % (name, 100 * r, 100 * bound))
        print("  %s %s: %s, %.2f %% differ (bound %.2f %%)" % (os.path.basename(pdf), name, got, 100 * r, 100 * bound))
    return fails


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--files", help="comma-separated file names of samples/")
    args = ap.parse_args()
    only = set(args.files.split(",")) if args.files else None
    passed = failed = skipped = 0
    with tempfile.TemporaryDirectory() as tmp:
        for row in wtools.manifest(args.corpus):
            rel = row["file"]
            if not rel.startswith("samples/") or (only and os.path.basename(rel) not in only):
                continue
            if row["pages"] in ("0", "?") or (row["encrypted"] == "yes" and not wtools.has_password(row["password"])):
                skipped += 1
                continue
            password = row["password"] if wtools.has_password(row["password"]) else None
            fails = check(args.tool, os.path.join(args.corpus, rel), password, tmp)
            if fails is None:
                skipped += 1
            elif fails:
                failed += 1
                for f in fails:
                    print("FAIL %s: %s" % (rel, f))
            else:
                passed += 1
    print("zones: %d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
