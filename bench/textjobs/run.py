#!/usr/bin/env python3
"""Every text job against its goal in one interleaved run: per file, every program of every
job runs in turn (ours, the peer, and with --base the same jobs of an older ipdtool), best of
the rounds per file; then one line a job with ipdtool's CPU (user + system) and peak-RSS ratios
to the peer and the goal each must meet.

  export text     `export --format text`               vs `mutool draw -F txt`       CPU <= 0.7x, RSS <= 1x
  export html1    `export --format html1`              vs `mutool draw -F html`      CPU <= 0.7x, RSS <= 1x
  export html3    `export --format html3`              vs `mutool draw -F html`      CPU <= 0.7x, RSS <= 1x
  analyse         `analyse`                            vs `mutool draw -F stext`     CPU <= 0.7x, RSS <= 1x
  find --word     `find --word IN W`                   vs `mutool draw -F txt | grep -ciw W`  CPU <= 0.7x, RSS <= 1x
  copy --html     `copy --html`                        vs `mutool draw -F xhtml`     CPU <= 0.7x, RSS <= 1x
  reflow          `reflow IN OUT`                      vs `rewrite --content IN OUT` CPU <= 1.5x, RSS <= 1.3x
  transexport     `transexport IN XML SAVED`           vs `mutool draw -F stext`     CPU <= 1.0x
  transimport     `transimport SAVED XML OUT` unchanged vs `rewrite --content`       CPU <= 1.5x, RSS <= 1.3x

W is the file's most frequent word (bench/find). Sets: the corpus samples and the large set
(texlive-base manuals and the five largest samples, bench/benchlib.py); --quick takes one file
of each set and one round. A file a program fails on is left out of that job's sums only. The
typing row (bench/typing/run.sh) needs the program under a virtual X server: --typing BUILD runs
it after the table and prints its lines.

usage: run.py IPDTOOL CORPUS [--base IPDTOOL] [--quick] [--rounds R] [--sets "samples large"]
              [--limit N] [--jobs "export text,reflow"] [--core N] [--typing BUILD]
Build ipdtool in a Release build (-DCMAKE_BUILD_TYPE=Release, no sanitizers) first."""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import benchlib  # noqa: E402

TIMEOUT = 120


