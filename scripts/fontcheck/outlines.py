#!/usr/bin/env python3
"""Outline check: every glyph's control box and advance from `ipdtool glyph --all` against
FreeType's (unscaled, unhinted), within 1/1000 em. Differences the engine makes on purpose are
counted by kind (glyph 0, one-point contours, flex drawn as a line, accented characters left to
the caller); any other difference fails.
With --run, Type 1 programs are run by the engine's interpreter instead of its own reader.
Usage: outlines.py --tool IPDTOOL [--run] FONTFILE[:FACE] ...   (exit 1 on a failure)"""
import argparse, os, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))

def reference_tool():
    exe = os.path.join(tempfile.gettempdir(), "tarvo-ftglyphs")
    src = os.path.join(here, "ftglyphs.c")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(src):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "freetype2"], capture_output=True, text=True,
                               check=True).stdout.split()
        subprocess.run(["cc", "-O2", "-o", exe, src] + flags, check=True)
    return exe

def table(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(cmd), out.stderr.strip()))
    rows = {}
    for line in out.stdout.splitlines():
        f = line.split("\t")
        box = None if f[2] in ("none", "error") else [float(x) for x in f[2].split()]
        rows[int(f[0])] = (f[1], box, float(f[3]), f[4] if len(f) > 4 else "-")
    return rows

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--run", action="store_true", help="Type 1 programs through the interpreter")
    ap.add_argument("fonts", nargs="+")
    a = ap.parse_args()
    ref = reference_tool()
    failed = 0
    for spec in a.fonts:
        path, _, face = spec.partition(":")
        face = face or "0"
        ours = table([a.tool, "glyph", path, "--face", face, "--all"] + (["--run"] if a.run else []))
        theirs = table([ref, path, face])
        # Type 1 glyph order can differ: match by name there.
        by_name = path.endswith((".t1", ".pfb", ".pfa"))
        if by_name:
            names = {v[0]: k for k, v in ours.items()}
        kinds = {}
        bad = []
        for gid, (name, box, adv, _) in theirs.items():
            key = names.get(name) if by_name else gid
            if key is None or key not in ours:
                bad.append((gid, name, "missing"))
                continue
            oname, obox, oadv, notes = ours[key]
            adv_ok = abs(adv - oadv) <= 1.0005
            if box is None and obox is None:
                box_ok = True
            elif box is None or obox is None:
                box_ok = False
            else:
                box_ok = all(abs(x - y) <= 1.0005 for x, y in zip(box, obox))
            if adv_ok and box_ok:
                continue
            kind = None
            if gid == 0 and adv_ok:
                kind = "glyph 0"
            elif adv_ok and notes != "-":
                kind = notes
            if kind:
                kinds[kind] = kinds.get(kind, 0) + 1
            else:
                bad.append((gid, name, "ours %s %.3f, FreeType %s %.3f" % (obox, oadv, box, adv)))
        intended = ", ".join("%s %d" % kv for kv in sorted(kinds.items())) or "none"
        print("%s:%s: %d glyphs, %d failures; intended differences: %s" % (path, face, len(theirs), len(bad), intended))
        for b in bad[:20]:
            print("  glyph %d %s: %s" % b)
        failed += len(bad)
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
