#!/usr/bin/env python3
"""Save sweep (run on demand, not in CTest): every sample of the corpus that opens is saved
under a new name through the program's document (tavisave, as Save As does) and checked:
`qpdf --check` clean, `pdfinfo` page count and `pdftotext` text equal to the input's.

usage: save_sweep.py TAVISAVE CORPUS"""
import os
import subprocess
import sys
import tempfile


def run(argv, timeout=120):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "", "timeout"


def pages(path, password):
    argv = ["pdfinfo"] + (["-upw", password] if password else []) + [path]
    code, out, _ = run(argv)
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return line.split()[1]
    return None


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    samples = os.path.join(corpus, "samples")
    counts = {"saved": 0, "not opened": 0, "not saved": 0, "check": 0, "pages": 0, "text": 0}
    with tempfile.TemporaryDirectory() as work:
        for name in sorted(os.listdir(samples)):
            if not name.lower().endswith(".pdf"):
                continue
            src = os.path.join(samples, name)
            out = os.path.join(work, "saved.pdf")
            code, _, err = run([tool, src, out])
            if code == 2:
                counts["not opened"] += 1
                print(f"not opened  {name}: {err.strip().splitlines()[-1] if err.strip() else ''}")
                continue
            if code != 0:
                counts["not saved"] += 1
                print(f"NOT SAVED   {name}: {err.strip()}")
                continue
            counts["saved"] += 1
            problems = []
            # Clean: no errors, and no warnings unless the input already had them.
            status = run(["qpdf", "--check", out])[0]
            if status != 0 and not (status == 3 and run(["qpdf", "--check", src])[0] == 3):
                counts["check"] += 1
                problems.append("qpdf --check")
            if pages(src, None) != pages(out, None):
                counts["pages"] += 1
                problems.append(f"pages {pages(src, None)} -> {pages(out, None)}")
            if run(["pdftotext", src, "-"])[1] != run(["pdftotext", out, "-"])[1]:
                counts["text"] += 1
                problems.append("text differs")
            print(("ok          " if not problems else "PROBLEM     ") + name + ("" if not problems else ": " + ", ".join(problems)))
            os.remove(out)
    print(counts)
    return 0 if counts["not saved"] + counts["check"] + counts["pages"] + counts["text"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
