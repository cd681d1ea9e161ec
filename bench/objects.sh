#!/usr/bin/env bash
# Object engine benchmark: builds Release in build-release/ and times, in one run over the whole
# corpus, "ipdtool check" (every object loaded, every stream read through its filters) against
# "qpdf --check" on the same files with the same passwords. Prints both totals and the ratio.
# Usage: bench/objects.sh [corpus folder, default ../shared/corpus beside the source tree]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-"$root/../shared/corpus"}
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SHARED_DIR="$(dirname "$corpus")" >/dev/null
cmake --build "$build" --target ipdtool >/dev/null
python3 - "$build/bin/ipdtool" "$corpus" <<'PY'
import os, subprocess, sys, time
tool, corpus = sys.argv[1], sys.argv[2]
rows = []
with open(os.path.join(corpus, "manifest.tsv")) as f:
    head = f.readline().rstrip("\n").split("\t")
    for line in f:
        r = dict(zip(head, line.rstrip("\n").split("\t")))
        rows.append((os.path.join(corpus, r["file"]), r.get("password", "-")))

def total(argv_of):
    start = time.perf_counter()
    for path, pw in rows:
        try:
            subprocess.run(argv_of(path, pw), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        except subprocess.TimeoutExpired:
            pass
    return time.perf_counter() - start

def ours(path, pw):
    return [tool, "check"] + (["--password", pw] if pw not in ("-", "?") else []) + [path]

def theirs(path, pw):
    return ["qpdf", "--check"] + ([f"--password={pw}"] if pw not in ("-", "?") else []) + [path]

total(ours)  # warm the file cache
t_ours = total(ours)
t_qpdf = total(theirs)
print(f"files: {len(rows)}")
print(f"ipdtool check: {t_ours:.2f} s")
print(f"qpdf --check:  {t_qpdf:.2f} s")
print(f"ratio ipdtool/qpdf: {t_ours / t_qpdf:.2f}")
PY
