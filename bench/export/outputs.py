#!/usr/bin/env python3
"""The text jobs' outputs of one ipdtool, written into a folder, and two such folders compared:
the check that a speed-up changes no byte. Per file of the set: the text, html1, html3, rtf and
epub exports (each in its own folder with its side files; an EPUB is compared member by member,
the archive's own stamps aside), `analyse --format json`, `copy --html`, `find --word` of the
file's most frequent word, the `transexport` XML and its saved PDF, the unchanged `transimport`
of that XML into that PDF, the `reflow` save. Saved PDFs are kept decrypted as `qpdf --qdf
--static-id` with the run-dependent stamps (dates, file IDs, XMP instance IDs, object and mark
IDs, text-box time stamps; an EPUB's package ID and size) removed; a command's exit status and
error output are kept beside its output.

usage: outputs.py write IPDTOOL CORPUS DIR [--sets "samples"] [--limit N] [-j N]
       outputs.py compare DIR1 DIR2
Prints every path that differs (or is in one folder only) and ends 1 when any does."""
import concurrent.futures
import filecmp
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import benchlib  # noqa: E402

TIMEOUT = 300
STAMPS = [re.compile(p) for p in (
    rb"/(CreationDate|ModDate)\s*\((?:[^()\\]|\\.)*\)",
    rb"/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]",
    rb"<(xmp:(?:CreateDate|ModifyDate|MetadataDate)|xmpMM:(?:InstanceID|DocumentID))>[^<]*</\1>",
    rb"(xmp:(?:CreateDate|ModifyDate|MetadataDate)|xmpMM:(?:InstanceID|DocumentID))=\"[^\"]*\"",
    rb"/KSUID\s*\((?:[^()\\]|\\.)*\)",  # the random ID of an object the engine made or changed
    rb"/GalleyColumn\s+-?\d+",  # a text box's time stamp
    rb"/uid\s*/[A-Za-z0-9_]+",  # the random ID of a text-decoration mark in page content
    rb"urn:uuid:[0-9a-fA-F-]{36}")]
# A package's size in the export's list of files written follows its compressed random ID.
PACKAGE_SIZE = re.compile(rb"(\.epub\t)\d+")


def normalised_pdf(path, out, pw=None):
    """The saved PDF decrypted as QDF with its stamps blanked, or its qpdf error when it does not
    read."""
    fd, qdf = tempfile.mkstemp(suffix=".pdf")
    os.close(fd)
    try:
        r = subprocess.run(["qpdf", "--qdf", "--static-id", "--no-original-object-ids", "--decrypt"] +
                           (["--password=" + pw] if pw else []) + [path, qdf],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=TIMEOUT)
        data = open(qdf, "rb").read() if r.returncode in (0, 3) else b"qpdf failed: " + r.stderr
    finally:
        os.unlink(qdf)
    with open(out, "wb") as f:
        f.write(unstamped(data))


def unstamped(data):
    for stamp in STAMPS:
        data = stamp.sub(b"STAMP", data)
    return data


def unpack_epub(folder):
    """Every .epub in the folder replaced by a folder of its members, their IDs blanked."""
    for name in os.listdir(folder):
        if name.endswith(".epub"):
            path = os.path.join(folder, name)
            try:
                with zipfile.ZipFile(path) as z:
                    z.extractall(path + ".members")
                os.unlink(path)
            except zipfile.BadZipFile:
                continue
            for root, _, files in os.walk(path + ".members"):
                for f in files:
                    if f.endswith((".opf", ".ncx")):
                        member = os.path.join(root, f)
                        data = open(member, "rb").read()
                        with open(member, "wb") as out:
                            out.write(unstamped(data))


def run(argv, folder, name):
    """Runs argv, keeping its standard output as NAME.out and its status and errors as NAME.status."""
    try:
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        code, out, err = r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired:
        code, out, err = -1, b"", b"timed out"
    with open(os.path.join(folder, name + ".out"), "wb") as f:
        f.write(PACKAGE_SIZE.sub(rb"\1SIZE", out))
    with open(os.path.join(folder, name + ".status"), "wb") as f:
        f.write(b"%d\n" % code + err.replace(folder.encode(), b"OUT"))


def write_file(tool, path, pw, word, folder):
    os.makedirs(folder)
    pwo = ["--password", pw] if pw else []
    for fmt in ("text", "html1", "html3", "rtf", "epub"):
        sub = os.path.join(folder, fmt)
        os.mkdir(sub)
        run([tool, "export", "--format", fmt] + pwo + [path, os.path.join(sub, "out." + fmt)], folder, fmt)
        unpack_epub(sub)
    run([tool, "analyse", "--format", "json"] + pwo + [path], folder, "analyse")
    run([tool, "copy", "--html"] + pwo + [path], folder, "copy-html")
    run([tool, "find", "--word"] + pwo + [path, word], folder, "find")
    scratch = tempfile.mkdtemp(prefix="outputs")
    try:
        xml, saved, imported, reflowed = (os.path.join(scratch, n)
                                          for n in ("t.xml", "saved.pdf", "imported.pdf", "reflow.pdf"))
        run([tool, "transexport"] + pwo + [path, xml, saved], folder, "transexport")
        if os.path.exists(xml):
            shutil.copy(xml, os.path.join(folder, "transexport.xml"))
        if os.path.exists(saved):
            normalised_pdf(saved, os.path.join(folder, "transexport.pdf"), pw)
            # the unchanged XML read back into the saved copy
            run([tool, "transimport"] + pwo + [saved, xml, imported], folder, "transimport")
            if os.path.exists(imported):
                normalised_pdf(imported, os.path.join(folder, "transimport.pdf"), pw)
        run([tool, "reflow"] + pwo + [path, reflowed], folder, "reflow")
        if os.path.exists(reflowed):
            normalised_pdf(reflowed, os.path.join(folder, "reflow.pdf"), pw)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return path


def write(tool, corpus, out):
    sets = benchlib.option("--sets", "samples").split()
    limit = int(benchlib.option("--limit", "0")) or None
    jobs = int(benchlib.option("-j", "4"))
    spec = importlib.util.spec_from_file_location("bench_find", os.path.join(HERE, "..", "find", "run.py"))
    find = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(find)
    rows = [r for name in sets for r in benchlib.file_set(name, corpus)[:limit]]
    os.makedirs(out, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = []
        for n, (path, pw) in enumerate(rows):
            folder = os.path.join(out, f"{n:03d}-{os.path.basename(path)}")
            futures.append(pool.submit(write_file, tool, path, pw, find.frequent_word(path) or "the", folder))
        for f in concurrent.futures.as_completed(futures):
            print("written", os.path.basename(f.result()))
            sys.stdout.flush()
    return 0


def compare(a, b):
    differ = []

    def walk(cmp, rel):
        differ.extend(os.path.join(rel, n) + " (in one folder only)" for n in cmp.left_only + cmp.right_only)
        for n in cmp.common_files:
            if not filecmp.cmp(os.path.join(cmp.left, n), os.path.join(cmp.right, n), shallow=False):
                differ.append(os.path.join(rel, n))
        for n, sub in cmp.subdirs.items():
            walk(sub, os.path.join(rel, n))

    walk(filecmp.dircmp(a, b), "")
    for d in differ:
        print("differs:", d)
    files = sum(len(f) for _, _, f in os.walk(a))
    print(f"{files} files compared, {len(differ)} differ")
    return 1 if differ else 0


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "write":
        return write(os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4])
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
