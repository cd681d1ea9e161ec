#!/usr/bin/env python3
"""Where the system time goes: every program's CPU time on a file set split into the fixed cost
of starting a process on this machine and the work on the file.

For each file of the set the programs run alternately for several rounds; user and system time,
peak RSS and minor page faults come from wait4() of each child (microsecond fields; with tick
accounting the kernel splits a process's exact run time between user and system by 4 ms
samples, so the table sums every round and divides by the rounds instead of picking lucky
runs). The same rounds time the start-up floors:
  true                     a C program that does nothing (libc only);
  empty, linked like X     int main(){} linked with X's own list of shared libraries (read
                           from its dynamic section), as a position-independent executable,
                           for X = ipdtool, qpdf, mutool;
  ipdtool --help           our start-up, static initialisation and exit.
The table gives, per program, the sums over the set, the system share, and the same with the
cost of the empty program linked like it taken off per run (what it spends on the file).

usage: run.py IPDTOOL CORPUS [--rounds R] [--sets large] [--per-file]"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def link_like(work, src, program):
    """int main(){} linked with the program's own list of shared libraries, position-independent."""
    path = shutil.which(program) or program
    dyn = subprocess.run(["readelf", "-d", path], stdout=subprocess.PIPE, text=True, check=True).stdout
    libs = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dyn)
    flags = ["-l:" + lib for lib in libs if not lib.startswith("ld-linux")]
    out = os.path.join(work, "empty-like-" + os.path.basename(path))
    subprocess.run(["c++", "-O2", "-fPIE", "-pie", src, "-o", out, "-Wl,--no-as-needed"] + flags, check=True)
    return out


def build_helpers(work, tool):
    """The rusage runner, the empty C program, and empty programs linked like ipdtool, qpdf and
    mutool."""
    runner = os.path.join(work, "rusage")
    subprocess.run(["cc", "-O2", "-o", runner, os.path.join(HERE, "rusage.c")], check=True)
    src = os.path.join(work, "empty.cpp")
    with open(src, "w") as f:
        f.write("int main() { return 0; }\n")
    empty_c = os.path.join(work, "empty-c")
    subprocess.run(["cc", "-O2", "-x", "c", src, "-o", empty_c], check=True)
    return runner, empty_c, {p: link_like(work, src, p) for p in (tool, "qpdf", "mutool")}


def run(runner, argv):
    out = subprocess.run([runner] + argv, stdout=subprocess.PIPE, text=True, timeout=600).stdout.split()
    code, wall, user, system, rss, faults = int(out[0]), *map(float, out[1:4]), int(out[4]), int(out[5])
    return code, wall, user, system, rss, faults


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    rounds = int(benchlib.option("--rounds", "3"))
    sets = benchlib.option("--sets", "large").split()
    per_file = "--per-file" in sys.argv
    work = tempfile.mkdtemp(prefix="bench-systime")
    try:
        runner, empty_c, like = build_helpers(work, tool)
        out = os.path.join(work, "out.pdf")
        ours, qp, mu = "empty, linked like ours", "empty, linked like qpdf", "empty, linked like mutool"
        # (name, argv maker, runs on the file, the empty program whose cost is taken off)
        programs = [
            ("true (C, libc only)", lambda p: [empty_c], False, "true (C, libc only)"),
            (ours, lambda p: [like[tool]], False, ours),
            (qp, lambda p: [like["qpdf"]], False, qp),
            (mu, lambda p: [like["mutool"]], False, mu),
            ("ipdtool --help", lambda p: [tool, "--help"], False, ours),
            ("ipdtool check", lambda p: [tool, "check", p], True, ours),
            ("qpdf --check", lambda p: ["qpdf", "--check", p], True, qp),
            ("ipdtool rewrite", lambda p: [tool, "rewrite", p, out], True, ours),
            ("mutool clean", lambda p: ["mutool", "clean", p, out], True, mu),
            ("qpdf IN OUT", lambda p: ["qpdf", p, out], True, qp),
        ]
        for name in sets:
            rows = [p for p, pw in benchlib.file_set(name, corpus) if not pw]
            for p in rows:  # warm the file cache
                run(runner, [tool, "check", p])
            tot = {n: [0.0, 0.0, 0.0, 0, 0] for n, _, _, _ in programs}
            per = {n: [[0.0, 0.0, 0] for _ in rows] for n, _, _, _ in programs}
            for _ in range(rounds):
                for i, p in enumerate(rows):
                    for n, make, _, _ in programs:
                        code, wall, user, system, rss, faults = run(runner, make(p))
                        t = tot[n]
                        t[0] += wall / rounds
                        t[1] += user / rounds
                        t[2] += system / rounds
                        t[3] = max(t[3], rss)
                        t[4] += faults / rounds
                        per[n][i][0] += user / rounds
                        per[n][i][1] += system / rounds
                        per[n][i][2] += faults / rounds
            files = len(rows)
            print(f"== system time, {name}: {files} files, mean of {rounds} rounds, sums over the set")
            print(f"{'program':<26}{'wall s':>8}{'user s':>8}{'sys s':>8}{'sys %':>6}{'faults':>9}{'RSS max':>9}"
                  f"{'| above empty: user':>20}{'sys':>7}{'sys %':>6}{'faults':>8}")
            for n, _, _, floor in programs:
                wall, user, system, rss, faults = tot[n]
                empty = tot[floor]
                u, s, f = user - empty[1], system - empty[2], faults - empty[4]
                share = 100 * s / max(u + s, 1e-9)
                print(f"{n:<26}{wall:8.2f}{user:8.2f}{system:8.2f}{100 * system / max(user + system, 1e-9):6.0f}"
                      f"{faults:9.0f}{rss:9d}{u:20.2f}{s:7.2f}{share:6.0f}{f:8.0f}")
            if per_file:
                names = [n for n, _, on_file, _ in programs if on_file]
                print("per file (user ms / sys ms / faults):", " | ".join(names))
                for i, p in enumerate(rows):
                    cells = "  ".join(f"{per[n][i][0] * 1000:5.0f}/{per[n][i][1] * 1000:4.0f}/{per[n][i][2]:5.0f}"
                                      for n in names)
                    print(f"{os.path.basename(p)[:34]:<34}{os.path.getsize(p) // 1024:6d}K  {cells}")
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
