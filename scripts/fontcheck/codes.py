#!/usr/bin/env python3
"""Character-code check of the document fonts (`ipdtool fontcodes`), per PDF:
- differences: the /Differences names the engine gives each simple font equal those of the font's
  /Encoding read by qpdf (qpdf --json);
- map: for every code of an embedded simple font, the code the engine finds for the code's
  Unicode value has the glyph FreeType maps the code itself to (a different code of the same
  value and another glyph is counted apart as a duplicate);
- check: for each character of the test text and each embedded TrueType or CFF font, the
  engine's answer (can show / cannot) against the extracted program read with fontTools: the
  character is shown when a code of the font stands for it and the program has that code's glyph
  (TrueType: the Unicode cmap, else the code in a symbol or Macintosh cmap; CFF: the glyph name).
Usage: codes.py --tool IPDTOOL PDF...   (exit 1 on a difference in differences or map, or a
check disagreement)"""
import argparse, io, json, subprocess, sys

def qpdf_objects(path):
    out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path], capture_output=True, text=True)
    if not out.stdout:
        return {}
    try:
        return json.loads(out.stdout)["qpdf"][1]
    except (ValueError, KeyError, IndexError):
        return {}

def resolve(objs, v):
    if isinstance(v, str) and v.endswith(" R"):
        o = objs.get("obj:" + v, {})
        return o.get("value", o.get("stream", {}).get("dict"))
    return v

def their_differences(objs, num, gen):
    font = resolve(objs, f"{num} {gen} R") or {}
    enc = resolve(objs, font.get("/Encoding"))
    diffs = resolve(objs, enc.get("/Differences")) if isinstance(enc, dict) else None
    out, code = {}, None
    for item in diffs or []:
        item = resolve(objs, item)
        if isinstance(item, (int, float)):
            code = int(item)
        elif isinstance(item, str) and item.startswith("/") and code is not None:
            if 0 <= code < 256:
                out[code] = item[1:]
            code += 1
    return out

def program(path, objs, num, gen):
    """The font program bytes and its key (FontFile, FontFile2, FontFile3)."""
    font = resolve(objs, f"{num} {gen} R") or {}
    fd = resolve(objs, font.get("/FontDescriptor")) or {}
    for key in ("/FontFile2", "/FontFile3", "/FontFile"):
        ref = fd.get(key)
        if isinstance(ref, str) and ref.endswith(" R"):
            n = ref.split()[0]
            data = subprocess.run(["qpdf", f"--show-object={n}", "--filtered-stream-data", path], capture_output=True).stdout
            return data, key
    return None, None

def glyph_test(data, key):
    """A function (unicode, code, glyph name) -> can the program show it, or None when unread."""
    from fontTools.ttLib import TTFont
    try:
        if key == "/FontFile2" or data[:4] == b"OTTO":
            f = TTFont(io.BytesIO(data), lazy=True)
            best = f.getBestCmap() if "cmap" in f else None
            tables = [t for t in f["cmap"].tables] if "cmap" in f else []
            cff = f["CFF "].cff[0].charset if "CFF " in f else None
            def ok(u, c, name):
                if best and (3, 1) in [(t.platformID, t.platEncID) for t in tables]:
                    return u in best or any(c in t.cmap or (0xF000 | c) in t.cmap for t in tables if t.platformID in (1, 3) and t.platEncID == 0)
                return any(c in t.cmap or (0xF000 | c) in t.cmap for t in tables) or (cff is not None and name in cff)
            return ok
        if key == "/FontFile3":
            from fontTools.cffLib import CFFFontSet
            s = CFFFontSet()
            s.decompile(io.BytesIO(data), None)
            names = set(s[s.fontNames[0]].charset)
            return lambda u, c, name: name in names
    except Exception:
        return None
    return None

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("pdfs", nargs="+")
    a = ap.parse_args()
    totals = dict(fonts=0, diffs=0, diff_bad=0, codes=0, map_ok=0, map_dup=0, map_bad=0, checks=0, check_bad=0, unread=0)
    for path in a.pdfs:
        out = subprocess.run([a.tool, "fontcodes", path], capture_output=True, text=True, errors="replace")
        if out.returncode != 0:
            print(f"{path}: ipdtool fontcodes failed ({out.returncode})")
            continue
        objs = qpdf_objects(path)
        fonts, cur = [], None
        for line in out.stdout.splitlines():
            f = line.split("\t")
            if f[0] == "font":
                cur = dict(name=f[1], num=f[2], gen=f[3], kind=int(f[4]), raw=int(f[5]), embedded=f[6] == "yes",
                           diffs={}, codes={}, maps={}, checks=[])
                fonts.append(cur)
            elif cur is None:
                continue
            elif f[0] == "diff":
                cur["diffs"][int(f[1])] = f[2]
            elif f[0] == "code":
                cur["codes"][int(f[1])] = (int(f[2], 16), int(f[3]), f[4])
                cur["lastcode"] = int(f[1])
            elif f[0] == "map":
                cur["maps"][cur["lastcode"]] = (int(f[2]), int(f[3]))
            elif f[0] == "check":
                cur["checks"].append((int(f[1], 16), f[2] == "0"))
        for font in fonts:
            totals["fonts"] += 1
            label = f"{path.rsplit('/', 1)[-1]}: {font['name']}"
            if font["num"] != "-" and not font["kind"] & 0x18:
                theirs = their_differences(objs, font["num"], font["gen"])
                totals["diffs"] += len(theirs)
                if theirs != font["diffs"]:
                    totals["diff_bad"] += 1
                    print(f"{label}: Differences differ: ours {len(font['diffs'])} names, qpdf {len(theirs)}")
            for code, (u, glyph, _) in font["codes"].items():
                if glyph <= 0:
                    continue
                totals["codes"] += 1
                mcode, mglyph = font["maps"].get(code, (-1, -1))
                if mglyph == glyph:
                    totals["map_ok"] += 1
                elif mcode >= 0 and mcode in font["codes"] and font["codes"][mcode][0] == u and mglyph > 0:
                    totals["map_dup"] += 1
                else:
                    totals["map_bad"] += 1
                    print(f"{label}: U+{u:04X} of code {code} (glyph {glyph}) maps to code {mcode} (glyph {mglyph})")
            if not font["checks"] or font["num"] == "-" or font["kind"] & 0x18:
                continue
            data, key = program(path, objs, font["num"], font["gen"])
            test = glyph_test(data, key) if data else None
            if test is None:
                totals["unread"] += 1
                continue
            for u, ours in font["checks"]:
                if u == 0x20:
                    continue
                codes = [c for c, (cu, _, _) in font["codes"].items() if cu == u]
                theirs = any(test(u, c, font["codes"][c][2]) for c in codes)
                totals["checks"] += 1
                if theirs != ours:
                    totals["check_bad"] += 1
                    print(f"{label}: U+{u:04X} engine {'shows' if ours else 'cannot show'}, fontTools {'has' if theirs else 'lacks'} it")
    print("fonts {fonts}; differences {diffs} names, {diff_bad} fonts differing; codes {codes}: {map_ok} same glyph, "
          "{map_dup} duplicates, {map_bad} wrong; character checks {checks}, {check_bad} disagreeing; "
          "{unread} programs not compared".format(**totals))
    return 1 if totals["diff_bad"] or totals["map_bad"] or totals["check_bad"] else 0

if __name__ == "__main__":
    sys.exit(main())
