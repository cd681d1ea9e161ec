#!/usr/bin/env python3
"""Table check: numGlyphs, hmtx advances (x 1000 / unitsPerEm within 0.01; glyphs past
numberOfHMetrics take the last advance cut to a whole number) and every code of the chosen cmap
subtable from `ipdtool glyph --tables`, against fontTools (the library behind ttx).
Usage: tables.py --tool IPDTOOL FONTFILE[:FACE] ...   (exit 1 on a mismatch)"""
import argparse, subprocess, sys
from fontTools.ttLib import TTFont

def ours(tool, path, face):
    out = subprocess.run([tool, "glyph", path, "--face", str(face), "--tables"], capture_output=True, text=True,
                         timeout=600)
    if out.returncode:
        raise RuntimeError(out.stderr.strip())
    n, cmap, codes, adv = 0, None, {}, {}
    for line in out.stdout.splitlines():
        f = line.split()
        if f[0] == "numGlyphs": n = int(f[1])
        elif f[0] == "cmap": cmap = tuple(int(x) for x in f[1:])
        elif f[0] == "code": codes[int(f[1])] = int(f[2])
        elif f[0] == "hmtx": adv[int(f[1])] = float(f[2])
    return n, cmap, codes, adv

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("fonts", nargs="+")
    a = ap.parse_args()
    bad = 0
    for spec in a.fonts:
        path, _, face = spec.partition(":")
        face = int(face or 0)
        f = TTFont(path, fontNumber=face, lazy=True)
        order = f.getGlyphOrder()
        gid = {name: i for i, name in enumerate(order)}
        n, cmap, codes, adv = ours(a.tool, path, face)
        problems = []
        if n != f["maxp"].numGlyphs:
            problems.append("numGlyphs %d, ttx %d" % (n, f["maxp"].numGlyphs))
        upem = f["head"].unitsPerEm
        nh = f["hhea"].numberOfHMetrics
        last = None
        for i, name in enumerate(order):
            w = f["hmtx"][name][0]
            want = w * 1000.0 / upem
            if i < nh:
                last = want
            else:
                want = float(int(last))
            if abs(adv.get(i, -1) - want) > 0.01:
                problems.append("advance of %d: %.3f, ttx %.3f" % (i, adv.get(i, -1), want))
        if cmap:
            sub = f["cmap"].getcmap(cmap[0], cmap[1])
            want = {c: gid[g] for c, g in sub.cmap.items() if gid.get(g, 0) > 0 and c < 65536} if sub else {}
            for c in sorted(set(want) | set(codes)):
                if want.get(c) != codes.get(c):
                    problems.append("code %#x: %s, ttx %s" % (c, codes.get(c), want.get(c)))
        print("%s:%d: %d glyphs, cmap %s, %d codes, %d mismatches" % (path, face, n, cmap, len(codes), len(problems)))
        for p in problems[:10]:
            print("  " + p)
        bad += len(problems)
    return 1 if bad else 0

if __name__ == "__main__":
    sys.exit(main())
