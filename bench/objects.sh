#!/usr/bin/env bash
# Object engine benchmark: builds Release in build-release/ and times "ipdtool check" (every
# object loaded, every stream read through its filters) against "qpdf --check" on two file
# sets (bench/benchlib.py): the whole corpus, and the large files (texlive-base manuals and the
# corpus's five largest samples). The programs alternate per file, every file runs ROUNDS
# rounds and counts with its best; wall time, user and system time apart, and peak RSS.
# Usage: [ROUNDS=3] [JOBS=4] [SETS="corpus large"] bench/objects.sh [corpus folder, default
# ../shared/corpus beside the source tree]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-"$root/../shared/corpus"}
build="$root/build-release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_SHARED_DIR="$(dirname "$corpus")" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target ipdtool >/dev/null
python3 - "$root/bench" "$build/bin/ipdtool" "$corpus" "${ROUNDS:-3}" "${SETS:-corpus large}" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import benchlib
tool, corpus, rounds, sets = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5].split()

def ours(path, pw):
    return [tool, "check"] + (["--password", pw] if pw else []) + [path]

def qpdf(path, pw):
    return ["qpdf", "--check"] + ([f"--password={pw}"] if pw else []) + [path]

for name in sets:
    rows = benchlib.file_set(name, corpus)
    for path, pw in rows:  # warm the file cache
        benchlib.measure(ours(path, pw))
    # Damaged files fail for both alike: every file counts whatever the exit status.
    benchlib.run_table(f"check, {name}", rows, [("ipdtool check", ours), ("qpdf --check", qpdf)], rounds,
                       accept=lambda n, code: code >= 0)
PY
