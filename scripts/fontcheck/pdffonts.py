#!/usr/bin/env python3
"""Font list check: for each PDF, every row of `pdffonts` must have a row of `ipdtool fonts`
for the same font dictionary (direct dictionaries: by name) with the same name (subset prefix
dropped), emb, uni and type (Type 1C = Type 1 compact, CID TrueType = Truetype (CID),
CID Type 0/0C = Type 1 (CID); "(OT)" ignored). Reports the share of agreeing rows and lists the
others and our rows pdffonts does not have.
Usage: pdffonts.py --tool IPDTOOL PDF...   (exit 1 below 99%)"""
import argparse, re, subprocess, sys

TYPES = {"Type 1": "Type 1", "Type 1C": "Type 1 compact", "Type 3": "Type 3", "TrueType": "Truetype",
         "CID Type 0": "Type 1 (CID)", "CID Type 0C": "Type 1 (CID)", "CID TrueType": "Truetype (CID)",
         "Type 1 (OT)": "Type 1", "Type 1C (OT)": "Type 1 compact", "TrueType (OT)": "Truetype",
         "CID Type 0C (OT)": "Type 1 (CID)", "CID TrueType (OT)": "Truetype (CID)"}

def unprefixed(name):
    return name[7:] if re.match(r"^[A-Z]{6}\+", name) else name

def theirs(path):
    try:
        out = subprocess.run(["pdffonts", path], capture_output=True, text=True, errors="replace", timeout=60)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        return None
    lines = out.stdout.splitlines()
    if len(lines) < 2:
        return []
    rows = []
    for line in lines[2:]:
        # From the right: object number and generation, uni, sub, emb, encoding; the type is
        # what lies between the name and the encoding (it may hold spaces, a long name may not
        # fit its column).
        t = line.split()
        if len(t) < 8:
            continue
        rest = " ".join(t[:-6])
        name, typ = t[0], " ".join(t[1:-6])
        for k in sorted(TYPES, key=len, reverse=True):
            if rest.endswith(" " + k):
                name, typ = rest[:-len(k) - 1], k
                break
        emb, uni, obj = t[-5], t[-3], t[-2]
        rows.append({"name": name, "type": TYPES.get(typ, typ), "emb": emb, "uni": uni, "obj": obj})
    return rows

def ours(tool, path):
    try:
        out = subprocess.run([tool, "fonts", path], capture_output=True, text=True, errors="replace", timeout=120)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode == 2:
        return None
    rows = []
    for line in out.stdout.splitlines():
        f = line.split("\t")
        if len(f) == 6:
            rows.append({"name": f[0], "type": f[1], "emb": f[2], "uni": f[4], "obj": f[5].split()[0]})
    return rows

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("pdfs", nargs="+")
    a = ap.parse_args()
    total = agree = 0
    differ, extra, skipped = [], [], 0
    for path in a.pdfs:
        t = theirs(path)
        if t is None:
            skipped += 1
            continue
        o = ours(a.tool, path)
        if o is None:
            o = []
        used = set()
        for row in t:
            total += 1
            cands = [i for i, r in enumerate(o) if i not in used and
                     (r["obj"] == row["obj"] if row["obj"] not in ("-", "") else unprefixed(r["name"]) == unprefixed(row["name"]))]
            if not cands:
                differ.append((path, row, None))
                continue
            i = cands[0]
            used.add(i)
            r = o[i]
            if (unprefixed(r["name"]) == unprefixed(row["name"]) or row["name"] == "[none]") and r["emb"] == row["emb"] \
                    and r["uni"] == row["uni"] and r["type"] == row["type"]:
                agree += 1
            else:
                differ.append((path, row, r))
        extra += [(path, r) for i, r in enumerate(o) if i not in used]
    share = 100.0 * agree / total if total else 100.0
    print("pdffonts rows %d, agreeing %d (%.2f%%), differing %d, our extra rows %d, files pdffonts refused %d"
          % (total, agree, share, len(differ), len(extra), skipped))
    for path, row, r in differ[:60]:
        print("  %s: pdffonts %s ours %s" % (path.split("/")[-1], row, r))
    for path, r in extra[:30]:
        print("  extra %s: %s" % (path.split("/")[-1], r))
    return 0 if share >= 99 else 1

if __name__ == "__main__":
    sys.exit(main())
