"""Shared parts of the engine benchmarks: the two file sets, measuring one process (wall
time, user and system CPU time apart, peak resident set size of that process alone), and the
best-of-rounds table.

File sets:
  corpus  every file of the corpus manifest, with its password when it is known;
  large   the PDF manuals Debian's texlive-base installs (dpkg -L texlive-base) and the
          corpus's five largest samples.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "writer"))
import wtools  # noqa: E402  (the corpus manifest reader the writer's checks use)


def corpus_rows(corpus):
    """[(path, password or None)] of the manifest; files whose password is unknown are left out."""
    return [(os.path.join(corpus, r["file"]), None if r["password"] == "-" else r["password"])
            for r in wtools.manifest(corpus) if r.get("password", "-") != "?"]


def large_rows(corpus):
    """The texlive-base manuals and the five largest corpus samples (no passwords)."""
    files = []
    try:
        out = subprocess.run(["dpkg", "-L", "texlive-base"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True, timeout=60).stdout
        files = sorted(p for p in out.splitlines() if p.endswith(".pdf") and os.path.isfile(p))
    except (OSError, subprocess.TimeoutExpired):
        pass
    samples = os.path.join(corpus, "samples")
    if os.path.isdir(samples):
        biggest = sorted((os.path.join(samples, n) for n in os.listdir(samples) if n.endswith(".pdf")),
                         key=os.path.getsize, reverse=True)[:5]
        files += biggest
    return [(p, None) for p in files]


def file_set(name, corpus):
    """corpus, large, or samples (the corpus manifest's files under samples/)."""
    if name == "samples":
        return [r for r in corpus_rows(corpus) if os.sep + "samples" + os.sep in r[0]]
    return corpus_rows(corpus) if name == "corpus" else large_rows(corpus)


def option(name, default):
    """The value after the command-line option, or the default."""
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def measure(argv, timeout=300):
    """(exit status, wall s, user s, system s, peak RSS KiB) of one run of argv. CPU times and
    peak RSS come from /usr/bin/time: a child forked from this interpreter would start its peak
    RSS from the interpreter's pages."""
    fd, stats = tempfile.mkstemp(prefix="bench-time")
    os.close(fd)
    start = time.perf_counter()
    try:
        code = subprocess.call(["/usr/bin/time", "-o", stats, "-f", "%x %U %S %M"] + argv,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        code = -1
    wall = time.perf_counter() - start
    with open(stats) as f:
        fields = f.read().split()
    os.unlink(stats)
    try:
        code, user, system, rss = int(fields[-4]), float(fields[-3]), float(fields[-2]), int(fields[-1])
    except (ValueError, IndexError):
        user = system = 0.0
        rss = 0
        code = code if code < 0 else -1
    return code, wall, user, system, rss


def run_table(title, rows, programs, rounds, accept=lambda name, code: code in (0, 3), failures=None):
    """Runs every program on every row, alternating per file, for the given rounds; each file
    counts with its best round (least wall time) per program. programs: [(name, fn(path,
    password) -> argv)]. Files any program fails on (accept false) are left out of all sums.
    Prints one line per program: wall, user, system, system share, peak RSS (largest and mean),
    and the wall and CPU ratio to the first program. Returns the best rounds {name: [(wall,
    user, system, rss) per row]} and the indexes of the rows kept. A dictionary given as failures
    receives {name: set of the row indexes that program failed on}."""
    best = {name: [None] * len(rows) for name, _ in programs}
    failed = set()
    for _ in range(rounds):
        for i, (path, pw) in enumerate(rows):
            for name, make in programs:
                code, wall, user, system, rss = measure(make(path, pw))
                if not accept(name, code):
                    failed.add(i)
                    if failures is not None:
                        failures.setdefault(name, set()).add(i)
                old = best[name][i]
                if old is None or wall < old[0]:
                    best[name][i] = (wall, user, system, rss)
    if failures is not None:
        for name, _ in programs:
            failures.setdefault(name, set())
    kept = [i for i in range(len(rows)) if i not in failed]
    print(f"== {title}: {len(kept)} files (left out, failed by a program: {len(failed)}), best of {rounds} rounds")
    print(f"{'program':<22}{'wall s':>9}{'user s':>9}{'sys s':>9}{'sys %':>7}{'RSS max KiB':>13}{'RSS mean':>10}"
          f"{'wall/1st':>10}{'CPU/1st':>9}")
    base = None
    for name, _ in programs:
        wall = sum(best[name][i][0] for i in kept)
        user = sum(best[name][i][1] for i in kept)
        system = sum(best[name][i][2] for i in kept)
        rss = [best[name][i][3] for i in kept] or [0]
        cpu = user + system
        if base is None:
            base = (wall, cpu)
        print(f"{name:<22}{wall:9.2f}{user:9.2f}{system:9.2f}{100 * system / max(cpu, 1e-9):7.0f}"
              f"{max(rss):13d}{sum(rss) // len(rss):10d}{wall / max(base[0], 1e-9):10.2f}{cpu / max(base[1], 1e-9):9.2f}")
    sys.stdout.flush()
    return best, kept
