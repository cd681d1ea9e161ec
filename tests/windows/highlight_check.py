#!/usr/bin/env python3
"""Text highlights of a saved file.

highlight_check.py quads FILE       prints the QuadPoints of each /Highlight, one line each.
highlight_check.py colour FILE PPM  exits 1 unless the page picture (pdftoppm -r 72 of the
                                     first page) shows the highlight's yellow over at least
                                     a third of every quad (the words' ink stays dark).
"""
import json
import subprocess
import sys


def quads(path):
    out = subprocess.run(["qpdf", "--json=2", path], check=True, capture_output=True).stdout
    found = []
    for obj in json.loads(out)["qpdf"][1].values():
        value = obj.get("value")
        if isinstance(value, dict) and value.get("/Subtype") == "/Highlight":
            found.append([float(n) for n in value.get("/QuadPoints", [])])
    return found


def read_ppm(path):
    data = open(path, "rb").read()
    magic, w, h, _, pixels = data.split(maxsplit=4)
    assert magic == b"P6"
    return int(w), int(h), pixels


def covered(numbers, picture):
    w, h, pixels = picture
    for q in range(0, len(numbers) - 7, 8):
        xs, ys = numbers[q:q + 8:2], numbers[q + 1:q + 8:2]
        x0, x1 = int(min(xs)) + 1, int(max(xs)) - 1
        y0, y1 = int(h - max(ys)) + 1, int(h - min(ys)) - 1
        yellow = total = 0
        for y in range(max(y0, 0), min(y1, h)):
            for x in range(max(x0, 0), min(x1, w)):
                r, g, b = pixels[(y * w + x) * 3:(y * w + x) * 3 + 3]
                total += 1
                yellow += r >= 200 and g >= 200 and b <= 100
        if total == 0 or yellow * 3 < total:
            print(f"quad {q // 8 + 1}: {yellow} of {total} pixels yellow", file=sys.stderr)
            return False
    return True


if __name__ == "__main__":
    if sys.argv[1] == "quads":
        for numbers in quads(sys.argv[2]):
            print(" ".join(f"{n:g}" for n in numbers))
    else:
        found = quads(sys.argv[2])
        sys.exit(0 if found and all(covered(n, read_ppm(sys.argv[3])) for n in found) else 1)
