#!/usr/bin/env python3
"""Checks the colour pickers' model conversions (`ipdtool colours`) against independent
formulas: HSB against the standard library's RGB-to-HLS conversion (hue modulo 360), grey and
CMYK against the fixed formulas of the pixel conversions, and each model back to RGB within
one step of the colour it came from.

usage: colour_models.py IPDTOOL
"""
import colorsys
import subprocess
import sys


def main():
    out = subprocess.run([sys.argv[1], "colours"], capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    if len(lines) != 4096:
        print(f"colour_models: {len(lines)} lines, not 4096")
        return 1
    bad = 0
    for line in lines:
        parts = [p.split() for p in line.split("|")]
        r, g, b = (int(v) for v in parts[0])
        grey = float(parts[1][0])
        hsb = [float(v) for v in parts[2]]
        cmyk = [float(v) for v in parts[3]]
        back = [[float(v) for v in p] for p in parts[4:7]]
        h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
        want_hsb = [(h * 360) % 360, s * 100, l * 100]
        got_hsb = [hsb[0] % 360, hsb[1], hsb[2]]
        k = min(255 - r, 255 - g, 255 - b)
        want_cmyk = [(255 - r - k) * 100 / 255, (255 - g - k) * 100 / 255, (255 - b - k) * 100 / 255, k * 100 / 255]
        if r == g == b == 0:
            want_cmyk = [0, 0, 0, 100]
        checks = [
            ("grey", [grey], [100 - (r + g + b) / 3 * 100 / 255], 0.01),
            ("hsb", got_hsb, want_hsb, 1.0),
            ("cmyk", cmyk, want_cmyk, 0.01),
        ] + [(name, p, [r, g, b], 1.0) for name, p in zip(("grey->rgb", "hsb->rgb", "cmyk->rgb"), back)]
        for name, got, want, tol in checks:
            if name == "hsb" and abs(got[0] - want[0]) > 359:  # hue 0 and 360 are one hue
                got[0] = want[0]
            if name == "grey->rgb":
                want = [(r + g + b) / 3] * 3
            if any(abs(x - y) > tol for x, y in zip(got, want)):
                if bad < 10:
                    print(f"colour_models: {r} {g} {b}: {name} {got} wanted {want}")
                bad += 1
    print(f"colour_models: 4096 colours, {bad} differ")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
