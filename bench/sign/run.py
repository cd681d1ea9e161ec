#!/usr/bin/env python3
"""Signing and verifying the unencrypted corpus samples: `ipdtool sign --append --new` with a
PKCS#12 identity against `pdfsig -add-signature` with the same key imported into an NSS
database (pk12util), then `ipdtool verify` against `pdfsig -no-ocsp` on the file ipdtool
signed. The signer is an RSA-2048 key under a CA made with openssl for the run. One round by
default, Release build; prints wall and CPU time and peak memory of both and their ratios
(benchlib's table); files either program fails on are left out of the sums.

  bench/sign/run.py build-release/bin/ipdtool ../shared/corpus [--rounds N]
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchlib  # noqa: E402

PASSWORD = "bench"


def make_identity(work):
    def run(cmd):
        r = subprocess.run(cmd, cwd=work, capture_output=True, timeout=120)
        if r.returncode:
            raise RuntimeError("%s: %s" % (" ".join(cmd), r.stderr.decode()))
    run(["openssl", "req", "-batch", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
         "-days", "30", "-subj", "/CN=Bench CA", "-addext", "basicConstraints=critical,CA:TRUE"])
    run(["openssl", "req", "-batch", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
         "-subj", "/CN=Bench Signer"])
    run(["openssl", "x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-days", "30", "-out", "signer.pem"])
    run(["openssl", "pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile", "ca.pem",
         "-name", "signer", "-passout", "pass:" + PASSWORD, "-out", "signer.p12"])
    os.mkdir(os.path.join(work, "nss"))
    run(["certutil", "-N", "--empty-password", "-d", "sql:nss"])
    run(["certutil", "-A", "-n", "Bench CA", "-t", "CT,C,C", "-i", "ca.pem", "-d", "sql:nss"])
    run(["pk12util", "-i", "signer.p12", "-d", "sql:nss", "-W", PASSWORD, "-K", ""])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("corpus")
    ap.add_argument("--rounds", type=int, default=1)
    a = ap.parse_args()
    tool = os.path.abspath(a.tool)
    with tempfile.TemporaryDirectory(prefix="bench-sign") as work:
        make_identity(work)
        rows = [(p, pw) for p, pw in benchlib.file_set("samples", a.corpus)
                if pw is None and b"/Encrypt" not in open(p, "rb").read()]
        p12 = os.path.join(work, "signer.p12")
        nss = "sql:" + os.path.join(work, "nss")
        ours = lambda p: os.path.join(work, "ours-" + os.path.basename(p))  # noqa: E731
        theirs = os.path.join(work, "theirs.pdf")
        sign = [
            ("ipdtool sign", lambda p, pw: [tool, "sign", "--p12", p12, "--pass", PASSWORD, "--append", "--new", "1",
                                            "36,36,236,86", p, ours(p)]),
            ("pdfsig -add-signature", lambda p, pw: ["pdfsig", "-nssdir", nss, "-nick", "signer", "-add-signature",
                                                     p, theirs]),
        ]
        benchlib.run_table("sign: a new signature field, appended", rows, sign, a.rounds,
                           accept=lambda name, code: code == 0)
        signed = [(ours(p), None) for p, _ in rows if os.path.exists(ours(p))]
        verify = [
            ("ipdtool verify", lambda p, pw: [tool, "verify", "--cafile", os.path.join(work, "ca.pem"), p]),
            ("pdfsig -no-ocsp", lambda p, pw: ["pdfsig", "-nssdir", nss, "-no-ocsp", p]),
        ]
        benchlib.run_table("verify the file ipdtool signed", signed, verify, a.rounds,
                           accept=lambda name, code: code in (0, 3) if name.startswith("ipdtool") else code in (0, 1, 2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
