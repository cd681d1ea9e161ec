#!/usr/bin/env python3
"""Glyph check: for each PDF, the glyphs `ipdtool glyphs` finds for the text of embedded fonts
must be the glyphs `mutool trace` shows (glyph names for Type 1 and CFF programs, glyph
indexes for TrueType and CID-keyed programs), page by page and font by font in drawing order;
and the glyph's box from the engine's own outline must equal FreeType's outline box within
0.05 units of page space (glyphs whose flex the engine draws as a line are counted apart).
Substitute programs and Type 3 fonts are left out of the first test.
Usage: glyphs.py --tool IPDTOOL PDF...   (exit 1 on any difference)"""
import argparse, difflib, os, re, subprocess, sys

def theirs(path):
    try:
        out = subprocess.run(["mutool", "trace", path], capture_output=True, text=True, errors="replace", timeout=120)
    except subprocess.TimeoutExpired:
        return None
    seqs, page, font = {}, 0, None
    for line in out.stdout.splitlines():
        m = re.search(r'<page number="(\d+)"', line)
        if m:
            page = int(m.group(1))
            continue
        m = re.search(r'<span font="([^"]*)"', line)
        if m:
            font = m.group(1)
            continue
        m = re.search(r'<g [^>]*glyph="([^"]*)"', line)
        if m:
            seqs.setdefault((page, font), []).append(m.group(1))
    return seqs

def ours(tool, path):
    env = dict(os.environ)
    try:
        out = subprocess.run([tool, "glyphs", path], capture_output=True, text=True, errors="replace", timeout=300, env=env)
    except subprocess.TimeoutExpired:
        return None, []
    seqs, boxes = {}, []
    for line in out.stdout.splitlines():
        f = line.split("\t")
        if len(f) not in (8, 9):
            continue
        page, font, kind, code, gid, name, own, ft = f[:8]
        boxes.append((page, font, code, own, ft, len(f) == 9))
        if kind.endswith("s") or kind in ("4", "-1"):
            continue
        token = name if kind in ("2", "3") and name != "-" else gid
        seqs.setdefault((int(page), font), []).append(token)
    return seqs, boxes

def close(a, b):
    if a == "-" or b == "-":
        return a == b
    return all(abs(float(x) - float(y)) <= 0.05 for x, y in zip(a.split(), b.split()))

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("pdfs", nargs="+")
    a = ap.parse_args()
    glyphs = matched = 0
    problems = []
    box_total = box_differ = flexed = 0
    for path in a.pdfs:
        t = theirs(path)
        o, boxes = ours(a.tool, path)
        if t is None or o is None:
            problems.append("%s: a tool timed out" % path)
            continue
        for key, seq in o.items():
            ref = t.get(key, [])
            sm = difflib.SequenceMatcher(None, ref, seq, autojunk=False)
            same = sum(b.size for b in sm.get_matching_blocks())
            glyphs += len(seq)
            matched += same
            if same != len(seq):
                problems.append("%s page %d font %s: %d of %d glyphs differ; ours %s... mutool %s..."
                                % (os.path.basename(path), key[0], key[1], len(seq) - same, len(seq), seq[:12], ref[:12]))
        for page, font, code, own, ft, flex in boxes:
            box_total += 1
            if flex:
                flexed += 1
                continue
            if not close(own, ft):
                box_differ += 1
                if box_differ <= 30:
                    problems.append("%s page %s font %s code %s: own box %s, FreeType box %s"
                                    % (os.path.basename(path), page, font, code, own, ft))
    print("glyphs of embedded fonts %d, as mutool %d; glyph boxes %d, differing from FreeType %d, "
          "flex drawn as a line (not compared) %d" % (glyphs, matched, box_total, box_differ, flexed))
    for p in problems[:80]:
        print("  " + p)
    return 0 if matched == glyphs and box_differ == 0 and not problems else 1

if __name__ == "__main__":
    sys.exit(main())
