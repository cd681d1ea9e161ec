#!/usr/bin/env python3
"""Saves onto names that are not plain files, through `ipdtool rewrite` and `ipdtool pages`:
a device node, a FIFO and a folder are refused with one line on stderr and exit 2, and stay
as they were with nothing made beside them; a symbolic link is followed to the file it names
and stays a link.

usage: savetargets.py IPDTOOL CORPUS"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SOURCE = "samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"
TIMEOUT = 120


def run(argv):
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    return p.returncode, p.stderr.decode("utf-8", "replace")


def facts(path):
    st = os.lstat(path)
    return stat.S_IFMT(st.st_mode), st.st_ino, st.st_rdev


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    src = os.path.join(corpus, SOURCE)
    work = tempfile.mkdtemp(prefix="savetargets")
    failures = []
    try:
        os.mkfifo(os.path.join(work, "pipe"))
        os.mkdir(os.path.join(work, "folder"))
        refused = [os.path.join(work, "pipe"), os.path.join(work, "folder")]
        refused += [d for d in ("/dev/full", "/dev/null") if os.path.exists(d)]
        commands = [["rewrite", src], ["pages", src, "--delete", "1"]]
        for target in refused:
            folder = os.path.dirname(target)
            for cmd in commands:
                before, entries = facts(target), sorted(os.listdir(folder))
                argv = [tool, cmd[0], cmd[1], target] + cmd[2:]
                status, err = run(argv)
                lines = err.strip().splitlines()
                what = " ".join(argv)
                if status != 2:
                    failures.append(f"{what}: exit {status}, wanted 2")
                if len(lines) != 1 or target not in lines[0]:
                    failures.append(f"{what}: wanted one line naming the target, got {err!r}")
                if facts(target) != before or sorted(os.listdir(folder)) != entries:
                    failures.append(f"{what}: the target or its folder changed")
        os.mkdir(os.path.join(work, "real"))
        with open(os.path.join(work, "real", "a.pdf"), "w") as f:
            f.write("old")
        link = os.path.join(work, "link.pdf")
        os.symlink("real/a.pdf", link)
        for cmd in commands:
            status, err = run([tool, cmd[0], cmd[1], link] + cmd[2:])
            if status != 0 or not os.path.islink(link) or os.readlink(link) != "real/a.pdf":
                failures.append(f"{cmd[0]} onto a link: exit {status}, {err.strip()}; the link must stay")
            with open(os.path.join(work, "real", "a.pdf"), "rb") as f:
                if not f.read(5) == b"%PDF-":
                    failures.append(f"{cmd[0]} onto a link: the file it names was not saved")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f)
    print(f"save targets: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
