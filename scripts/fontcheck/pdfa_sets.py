#!/usr/bin/python3
"""Checks the font sets of PDF/A files against their programs (fontTools): every CIDSet lists
exactly the CIDs of its CID-keyed program (the CFF charset, or the TrueType glyphs an Identity or
stream CIDToGIDMap reaches), every CharSet exactly the glyph names of its Type 1 / CFF program
(.notdef left out); and every font is embedded. One line per font; exit 1 on a mismatch.
    pdfa_sets.py FILE.pdf...
"""
import base64
import io
import json
import re
import subprocess
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.misc import eexec
from fontTools.ttLib import TTFont


def objects(path):
    out = subprocess.run(["qpdf", "--json", "--json-stream-data=inline", "--decode-level=generalized", path],
                         capture_output=True, check=False).stdout
    data = json.loads(out)
    objs = {}
    for key, value in data["qpdf"][1].items():
        if key.startswith("obj:"):
            objs[key[4:]] = value
    return objs


def ref(v):
    return v if isinstance(v, str) and v.endswith(" R") else None


def resolve(objs, v):
    r = ref(v)
    if r:
        o = objs.get(r, {})
        return o.get("value", o.get("stream", {}).get("dict"))
    return v


def stream_bytes(objs, v):
    o = objs.get(ref(v) or "", {}).get("stream")
    return base64.b64decode(o["data"]) if o and "data" in o else None


def type1_glyph_names(data):
    """The CharStrings names of a Type 1 program (clear part, then the eexec-encrypted part)."""
    at = data.find(b"eexec")
    body = data[at + 5:].lstrip(b"\r\n\t ") if at >= 0 else b""
    if body[:4] and all(c in b"0123456789abcdefABCDEF\r\n\t " for c in body[:64]):
        body = bytes.fromhex(re.sub(rb"[^0-9a-fA-F]", b"", body).decode())
    plain, _ = eexec.decrypt(body, 55665)
    names = set()
    pos = plain.find(b"/CharStrings")
    pat = re.compile(rb"/([^\s/\[\]{}()<>]+)\s+(\d+)\s+(RD|-\|)\s")
    while pos >= 0:
        m = pat.search(plain, pos)
        if not m:
            break
        names.add(m.group(1).decode("latin-1"))
        pos = m.end() + int(m.group(2))
        if plain[pos:pos + 40].lstrip().startswith(b"end"):
            break
    return names


def cidset_bits(data):
    cids = set()
    for i, byte in enumerate(data):
        for b in range(8):
            if byte & (0x80 >> b):
                cids.add(i * 8 + b)
    return cids


def check(path):
    objs = objects(path)
    bad = 0
    fonts = []
    for key, o in objs.items():
        d = o.get("value")
        if not isinstance(d, dict) or d.get("/Type") != "/Font":
            continue
        if d.get("/Subtype") == "/Type0":
            kids = resolve(objs, d.get("/DescendantFonts")) or []
            kid = resolve(objs, kids[0]) if kids else None
            if isinstance(kid, dict) and not ref(kids[0]):
                fonts.append(kid)  # a direct descendant is not listed on its own
        else:
            fonts.append(d)
    for d in fonts:
        sub = d.get("/Subtype")
        if sub == "/Type3":
            continue
        name = d.get("/BaseFont", "?")
        fd = resolve(objs, d.get("/FontDescriptor"))
        if not isinstance(fd, dict):
            print(f"{path}: {name}: no descriptor")
            bad += 1
            continue
        prog = fd.get("/FontFile3") or fd.get("/FontFile2") or fd.get("/FontFile")
        data = stream_bytes(objs, prog) if prog else None
        if data is None:
            print(f"{path}: {name}: not embedded")
            bad += 1
            continue
        if sub in ("/CIDFontType0", "/CIDFontType2"):
            if sub == "/CIDFontType0":
                cff = CFFFontSet()
                cff.decompile(io.BytesIO(data), None)
                top = cff[cff.fontNames[0]]
                charset = top.charset
                cids = {0} | {int(g[3:]) for g in charset if g.startswith("cid")} if hasattr(top, "ROS") else set(range(len(charset)))
            else:
                tt = TTFont(io.BytesIO(data))
                glyphs = tt["maxp"].numGlyphs
                m = d.get("/CIDToGIDMap", "/Identity")
                if m == "/Identity":
                    cids = set(range(glyphs))
                else:
                    raw = stream_bytes(objs, m) or b""
                    cids = {i // 2 for i in range(0, len(raw) - 1, 2)
                            if (raw[i] << 8 | raw[i + 1]) < glyphs and (i == 0 or raw[i] | raw[i + 1])}
            cs = fd.get("/CIDSet")
            if cs is None:
                print(f"{path}: {name}: no CIDSet")
                bad += 1
                continue
            listed = cidset_bits(stream_bytes(objs, cs) or b"")
            ok = listed == cids
            print(f"{path}: {name}: CIDSet {len(listed)} program {len(cids)} {'ok' if ok else 'DIFFERS'}")
            bad += not ok
        elif fd.get("/FontFile3") or fd.get("/FontFile"):
            cs = fd.get("/CharSet")
            if cs is None:
                continue
            if fd.get("/FontFile3"):
                cff = CFFFontSet()
                cff.decompile(io.BytesIO(data), None)
                names = set(cff[cff.fontNames[0]].charset)
            else:
                names = type1_glyph_names(data)
            names.discard(".notdef")
            listed = {n for n in cs.replace("u:", "").split("/") if n}
            listed.discard(".notdef")
            ok = listed == names
            print(f"{path}: {name}: CharSet {len(listed)} program {len(names)} {'ok' if ok else 'DIFFERS'}")
            bad += not ok
    return bad


if __name__ == "__main__":
    sys.exit(1 if sum(check(p) for p in sys.argv[1:]) else 0)
