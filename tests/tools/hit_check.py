#!/usr/bin/env python3
"""Point and rectangle hit tests of paths (ipdtool hit) against Ghostscript's infill, ineofill
and instroke on the same paths.

Usage: hit_check.py --tool IPDTOOL [--paths N] [--points N] [--rects N] [--seed S] [--keep DIR]

Paths are made at random (seeded) from m l c v y h re in one to three subpaths, each filled by
the nonzero or even-odd rule or stroked (width 1 to 10, round caps and joins: the hit test
grows a stroke's segments by half the width). Queries keep off the bands where the two may
honestly differ: points and rectangles within 1.5 of a fill's outline, and, on strokes, at a
distance from the centre line between half the width less 1 and the width plus 1.5. Exit 0
when every answer agrees, 1 otherwise (the disagreements listed), 2 when a tool fails.
"""
import argparse
import math
import os
import random
import subprocess
import sys
import tempfile

SIZE = 300.0
FLAT = 0.05  # flattening of curves for the distances here


def bezier(p0, p1, p2, p3):
    length = sum(math.dist(a, b) for a, b in ((p0, p1), (p1, p2), (p2, p3)))
    steps = max(4, int(length / FLAT ** 0.5))
    out = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        out.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return out


def make_path(rng):
    """A list of (op, numbers) and the subpaths as (points, closed)."""
    ops, subs = [], []
    pt = lambda: (round(rng.uniform(30, SIZE - 30), 2), round(rng.uniform(30, SIZE - 30), 2))
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.25:
            x, y = pt()
            w, h = round(rng.uniform(-120, 120), 2), round(rng.uniform(-120, 120), 2)
            if abs(w) < 5 or abs(h) < 5:
                w, h = 40, 30
            ops.append(("re", (x, y, w, h)))
            subs.append(([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], True))
            continue
        start = pt()
        ops.append(("m", start))
        points = [start]
        for _ in range(rng.randint(2, 5)):
            kind = rng.choice("llcvy")
            cur = points[-1]
            if kind == "l":
                p = pt()
                ops.append(("l", p))
                points.append(p)
            elif kind == "c":
                a, b, p = pt(), pt(), pt()
                ops.append(("c", a + b + p))
                points += bezier(cur, a, b, p)
            elif kind == "v":
                b, p = pt(), pt()
                ops.append(("v", b + p))
                points += bezier(cur, cur, b, p)
            else:
                a, p = pt(), pt()
                ops.append(("y", a + p))
                points += bezier(cur, a, p, p)
        closed = rng.random() < 0.5
        if closed:
            ops.append(("h", ()))
        subs.append((points, closed))
    return ops, subs


def segments(subs, close_all):
    for points, closed in subs:
        for a, b in zip(points, points[1:]):
            yield a, b
        if len(points) > 1 and (closed or close_all):
            yield points[-1], points[0]


def seg_dist(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    ln = dx * dx + dy * dy
    t = 0 if ln == 0 else max(0, min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / ln))
    return math.hypot(a[0] + t * dx - p[0], a[1] + t * dy - p[1])


def cross(a, b, c, d):
    def orient(p, q, r):
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
    return (orient(a, b, c) * orient(a, b, d) < 0) and (orient(c, d, a) * orient(c, d, b) < 0)


def rect_dist(r, a, b):
    """Distance from the segment to the closed rectangle (0 when they meet)."""
    x0, y0, x1, y1 = r
    inside = lambda p: x0 <= p[0] <= x1 and y0 <= p[1] <= y1
    if inside(a) or inside(b):
        return 0.0
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    edges = list(zip(corners, corners[1:] + corners[:1]))
    if any(cross(a, b, c, d) for c, d in edges):
        return 0.0
    return min([seg_dist(c, a, b) for c in corners] + [seg_dist(a, c, d) for c, d in edges] +
               [seg_dist(b, c, d) for c, d in edges])


def box_gap(r, s):
    """Distance between two boxes (x0, y0, x1, y1): 0 when they meet; no segment inside s is nearer r."""
    dx = max(s[0] - r[2], r[0] - s[2], 0.0)
    dy = max(s[1] - r[3], r[1] - s[3], 0.0)
    return math.hypot(dx, dy)


def nearest(q, chunks, distance):
    """The least distance from the query to the segments, passing over runs of segments whose
    box lies farther than the best found (the same least distance, a fraction of the work)."""
    box = q if len(q) == 4 else (q[0], q[1], q[0], q[1])
    best = math.inf
    for gap, bound, run in sorted(((box_gap(box, bound), bound, run) for bound, run in chunks), key=lambda c: c[0]):
        if gap >= best:
            break
        for a, b in run:
            d = distance(q, a, b)
            if d < best:
                best = d
    return best


def queries(rng, subs, paint, width, points, rects):
    fill = paint != "S"
    segs = list(segments(subs, fill))
    chunks = []
    for i in range(0, len(segs), 24):
        run = segs[i:i + 24]
        xs = [p[0] for seg in run for p in seg]
        ys = [p[1] for seg in run for p in seg]
        chunks.append(((min(xs), min(ys), max(xs), max(ys)), run))

    def off_band(distance):
        if fill:
            return distance > 1.5
        return not width / 2 - 1 <= distance <= width + 1.5

    def draw(count, make, distance):
        got = []
        for _ in range(count * 50):
            if len(got) == count:
                break
            q = make()
            if off_band(nearest(q, chunks, distance)):
                got.append(q)
        return got

    def rect():
        x, y = rng.uniform(0, SIZE), rng.uniform(0, SIZE)
        return (x, y, x + rng.uniform(0.5, 6), y + rng.uniform(0.5, 6))

    return (draw(points, lambda: (rng.uniform(0, SIZE), rng.uniform(0, SIZE)), seg_dist) +
            draw(rects, rect, rect_dist))


