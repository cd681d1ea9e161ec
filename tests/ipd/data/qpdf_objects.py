#!/usr/bin/env python3
"""Reference data for the object-syntax tests, made with qpdf.

prepare OUTDIR PDF...: for each PDF, qpdf rewrites it in QDF form (every object as plain
"N G obj ... endobj", object streams dissolved) into OUTDIR/<i>.qdf, describes every object of
that file as JSON (OUTDIR/<i>.json), and the plain text of its non-stream objects is written to
OUTDIR/<i>.txt. Prints the number of files prepared.

compare OUTDIR: reads on stdin the engine's dump ("== i" before each file, then one line
"N G json" per object) and checks every non-stream object qpdf knows against it: numbers within
1e-4 (relative), names by their bytes, strings by their bytes or, where qpdf gives text, by the
text they decode to (UTF-16 with a byte-order mark, else PDFDocEncoding), arrays and dictionaries
item by item; integers beyond 32 bits are expected saturated. Prints mismatches and a summary; exit status 1 when anything differs.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

OBJ = re.compile(rb"(?ms)^(\d+) (\d+) obj\n(.*?)\nendobj")

# PDFDocEncoding codes that differ from Latin-1 (ISO 32000-1, Annex D).
PDFDOC = {24: 0x02D8, 25: 0x02C7, 26: 0x02C6, 27: 0x02D9, 28: 0x02DD, 29: 0x02DB, 30: 0x02DA,
          31: 0x02DC, 128: 0x2022, 129: 0x2020, 130: 0x2021, 131: 0x2026, 132: 0x2014, 133: 0x2013,
          134: 0x0192, 135: 0x2044, 136: 0x2039, 137: 0x203A, 138: 0x2212, 139: 0x2030, 140: 0x201E,
          141: 0x201C, 142: 0x201D, 143: 0x2018, 144: 0x2019, 145: 0x201A, 146: 0x2122, 147: 0xFB01,
          148: 0xFB02, 149: 0x0141, 150: 0x0152, 151: 0x0160, 152: 0x0178, 153: 0x017D, 154: 0x0131,
          155: 0x0142, 156: 0x0153, 157: 0x0161, 158: 0x017E, 160: 0x20AC}


def prepare(outdir, pdfs):
    out = Path(outdir)
    n = 0
    for i, pdf in enumerate(pdfs):
        qdf = out / f"{i}.qdf"
        r = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", pdf, str(qdf)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode not in (0, 3):
            continue
        js = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", str(qdf)], capture_output=True)
        if js.returncode not in (0, 3):
            continue
        (out / f"{i}.json").write_bytes(js.stdout)
        data = qdf.read_bytes()
        chunks = []
        for m in OBJ.finditer(data):
            body = m.group(3)
            if re.search(rb"(?m)^stream\r?$", body):
                continue
            chunks.append(m.group(0))
        (out / f"{i}.txt").write_bytes(b"\n".join(chunks) + b"\n")
        n += 1
    print(n)


def unescape_name(text):
    # qpdf writes a name's bytes as they are (not always valid UTF-8): read back byte for byte.
    raw = text[1:].encode("utf-8", "surrogateescape")
    return re.sub(rb"#([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), raw)


def decode_text(b):
    if b.startswith(b"\xef\xbb\xbf"):
        return b[3:].decode("utf-8", "replace")
    if b.startswith(b"\xfe\xff"):
        return b[2:].decode("utf-16-be", "replace")
    if b.startswith(b"\xff\xfe"):
        return b[2:].decode("utf-16-le", "replace")
    return "".join(chr(PDFDOC.get(c, c)) for c in b)


def same(ref, mine, path, problems):
    if isinstance(ref, bool) or ref is None:
        if ref != mine:
            problems.append(f"{path}: {ref!r} != {mine!r}")
        return
    if isinstance(ref, int) and not -2**31 <= ref < 2**31:
        # The engine's integers are 32-bit: larger values saturate.
        ref = max(-2**31, min(2**31 - 1, ref))
    if isinstance(ref, (int, float)):
        if not isinstance(mine, (int, float)) or isinstance(mine, bool) or abs(ref - mine) > 1e-4 * max(1.0, abs(ref)):
            problems.append(f"{path}: {ref!r} != {mine!r}")
        return
    if isinstance(ref, str):
        if ref.startswith("/"):
            if mine != "n:" + unescape_name(ref).hex():
                problems.append(f"{path}: name {ref!r} != {mine!r}")
        elif re.fullmatch(r"\d+ \d+ R", ref):
            if mine != "r:" + ref[:-2]:
                problems.append(f"{path}: ref {ref!r} != {mine!r}")
        elif ref.startswith("b:"):
            if mine != "s:" + ref[2:].lower():
                problems.append(f"{path}: bytes {ref!r} != {mine!r}")
        elif ref.startswith("u:"):
            if not isinstance(mine, str) or not mine.startswith("s:") or decode_text(bytes.fromhex(mine[2:])) != ref[2:]:
                problems.append(f"{path}: text {ref!r} != {mine!r}")
        else:
            problems.append(f"{path}: unknown reference value {ref!r}")
        return
    if isinstance(ref, list):
        if not isinstance(mine, list) or len(ref) != len(mine):
            problems.append(f"{path}: array {ref!r} != {mine!r}")
            return
        for k, (a, b) in enumerate(zip(ref, mine)):
            same(a, b, f"{path}[{k}]", problems)
        return
    if isinstance(ref, dict):
        if not isinstance(mine, dict):
            problems.append(f"{path}: dict != {mine!r}")
            return
        keys = {"n:" + unescape_name(k).hex(): k for k in ref}
        if set(keys) != set(mine):
            problems.append(f"{path}: keys {sorted(ref)} != {sorted(mine)}")
            return
        for hk, k in keys.items():
            same(ref[k], mine[hk], f"{path}{k}", problems)
        return
    problems.append(f"{path}: unexpected {ref!r}")


def compare(outdir):
    dumps = {}
    current = None
    for line in sys.stdin.buffer.read().decode("utf-8").splitlines():
        if line.startswith("== "):
            current = {}
            dumps[line[3:]] = current
        elif line.strip():
            num, gen, text = line.split(" ", 2)
            current[f"obj:{num} {gen} R"] = json.loads(text)
    problems = []
    checked = 0
    for name, mine in dumps.items():
        raw = (Path(outdir) / f"{name}.json").read_bytes().decode("utf-8", "surrogateescape")
        ref = json.loads(raw)["qpdf"][1]
        for key, entry in ref.items():
            if not key.startswith("obj:") or "value" not in entry:
                continue
            if key not in mine:
                problems.append(f"{name} {key}: not read")
                continue
            same(entry["value"], mine[key], f"{name} {key} ", problems)
            checked += 1
    for p in problems[:40]:
        print(p)
    print(f"checked {checked} objects in {len(dumps)} files, {len(problems)} differences")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    if sys.argv[1] == "prepare":
        prepare(sys.argv[2], sys.argv[3:])
        sys.exit(0)
    sys.exit(compare(sys.argv[2]))
