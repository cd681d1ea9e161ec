"""Shared helpers of the writer's tool-level checks: running programs with a time bound,
reading the corpus manifest, and asking qpdf and poppler about a PDF file."""
import json
import os
import subprocess

TIMEOUT = 180


def run(argv, timeout=TIMEOUT):
    """(return code, stdout bytes, stderr bytes); a time-out gives code -999."""
    try:
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return -999, b"", b"timed out"


def manifest(corpus):
    rows = []
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            cols = line.rstrip("\n").split("\t")
            if len(cols) == len(header):
                rows.append(dict(zip(header, cols)))
    return rows


def has_password(password):
    return bool(password) and password not in ("-", "?")


def password_args(tool, password):
    if not has_password(password):
        return []
    if tool == "qpdf":
        return ["--password=" + password]
    if tool == "ipdtool":
        return ["--password", password]
    return ["-upw", password]  # poppler: also accepted as owner password below


def qpdf_check(path, password=None):
    """qpdf --check exit status: 0 clean, 3 warnings, 2 errors."""
    rc, out, err = run(["qpdf", "--check"] + password_args("qpdf", password) + [path])
    return rc, (out + err).decode("utf-8", "replace")


def pdfinfo_pages(path, password=None):
    for flag in (["-upw", password], ["-opw", password]) if has_password(password) else ([],):
        rc, out, _ = run(["pdfinfo"] + list(flag) + [path], timeout=60)
        if rc == 0:
            for line in out.decode("latin-1").splitlines():
                if line.startswith("Pages:"):
                    return int(line.split()[1])
    return None


def qpdf_pages(path, password=None):
    rc, out, _ = run(["qpdf", "--show-npages"] + password_args("qpdf", password) + [path], timeout=60)
    if rc in (0, 3):
        try:
            return int(out.split()[0])
        except (ValueError, IndexError):
            return None
    return None


def render_page(path, page, prefix, password=None):
    """Bytes of the page rendered at 72 dpi (PPM), or None when poppler cannot render it."""
    flags = ["-upw", password] if has_password(password) else []
    rc, _, _ = run(["pdftoppm", "-r", "72", "-f", str(page), "-l", str(page), "-singlefile"] + flags +
                   [path, prefix], timeout=120)
    ppm = prefix + ".ppm"
    if rc != 0 or not os.path.exists(ppm):
        return None
    with open(ppm, "rb") as f:
        data = f.read()
    os.unlink(ppm)
    return data


def qpdf_encryption(path, password):
    rc, out, _ = run(["qpdf", "--json", "--json-key=encrypt"] + password_args("qpdf", password) + [path])
    if rc not in (0, 3):
        return None
    return json.loads(out.decode("utf-8"))["encrypt"]


def startxref_kind(path):
    """'classic' or 'stream' from what the last startxref offset points at."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.rfind(b"startxref")
    if at < 0:
        return None
    offset = int(data[at + 9:].split()[0])
    head = data[offset:offset + 200]
    if head.startswith(b"xref"):
        return "classic"
    if b" obj" in head and b"/XRef" in data[offset:offset + 2000]:
        return "stream"
    return None