def load_bench(name):
    """Another benchmark's run.py as a module (its helpers, not its main)."""
    spec = importlib.util.spec_from_file_location("bench_" + name, os.path.join(HERE, "..", name, "run.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# (job, peer, CPU goal, RSS goal or None)
JOBS = [("export text", "mutool txt", 0.7, 1.0),
        ("export html1", "mutool html", 0.7, 1.0),
        ("export html3", "mutool html", 0.7, 1.0),
        ("analyse", "mutool stext", 0.7, 1.0),
        ("find --word", "mutool txt | grep", 0.7, 1.0),
        ("copy --html", "mutool xhtml", 0.7, 1.0),
        ("reflow", "rewrite --content", 1.5, 1.3),
        ("transexport", "mutool stext", 1.0, None),
        ("transimport", "rewrite --content", 1.5, 1.3)]


class Work:
    """Fresh output names in one temporary folder (the exporters write side files next to OUT)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="bench-textjobs")
        self.count = 0

    def fresh(self, name):
        self.count += 1
        folder = os.path.join(self.root, str(self.count))
        os.mkdir(folder)
        return os.path.join(folder, name)

    def clear(self):
        shutil.rmtree(self.root, ignore_errors=True)
        os.mkdir(self.root)


def our_jobs(tool, tag, work, words, pin):
    """{job: argv maker} of one ipdtool; tag keeps the translation files of two tools apart."""
    def pw_opt(pw):
        return ["--password", pw] if pw else []

    def run(*args):
        return pin + ["timeout", str(TIMEOUT), tool] + list(args)

    def export(fmt, extra):
        return lambda p, pw: run("export", "--format", fmt, *extra, *pw_opt(pw), p, work.fresh("out." + fmt))

    trans = {n: os.path.join(work.root, f"{tag}-{n}") for n in ("t.xml", "saved.pdf")}

    def transexport(p, pw):
        for stale in trans.values():  # the import must never read an older file's export
            if os.path.exists(stale):
                os.unlink(stale)
        return run("transexport", *pw_opt(pw), p, trans["t.xml"], trans["saved.pdf"])

    whole = ["--set", "File Per Page=0"]
    return {
        "export text": export("text", whole + ["--set", "Output Images=0"]),
        "export html1": export("html1", whole + ["--set", "Output Images=1"]),
        "export html3": export("html3", whole + ["--set", "Output Images=1"]),
        "analyse": lambda p, pw: run("analyse", *pw_opt(pw), p),
        "find --word": lambda p, pw: run("find", "--word", *pw_opt(pw), p, words.get(p, "the")),
        "copy --html": lambda p, pw: run("copy", "--html", *pw_opt(pw), p),
        "reflow": lambda p, pw: run("reflow", *pw_opt(pw), p, work.fresh("reflow.pdf")),
        "transexport": transexport,
        # The saved copy keeps the document's encryption: it opens with the same password.
        "transimport": lambda p, pw: run("transimport", *pw_opt(pw), trans["saved.pdf"], trans["t.xml"],
                                         work.fresh("result.pdf")),
    }


def peers(tool, work, words, pin):
    def mutool(fmt):
        return lambda p, pw: pin + ["timeout", str(TIMEOUT), "mutool", "draw", "-q", "-F", fmt, "-o", "/dev/null"] + \
            (["-p", pw] if pw else []) + [p]

    def grep(p, pw):
        return pin + ["timeout", str(TIMEOUT), "sh", "-c",
                      'mutool draw -q -F txt -o - ${3:+-p "$3"} "$1" | grep -ciw "$2"', "sh", p, words.get(p, "the"),
                      pw or ""]

    return {"mutool txt": mutool("txt"), "mutool html": mutool("html"), "mutool stext": mutool("stext"),
            "mutool xhtml": mutool("xhtml"), "mutool txt | grep": grep,
            "rewrite --content": lambda p, pw: pin + ["timeout", str(TIMEOUT), tool, "rewrite", "--content"] +
            (["--password", pw] if pw else []) + [p, work.fresh("bound.pdf")]}


def accept(name, code):
    if name.startswith("mutool txt | grep"):
        return code in (0, 1)  # grep answers 1 when nothing matched
    return code in (0, 3) if not name.startswith("mutool") else code == 0


def totals(best, name, kept):
    cpu = sum(best[name][i][1] + best[name][i][2] for i in kept)
    rss = max((best[name][i][3] for i in kept), default=0)
    return cpu, rss


def report(title, jobs, best, failures, n, base):
    print(f"-- {title}: ratios to the peer (CPU summed, peak RSS the largest of the files)")
    print(f"{'job':<15}{'files':>6}{'CPU s':>8}{'peer s':>8}{'CPU x':>7}{'goal':>6}{'RSS MB':>8}{'peer MB':>8}"
          f"{'RSS x':>7}{'goal':>6}  {'met' if not base else 'met / before CPU x, RSS x'}")
    for job, peer, cpu_goal, rss_goal in jobs:
        kept = [i for i in range(n) if i not in failures[job] and i not in failures[peer]]
        if not kept:
            print(f"{job:<15} no file every program read")
            continue
        cpu, rss = totals(best, job, kept)
        pcpu, prss = totals(best, peer, kept)
        cx, rx = cpu / max(pcpu, 0.01), rss / max(prss, 1)  # CPU times come in 10 ms steps
        met = cx <= cpu_goal and (rss_goal is None or rx <= rss_goal)
        line = (f"{job:<15}{len(kept):>6}{cpu:8.2f}{pcpu:8.2f}{cx:7.2f}{cpu_goal:6.2f}{rss / 1024:8.1f}"
                f"{prss / 1024:8.1f}{rx:7.2f}{rss_goal if rss_goal else '-':>6}  {'yes' if met else 'no'}")
        if base:
            bk = [i for i in kept if i not in failures["base " + job]]
            bcpu, brss = totals(best, "base " + job, bk)
            bpcpu, bprss = totals(best, peer, bk)
            line += f" / {bcpu / max(bpcpu, 0.01):.2f}x, {brss / max(bprss, 1):.2f}x"
        print(line)
    sys.stdout.flush()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool, corpus = os.path.abspath(sys.argv[1]), sys.argv[2]
    base_tool = benchlib.option("--base", "")
    quick = "--quick" in sys.argv
    rounds = int(benchlib.option("--rounds", "1" if quick else "3"))
    limit = 1 if quick else (int(benchlib.option("--limit", "0")) or None)
    sets = benchlib.option("--sets", "samples large").split()
    wanted = benchlib.option("--jobs", "")
    jobs = [j for j in JOBS if not wanted or j[0] in wanted.split(",")]
    core = benchlib.option("--core", "")
    pin = ["taskset", "-c", core] if core else []
    frequent_word = load_bench("find").frequent_word
    work = Work()
    try:
        for name in sets:
            rows = benchlib.file_set(name, corpus)
            if quick:  # the largest file of the set that mutool reads without a password
                rows = [r for r in sorted((r for r in rows if r[1] is None), key=lambda r: -os.path.getsize(r[0]))
                        if benchlib.measure(["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", r[0]])[0] == 0][:1]
            rows = rows[:limit]
            words = {}
            if any(j[0] == "find --word" for j in jobs):
                words = {p: frequent_word(p) or "the" for p, _ in rows}
            mine = our_jobs(tool, "new", work, words, pin)
            theirs = peers(tool, work, words, pin)
            programs = []
            for job, peer, _, _ in jobs:
                programs.append((job, mine[job]))
                if base_tool:
                    programs.append(("base " + job, our_jobs(os.path.abspath(base_tool), "base", work, words,
                                                            pin)[job]))
                if peer not in [p for p, _ in programs]:
                    programs.append((peer, theirs[peer]))
            failures = {}
            best, _ = benchlib.run_table(f"text jobs, {name}", rows, programs, rounds, accept, failures)
            report(f"{name}, {len(rows)} files", jobs, best, failures, len(rows), bool(base_tool))
            work.clear()
    finally:
        shutil.rmtree(work.root, ignore_errors=True)
    typing = benchlib.option("--typing", "")
    if typing:
        script = os.path.join(HERE, "..", "typing", "run.sh")
        print("-- typing (goal: peak RSS typing <= 1.25x viewing)")
        sys.stdout.flush()
        subprocess.call(["xvfb-run", "-a", script, typing])
    return 0


if __name__ == "__main__":
    sys.exit(main())
