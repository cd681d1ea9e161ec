#!/usr/bin/env python3
"""Encryption on save: `ipdtool rewrite --encrypt USER OWNER KIND --permissions P` for RC4 40,
RC4 128, AES 128 and AES 256 with a few permission sets. qpdf must report the expected V, R,
P and method with the user password, accept both passwords for --decrypt, and pdftotext must
extract the same text as from the plain file. Metadata kept unencrypted stays readable; a
change of permissions alone on an AES-256 file is written too. Files whose streams and strings
are not all encrypted alike (attachments under a named crypt filter or the embedded-file
filter, Identity for the other streams and for strings) are saved with their passwords, and
encrypted anew: qpdf checks each copy clean, and the attachments keep their names and bytes.

usage: encrypt.py IPDTOOL CORPUS"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wtools  # noqa: E402

SOURCE = "samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"
KINDS = [  # kind, V, R, method, bits
    ("rc4-40", 1, 2, "RC4", 40),
    ("rc4-128", 2, 3, "RC4", 128),
    ("aes-128", 4, 4, "AESv2", 128),
    ("aes-256", 5, 6, "AESv3", 256),
]
PERMISSIONS = [65532, -3904, -3900, -1852]  # everything; nothing; print only; no copy


def signed32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def expected_p(p, r):
    return signed32(p | (0xC0 if r < 3 else 0xF0C0))


def file_stream_bytes(path, num):
    """The bytes between "stream" and "endstream" of object num as they stand in the file."""
    import re
    with open(path, "rb") as f:
        data = f.read()
    m = re.search(rb"(?:^|\n)%d \d+ obj\n.*?stream\n(.*?)\nendstream" % num, data, re.S)
    return m.group(1) if m else None


def stream_objects(path, password):
    """Numbers of the stream objects of a file, from qpdf's object listing."""
    rc, out, _ = wtools.run(["qpdf", "--password=" + password, "--json", "--json-key=qpdf", path])
    if rc not in (0, 3):
        return []
    import json
    objects = json.loads(out.decode("utf-8"))["qpdf"][1]
    nums = []
    for key, value in objects.items():
        if key.startswith("obj:") and isinstance(value, dict) and "stream" in value:
            nums.append(int(key.split(":")[1].split()[0]))
    return sorted(nums)


def text_of(path, password=None):
    flags = ["-upw", password] if password else []
    rc, out, _ = wtools.run(["pdftotext"] + flags + [path, "-"])
    return out if rc == 0 else None


