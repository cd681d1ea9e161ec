#!/usr/bin/env bash
# Object engine benchmark: builds Release in build-release/ and times, in one run over the whole
# corpus, "ipdtool check" (every object loaded, every stream read through its filters) against
# "qpdf --check" on the same files with the same passwords. Prints both totals (wall-clock and
# CPU) and their ratios.
# Usage: [ROUNDS=3] [JOBS=6] bench/objects.sh [corpus folder, default ../shared/corpus beside the
# source tree]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-"$root/../shared/corpus"}
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SHARED_DIR="$(dirname "$corpus")" >/dev/null
cmake --build "$build" -j "${JOBS:-6}" --target ipdtool >/dev/null
python3 - "$build/bin/ipdtool" "$corpus" "${ROUNDS:-3}" <<'PY'
import os, resource, subprocess, sys, time
tool, corpus, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
rows = []
with open(os.path.join(corpus, "manifest.tsv")) as f:
    head = f.readline().rstrip("\n").split("\t")
    for line in f:
        r = dict(zip(head, line.rstrip("\n").split("\t")))
        rows.append((os.path.join(corpus, r["file"]), r.get("password", "-")))

def ours(path, pw):
    return [tool, "check"] + (["--password", pw] if pw not in ("-", "?") else []) + [path]

def theirs(path, pw):
    return ["qpdf", "--check"] + ([f"--password={pw}"] if pw not in ("-", "?") else []) + [path]

def one(argv):
    """(wall seconds, CPU seconds: user + system) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    try:
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        pass
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

# The machine may be shared: the two programs run in turn on each file, every file several
# rounds, and each file counts with its fastest round of each program, so load that comes and
# goes weighs on both alike. CPU time (user + system) is given beside the wall-clock time.
for path, pw in rows:  # warm the file cache
    one(ours(path, pw))
best = {"ours": [None] * len(rows), "qpdf": [None] * len(rows)}
for _ in range(rounds):
    for i, (path, pw) in enumerate(rows):
        for name, argv in (("ours", ours(path, pw)), ("qpdf", theirs(path, pw))):
            wall, cpu = one(argv)
            old = best[name][i]
            best[name][i] = (min(wall, old[0]), min(cpu, old[1])) if old else (wall, cpu)
wall = {k: sum(v[0] for v in best[k]) for k in best}
cpu = {k: sum(v[1] for v in best[k]) for k in best}
print(f"files: {len(rows)}, best of {rounds} rounds each")
print(f"ipdtool check: {wall['ours']:.2f} s wall, {cpu['ours']:.2f} s CPU")
print(f"qpdf --check:  {wall['qpdf']:.2f} s wall, {cpu['qpdf']:.2f} s CPU")
print(f"ratio ipdtool/qpdf: {wall['ours'] / wall['qpdf']:.2f} wall, {cpu['ours'] / cpu['qpdf']:.2f} CPU")
PY
