#!/usr/bin/env python3
"""Installed-list check: with /usr/share/fonts the only folder, every .ttf/.otf/.ttc face that
fc-scan reports (index below 65536) has one entry with that file and index, and its name, family
and style agree with fc-scan's first ones for at least 99% of the faces.
Usage: installed.py --tool IPDTOOL [--folder DIR]   (exit 1 below 99% or with a missing face)"""
import argparse, subprocess, sys

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--folder", default="/usr/share/fonts")
    a = ap.parse_args()
    fmt = "%{file}|%{index}|%{fullname[0]}|%{family[0]}|%{style[0]}\n"
    out = subprocess.run(["fc-scan", "--format", fmt, a.folder], capture_output=True, text=True, timeout=900).stdout
    faces = {}
    for line in out.splitlines():
        f = line.split("|")
        if len(f) != 5 or not f[0].lower().endswith((".ttf", ".otf", ".ttc")) or int(f[1]) >= 65536:
            continue
        faces[(f[0], int(f[1]))] = (f[2], f[3], f[4])
    ours = {}
    dup = 0
    res = subprocess.run([a.tool, "fontlist", "--folder", a.folder, "--no-cache"], capture_output=True, text=True,
                         timeout=900)
    for line in res.stdout.splitlines():
        f = line.split("|")
        key = (f[0], int(f[1]))
        dup += key in ours
        ours[key] = (f[2], f[3], f[4])
    missing = [k for k in faces if k not in ours]
    agree, differ = 0, []
    for k, want in faces.items():
        got = ours.get(k)
        if got is None:
            continue
        if got == want:
            agree += 1
        else:
            differ.append((k, got, want))
    checked = len(faces) - len(missing)
    share = 100.0 * agree / checked if checked else 0
    print("fc-scan faces %d, ours %d, missing %d, duplicates %d, name/family/style agree %d (%.2f%%)" %
          (len(faces), len(ours), len(missing), dup, agree, share))
    for k in missing[:20]:
        print("  missing %s:%d" % k)
    for k, got, want in differ[:40]:
        print("  %s:%d ours %s fc-scan %s" % (k[0], k[1], got, want))
    return 0 if not missing and not dup and share >= 99 else 1

if __name__ == "__main__":
    sys.exit(main())