def pdf_ops(ops):
    return " ".join(" ".join("%g" % v for v in nums) + (" " if nums else "") + op for op, nums in ops)


def ps_ops(ops):
    out = []
    for op, n in ops:
        if op == "m":
            out.append("%g %g moveto" % n)
        elif op == "l":
            out.append("%g %g lineto" % n)
        elif op == "c":
            out.append("%g %g %g %g %g %g curveto" % n)
        elif op == "v":
            out.append("currentpoint %g %g %g %g curveto" % n)
        elif op == "y":
            out.append("%g %g %g %g 2 copy curveto" % n)
        elif op == "h":
            out.append("closepath")
        else:
            x, y, w, h = n
            out.append("%g %g moveto %g %g lineto %g %g lineto %g %g lineto closepath" %
                       (x, y, x + w, y, x + w, y + h, x, y + h))
    return " ".join(out)


def write_pdf(path, contents):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for c in contents:
        kids.append(len(objs) + 1)
        objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Contents %d 0 R >>" %
                    (SIZE, SIZE, len(objs) + 2))
        objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(c), c))
    objs[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids))
    data = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(data))
        data += ("%d 0 obj\n%s\nendobj\n" % (i + 1, o)).encode()
    xref = len(data)
    data += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode()
    for off in offsets:
        data += ("%010d 00000 n \n" % off).encode()
    data += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)).encode()
    with open(path, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--paths", type=int, default=50)
    ap.add_argument("--points", type=int, default=10000)
    ap.add_argument("--rects", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    work = args.keep or tempfile.mkdtemp(prefix="hitcheck")
    os.makedirs(work, exist_ok=True)
    contents, ps, lines, asked = [], ["1 setlinecap 1 setlinejoin 10 setmiterlimit"], [], []
    per_points = [args.points // args.paths + (1 if i < args.points % args.paths else 0) for i in range(args.paths)]
    per_rects = [args.rects // args.paths + (1 if i < args.rects % args.paths else 0) for i in range(args.paths)]
    for i in range(args.paths):
        ops, subs = make_path(rng)
        paint = rng.choice(["f", "f*", "S"])
        width = round(rng.uniform(1, 10), 2)
        contents.append(("%g w 1 J 1 j " % width if paint == "S" else "") + pdf_ops(ops) + " " + paint)
        test = {"f": "infill", "f*": "ineofill", "S": "instroke"}[paint]
        ps.append("newpath %s %s" % (ps_ops(ops), "%g setlinewidth" % width if paint == "S" else ""))
        for q in queries(rng, subs, paint, width, per_points[i], per_rects[i]):
            if len(q) == 2:
                ps.append("%.4f %.4f %s { (1) } { (0) } ifelse =" % (q[0], q[1], test))
                lines.append("%d %.4f %.4f" % (i + 1, q[0], q[1]))
            else:
                x0, y0, x1, y1 = q
                ps.append("{ %.4f %.4f %.4f %.4f setbbox %.4f %.4f moveto %.4f %.4f lineto %.4f %.4f lineto "
                          "%.4f %.4f lineto closepath } cvlit %s { (1) } { (0) } ifelse =" %
                          (x0, y0, x1, y1, x0, y0, x1, y0, x1, y1, x0, y1, test))
                lines.append("%d %.4f %.4f %.4f %.4f" % (i + 1, x0, y0, x1, y1))
            asked.append((i + 1, paint, width, q))
    pdf = os.path.join(work, "paths.pdf")
    write_pdf(pdf, contents)
    psfile = os.path.join(work, "hits.ps")
    with open(psfile, "w") as f:
        f.write("\n".join(ps) + "\nquit\n")
    gs = subprocess.run(["timeout", "600", "gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw", "-r720",
                         "-dDEVICEWIDTHPOINTS=%d" % SIZE, "-dDEVICEHEIGHTPOINTS=%d" % SIZE, "-dFIXEDMEDIA",
                         "-sOutputFile=/dev/null", psfile], capture_output=True, text=True)
    tool = subprocess.run(["timeout", "600", args.tool, "hit", pdf], input="\n".join(lines) + "\n",
                          capture_output=True, text=True)
    want, got = gs.stdout.split(), tool.stdout.split()
    if gs.returncode or tool.returncode or len(want) != len(asked) or len(got) != len(asked):
        print("tool failure: gs %d (%d answers) ipdtool %d (%d answers) of %d\n%s%s" %
              (gs.returncode, len(want), tool.returncode, len(got), len(asked), gs.stderr[-2000:], tool.stderr[-2000:]))
        return 2
    bad = [(a, w, g) for a, w, g in zip(asked, want, got) if w != g]
    n_points = sum(1 for a in asked if len(a[3]) == 2)
    print("%d paths, %d points, %d rectangles: %d disagree" % (args.paths, n_points, len(asked) - n_points, len(bad)))
    for (page, paint, width, q), w, g in bad[:40]:
        print("  page %d %s width %g query %s: gs %s ipdtool %s" % (page, paint, width,
                                                                    " ".join("%.3f" % v for v in q), w, g))
    if bad:
        print("files kept in", work)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