def main():
    tool, corpus = sys.argv[1], sys.argv[2]
    src = os.path.join(corpus, SOURCE)
    work = tempfile.mkdtemp(prefix="encrypt")
    failures = []
    plain_text = text_of(src)
    try:
        for kind, v, r, method, bits in KINDS:
            for p in PERMISSIONS:
                user, owner = "us%d" % v, "ow%d" % r
                out = os.path.join(work, "%s.pdf" % kind)
                label = "%s P=%d" % (kind, p)
                rc, _, err = wtools.run([tool, "rewrite", "--encrypt", user, owner, kind,
                                         "--permissions", str(p), src, out])
                if rc != 0:
                    failures.append("%s: rewrite exit %d %s" % (label, rc, err.decode()[:200]))
                    continue
                enc = wtools.qpdf_encryption(out, user)
                if not enc or not enc["encrypted"] or not enc["userpasswordmatched"]:
                    failures.append("%s: qpdf does not accept the user password" % label)
                    continue
                par = enc["parameters"]
                want = {"V": v, "R": r, "P": expected_p(p, r), "method": method, "bits": bits}
                got = {k: par.get(k) for k in want}
                if got != want:
                    failures.append("%s: qpdf reports %s, expected %s" % (label, got, want))
                oenc = wtools.qpdf_encryption(out, owner)
                if not oenc or not oenc["ownerpasswordmatched"]:
                    failures.append("%s: qpdf does not accept the owner password" % label)
                for pw in (user, owner):
                    dec = os.path.join(work, "dec.pdf")
                    drc, _, derr = wtools.run(["qpdf", "--decrypt", "--password=" + pw, out, dec])
                    if drc not in (0, 3):
                        failures.append("%s: qpdf --decrypt with %s: %s" % (label, pw, derr.decode()[:200]))
                if text_of(out, user) != plain_text:
                    failures.append("%s: pdftotext gives other text" % label)
                print("%s: checked" % label)
        # Two AES saves of the same document: every stream gets a fresh vector, so the
        # encrypted bytes differ while the decrypted data is the same.
        outs = []
        for n in (1, 2):
            out = os.path.join(work, "twice%d.pdf" % n)
            rc, _, _ = wtools.run([tool, "rewrite", "--encrypt", "u", "o", "aes-128", src, out])
            outs.append(out if rc == 0 else None)
        if None in outs:
            failures.append("AES twice: rewrite failed")
        else:
            streams = stream_objects(outs[0], "u")[:3]
            if not streams:
                failures.append("AES twice: no streams found")
            for num in streams:
                raw = [file_stream_bytes(o, num) for o in outs]
                plain = [wtools.run(["qpdf", "--password=u", "--show-object=%d" % num, "--filtered-stream-data",
                                     "--decode-level=none", o])[1] for o in outs]
                if raw[0] is None or raw[0] == raw[1] or plain[0] != plain[1] or not plain[0]:
                    failures.append("AES twice: stream %d raw equal %s, decrypted equal %s" %
                                    (num, raw[0] == raw[1], plain[0] == plain[1]))
            print("AES twice: checked")
        # Metadata left unencrypted (EncryptMetadata false): the rewritten file keeps it readable
        # as it stands while every other stream stays encrypted, and qpdf still reads it.
        clear = os.path.join(corpus, "qpdf/V4-clearmeta.pdf")
        out = os.path.join(work, "clearmeta.pdf")
        rc, _, err = wtools.run([tool, "rewrite", clear, out])
        if rc != 0:
            failures.append("clear metadata: rewrite exit %d %s" % (rc, err.decode()[:200]))
        else:
            with open(out, "rb") as f:
                data = f.read()
            crc, text = wtools.qpdf_check(out, None)
            if b"<?xpacket" not in data or crc not in (0, 3) or text_of(out) != text_of(clear):
                failures.append("clear metadata: plain xpacket %s, qpdf --check %d" % (b"<?xpacket" in data, crc))
            print("clear metadata: checked")
        # Permissions alone on an AES-256 file whose passwords stay.
        v5 = os.path.join(corpus, "qpdf/enc-XI-R6,V5,O=master.pdf")
        out = os.path.join(work, "v5perm.pdf")
        rc, _, err = wtools.run([tool, "rewrite", "--permissions", "-4", v5, out])
        if rc != 0:
            failures.append("V5 permissions: rewrite exit %d %s" % (rc, err.decode()[:200]))
        else:
            enc = wtools.qpdf_encryption(out, None)
            if not enc or enc["parameters"]["P"] != -4 or enc["parameters"]["R"] != 6:
                failures.append("V5 permissions: qpdf reports %s" % (enc and enc["parameters"]))
            crc, text = wtools.qpdf_check(out, None)
            if crc not in (0, 3):
                failures.append("V5 permissions: qpdf --check %d %s" % (crc, text[-200:]))
            if text_of(out) != text_of(v5):
                failures.append("V5 permissions: pdftotext gives other text")
            print("V5 permissions: checked")
        # Crypt filters of the file's own: each stream written for the filter a reader
        # decrypts it with, each string left as the Identity string filter has it; saved with
        # the file's scheme, and with a new one (which brings crypt filters of its own).
        passwords = {row["file"]: row["password"] for row in wtools.manifest(corpus)}

        def attachments(path, pw):
            pwa = wtools.password_args("qpdf", pw)
            listing = wtools.run(["qpdf", "--list-attachments"] + pwa + [path])[1].decode("latin-1")
            keys = [line.split(" -> ")[0] for line in listing.splitlines() if " -> " in line]
            return {k: wtools.run(["qpdf", "--show-attachment=" + k] + pwa + [path])[1] for k in keys}
        for name in ("qpdf/nontrivial-crypt-filter.pdf", "qpdf/unfilterable-with-crypt.pdf"):
            src_file, pw = os.path.join(corpus, name), passwords.get(name, "-")
            before, text_before = attachments(src_file, pw), text_of(src_file, pw)
            for kind in (None, "aes-128", "aes-256"):
                out = os.path.join(work, "own-filters.pdf")
                label = "own crypt filters %s%s" % (os.path.basename(name), " to " + kind if kind else "")
                extra = ["--encrypt", "u", "o", kind] if kind else []
                rc, _, err = wtools.run([tool, "rewrite"] + wtools.password_args("ipdtool", pw) + extra + [src_file, out])
                if rc != 0:
                    failures.append("%s: rewrite exit %d %s" % (label, rc, err.decode()[:200]))
                    continue
                out_pw = "u" if kind else pw
                crc, text = wtools.qpdf_check(out, out_pw)
                if crc != 0:
                    failures.append("%s: qpdf --check %d %s" % (label, crc, text[-300:]))
                after = attachments(out, out_pw)
                if not before or after != before:
                    failures.append("%s: attachments %s, expected %s" % (label, sorted(after), sorted(before)))
                if text_of(out, out_pw) != text_before:
                    failures.append("%s: pdftotext gives other text" % label)
                print("%s: checked" % label)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
