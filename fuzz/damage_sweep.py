#!/usr/bin/env python3
"""Damage sweep: makes damaged copies of real PDF files (the test corpus and the PDF manuals
that Debian's texlive-base installs) and runs `ipdtool check`, `ipdtool rewrite` and
`ipdtool pages --delete 1` on each, in the sanitizer build, with a time bound per command.

Each copy is made from the sweep's seed and its own number alone, so one copy can be made
again with --only N. Damage kinds: byte changes, a cut, a range spliced in from another
file, a range repeated in place, and two of these at once. A command must exit 0, 2 or 3 with
no sanitizer report, within the time bound; anything else is reported with the seed and copy
number that make it again (the copy is kept in --keep when given).

usage: damage_sweep.py --tool IPDTOOL --corpus CORPUS [--count N] [--seed S] [--jobs J]
                       [--timeout SECONDS] [--sample] [--only N[-M][,...]] [--keep DIR]"""
import argparse
import concurrent.futures
import csv
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

DEFAULT_SEED = 20201
# The CTest sample: few copies of small files, so that it costs seconds.
SAMPLE_COUNT = 24
SAMPLE_MAX_BYTES = 120_000
# Copies of the full sweep (default seed) that once failed; the sample runs them too.
REGRESSIONS = [1248]  # a rebuild inside the writer's load read the catalogue into its arena
MAX_SOURCE_BYTES = 6_000_000
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "ERROR: UndefinedBehaviorSanitizer")
SAN_ENV = {"ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1:allocator_may_return_null=1",
           "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}


def texlive_manuals():
    try:
        out = subprocess.run(["dpkg", "-L", "texlive-base"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=60).stdout.decode()
    except (OSError, subprocess.TimeoutExpired):
        return []
    return sorted(p for p in out.splitlines() if p.endswith(".pdf") and os.path.isfile(p))


def sources(corpus, max_bytes):
    """(path, password) of every undamaged source, in a fixed order."""
    found = []
    manifest = os.path.join(corpus, "manifest.tsv")
    if os.path.exists(manifest):
        with open(manifest, newline="") as f:
            for row in csv.DictReader(f, delimiter="\t"):
                pw = row.get("password", "-")
                found.append((os.path.join(corpus, row["file"]), None if pw in ("-", "") else pw))
    found += [(p, None) for p in texlive_manuals()]
    return [(p, pw) for p, pw in found if os.path.isfile(p) and 0 < os.path.getsize(p) <= max_bytes]


def damage(rng, data, other):
    """A damaged copy of data; other is a second file's bytes for splices."""
    out = bytearray(data)
    kinds = [rng.choice(("bytes", "cut", "splice", "repeat"))]
    if rng.random() < 0.25:
        kinds.append(rng.choice(("bytes", "splice", "repeat")))
    for kind in kinds:
        n = len(out)
        if n < 2:
            break
        if kind == "bytes":
            for _ in range(rng.randint(1, 24)):
                at = rng.randrange(n)
                out[at] = rng.choice((rng.randrange(256), rng.choice(b"<>[]()/ 0123456789Rnobj"), 0))
        elif kind == "cut":
            out = out[:rng.randrange(1, n)]
        elif kind == "splice":
            src = other if other and rng.random() < 0.6 else bytes(out)
            a = rng.randrange(len(src))
            piece = src[a:a + rng.randint(1, 8192)]
            at = rng.randrange(n)
            out[at:at + rng.randint(0, 8192)] = piece
        else:  # a range repeated in place
            a = rng.randrange(n)
            piece = out[a:a + rng.randint(1, 4096)]
            out[a:a] = piece * rng.randint(1, 4)
    return bytes(out), "+".join(kinds)


def make_copy(seed, number, pool):
    rng = random.Random(f"{seed}:{number}")
    path, password = pool[rng.randrange(len(pool))]
    other_path, _ = pool[rng.randrange(len(pool))]
    with open(path, "rb") as f:
        data = f.read()
    with open(other_path, "rb") as f:
        other = f.read()
    damaged, kinds = damage(rng, data, other)
    return damaged, password, path, kinds


def run(argv, timeout):
    env = dict(os.environ, **SAN_ENV)
    start = time.monotonic()
    try:
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return "hang", time.monotonic() - start, ""
    err = p.stderr.decode("utf-8", "replace")
    if any(mark in err for mark in SANITIZER_MARKS):
        return "sanitizer", time.monotonic() - start, err
    if p.returncode not in (0, 2, 3):
        return f"exit {p.returncode}", time.monotonic() - start, err
    return None, time.monotonic() - start, ""


def sweep_one(args, number, pool, work):
    damaged, password, source, kinds = make_copy(args.seed, number, pool)
    folder = tempfile.mkdtemp(prefix=f"copy{number}-", dir=work)
    copy = os.path.join(folder, "in.pdf")
    with open(copy, "wb") as f:
        f.write(damaged)
    pw = ["--password", password] if password else []
    commands = [
        ("check", [args.tool, "check"] + pw + [copy]),
        ("rewrite", [args.tool, "rewrite"] + pw + [copy, os.path.join(folder, "rewritten.pdf")]),
        ("pages", [args.tool, "pages"] + pw + [copy, os.path.join(folder, "paged.pdf"), "--delete", "1"]),
    ]
    problems = []
    for name, argv in commands:
        what, seconds, err = run(argv, args.timeout)
        if what:
            problems.append((name, what, seconds, err))
    if problems and args.keep:
        os.makedirs(args.keep, exist_ok=True)
        shutil.copy(copy, os.path.join(args.keep, f"damage-{args.seed}-{number}.pdf"))
    shutil.rmtree(folder, ignore_errors=True)
    return number, source, kinds, problems


def copy_numbers(text):
    """Copy numbers from "N", "N-M" and comma-separated lists of them."""
    numbers = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        first, last = int(lo), int(hi or lo)
        if first < 0 or last < first:
            raise argparse.ArgumentTypeError(f"bad copy range {part!r}")
        numbers.extend(range(first, last + 1))
    return numbers


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--sample", action="store_true", help="the fixed small sample CTest runs")
    ap.add_argument("--only", type=copy_numbers,
                    help="make and run these copies again: N, or a list like 12,40-59")
    ap.add_argument("--keep", help="folder for the copies that failed")
    args = ap.parse_args()

    full = sources(args.corpus, MAX_SOURCE_BYTES)
    pool = sources(args.corpus, SAMPLE_MAX_BYTES) if args.sample else full
    if not pool:
        print("damage sweep: no source files found")
        return 1
    jobs = [(n, pool) for n in (args.only if args.only is not None else
                                range(SAMPLE_COUNT if args.sample else args.count))]
    if args.sample and args.seed == DEFAULT_SEED:
        jobs += [(n, full) for n in REGRESSIONS]
    work = tempfile.mkdtemp(prefix="damage-sweep")
    start = time.monotonic()
    failures = 0
    done = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as ex:
            futures = [ex.submit(sweep_one, args, n, p, work) for n, p in jobs]
            for fut in concurrent.futures.as_completed(futures):
                try:
                    number, source, kinds, problems = fut.result()
                except Exception as e:  # a fault of the sweep itself: report it, go on
                    failures += 1
                    print(f"FAIL sweep error: {e!r}", flush=True)
                    continue
                done += 1
                for name, what, seconds, err in problems:
                    failures += 1
                    print(f"FAIL seed {args.seed} copy {number} ({kinds} of {source}): {name}: {what} "
                          f"after {seconds:.1f}s; again with --seed {args.seed} --only {number}")
                    tail = [l for l in err.splitlines() if l.strip()][:12]
                    for line in tail:
                        print("    " + line)
                    sys.stdout.flush()
                if done % 200 == 0:
                    print(f"... {done} copies, {failures} failures, {time.monotonic() - start:.0f}s", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"damage sweep: seed {args.seed}, {done} copies of {len(pool)} sources, {3 * done} commands, "
          f"{failures} failures, {time.monotonic() - start:.0f}s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
