#!/usr/bin/env python3
"""Signature verification against openssl-made signers and pdfsig (ipdtool verify).

Makes a certificate authority, an RSA and an ECDSA signer (openssl req), signs a small PDF
with each through `openssl cms -sign` (adbe.pkcs7.detached over the ByteRange), and checks:
- each signed file: ipdtool verify --cafile ca.pem gives status 0 ("ok", "trusted", "whole"),
  pdfsig (an NSS database made with certutil holding the CA) says valid and trusts the
  certificate, and
  `openssl cms -verify` accepts the ranges with the Contents;
- without the CA: status 1 (untrusted);
- one byte changed inside a signed range: status 2 and pdfsig invalid;
- an update appended after signing: "partial", status 2;
- with --corpus: qpdf/digitally-signed.pdf gives status 1, and after `ipdtool trust STORE --add`
  of its signer the signer is in the store; its status then is reported (the signer's
  certificate expired on 2024-09-27 and chains are checked at the time of checking).

- trust --update from tests/windows/stub_https_server.py on 127.0.0.1 serving two trust lists
  signed by the RSA signer (whose CA the store trusts) and a CRL (openssl ca -gencrl): two
  code-1 certificates, the CRL stored, xmllint passes the store; lists by a key the store does
  not trust: error 32 and the store unchanged;
- the RSA signer revoked in the CA's list held by the store: untrusted, status 1.

Signing (ipdtool sign), for each sample (--sign FILE... relative to the corpus or whole paths; --sign-all: every
unencrypted corpus sample) and both signers as PKCS#12 files (openssl pkcs12):
- a new signature field signed: ipdtool verify status 0 with the CA, pdfsig valid and trusted, `openssl cms -verify` accepts the ranges with the Contents, DocMDP present;
- one byte changed: status 2, pdfsig invalid;
- a second signature by --append: the first file is the output's prefix (cmp), pdfsig finds two
  valid signatures, no DocMDP in the update;
- a wrong password: exit 2, OUT not written;
- a key in a SoftHSM token signs through --pkcs11 (softhsm2-util import): pdfsig valid.

Usage: sign_check.py --tool IPDTOOL [--corpus DIR] [--sign FILE...] [--sign-all]
Exit 1 when a check fails.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

CONTENTS = 8192  # bytes reserved for the signature


def run(cmd, cwd=None, data=None):
    return subprocess.run(cmd, capture_output=True, cwd=cwd, input=data, timeout=120)


def make_pki(work):
    def req(args):
        r = run(["openssl", "req", "-batch"] + args, cwd=work)
        if r.returncode:
            raise RuntimeError(r.stderr.decode())
    req(["-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650",
         "-subj", "/CN=Check CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    for name, key in (("rsa", ["-newkey", "rsa:2048"]), ("ecdsa", ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"])):
        req(key + ["-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=%s signer/emailAddress=%s@example.org" % (name, name)])
        ext = os.path.join(work, name + ".ext")
        with open(ext, "w") as f:
            f.write("keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=emailProtection\n")
        r = run(["openssl", "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                 "-out", name + ".pem", "-days", "3650", "-extfile", ext], cwd=work)
        if r.returncode:
            raise RuntimeError(r.stderr.decode())


def signed_pdf(work, signer, out, embedded=None):
    """A one-page PDF whose signature field's V is signed by the signer over its ByteRange;
    with embedded bytes, they are its first embedded file (a published trust list)."""
    names = b" /Names << /EmbeddedFiles << /Names [(SecuritySettings.xml) 6 0 R] >> >>" if embedded else b""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >>" + names + b" >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 5 0 R >>",
        b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20250101120000Z) "
        b"/ByteRange [0 ########## ########## ##########] /Contents <" + b"0" * (2 * CONTENTS) + b"> >>",
    ]
    if embedded:
        objs.append(b"<< /Type /Filespec /F (SecuritySettings.xml) /EF << /F 7 0 R >> >>")
        objs.append(b"<< /Type /EmbeddedFile /Length %d >>\nstream\n" % len(embedded) + embedded + b"\nendstream")
    data = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        data += b"%010d 00000 n \n" % o
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    start = data.index(b"/Contents <") + len(b"/Contents ")
    end = start + 2 + 2 * CONTENTS
    ranges = [0, start, end, len(data) - end]
    text = b"[%s]" % b" ".join(b"%d" % n for n in ranges)
    field = b"[0 ########## ########## ##########]"
    data = data.replace(field, text.ljust(len(field)))
    covered = data[:start] + data[end:]
    with open(os.path.join(work, "ranges.bin"), "wb") as f:
        f.write(covered)
    r = run(["openssl", "cms", "-sign", "-binary", "-outform", "DER", "-in", "ranges.bin", "-signer", signer + ".pem",
             "-inkey", signer + ".key", "-certfile", "ca.pem", "-out", "sig.der"], cwd=work)
    if r.returncode:
        raise RuntimeError(r.stderr.decode())
    sig = open(os.path.join(work, "sig.der"), "rb").read()
    hexsig = sig.hex().encode().ljust(2 * CONTENTS, b"0")
    data = data[:start + 1] + hexsig + data[end - 1:]
    with open(out, "wb") as f:
        f.write(data)


def free_port():
    import socket
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def trust_update(tool, work, expect, stub):
    """--update from a stub https server serving two signed trust lists and a CRL."""
    import base64
    import time
    run(["openssl", "req", "-batch", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
         "server.pem", "-days", "30", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"], cwd=work)
    def der(name):
        r = run(["openssl", "x509", "-in", name, "-outform", "DER"], cwd=work)
        return base64.b64encode(r.stdout).decode()
    xml = ("<?xml version=\"1.0\"?><SecuritySettings><TrustedIdentities>"
           "<Identity><Certificate>%s</Certificate></Identity><Identity><Certificate>%s</Certificate></Identity>"
           "</TrustedIdentities></SecuritySettings>" % (der("rsa.pem"), der("ecdsa.pem"))).encode()
    serve = os.path.join(work, "serve")
    os.mkdir(serve)
    signed_pdf(work, "rsa", os.path.join(serve, "tl12.acrobatsecuritysettings"), xml)
    signed_pdf(work, "rsa", os.path.join(serve, "eutl12.acrobatsecuritysettings"), xml)
    with open(os.path.join(work, "ca.cnf"), "w") as f:
        f.write("[ca]\ndefault_ca=c\n[c]\ndatabase=index.txt\ncrlnumber=crlnumber\ndefault_md=sha256\n"
                "default_crl_days=30\n")
    open(os.path.join(work, "index.txt"), "w").close()
    open(os.path.join(work, "crlnumber"), "w").write("01\n")
    r = run(["openssl", "ca", "-config", "ca.cnf", "-gencrl", "-keyfile", "ca.key", "-cert", "ca.pem", "-out", "crl.pem"], cwd=work)
    run(["openssl", "crl", "-in", "crl.pem", "-outform", "DER", "-out", os.path.join(serve, "cds.crl")], cwd=work)
    port = free_port()
    server = subprocess.Popen([sys.executable, stub, serve, str(port), os.path.join(work, "server.pem"),
                               os.path.join(work, "server.key")])
    try:
        import socket
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        url = "https://127.0.0.1:%d" % port
        store = os.path.join(work, "update.xml")
        r = run([tool, "trust", store, "--add", os.path.join(work, "ca.pem")])
        expect(r.returncode == 0, "trust --add ca.pem")
        r = run([tool, "trust", store, "--update", url, "--crl", url, "--cafile", os.path.join(work, "server.pem")])
        lines = r.stdout.decode().splitlines()
        ones = [l for l in lines if l.startswith("1\t")]
        text = open(store).read()
        expect(r.returncode == 0 and len(ones) == 2 and "<CRL>" in text and "<CRL></CRL>" not in text,
               "--update: two code-1 certificates, CRL stored (%s)" % (r.stderr.decode().strip() or "; ".join(lines)))
        expect(run(["xmllint", "--noout", store]).returncode == 0, "xmllint passes the updated store")
        # Lists signed by a key the store does not trust: error 32, nothing changed.
        other = os.path.join(work, "other.xml")
        run([tool, "trust", other, "--add", os.path.join(work, "server.pem")])
        before = open(other, "rb").read()
        r = run([tool, "trust", other, "--update", url, "--crl", url, "--cafile", os.path.join(work, "server.pem")])
        expect(r.returncode == 2 and b"System error" in r.stderr and open(other, "rb").read() == before,
               "--update with lists by an unknown key: error 32, store unchanged (%s)" % r.stderr.decode().strip())
        # Lists from a server that does not prove who it is: refused before anything is fetched.
        before = open(store, "rb").read()
        r = run([tool, "trust", store, "--update", "http://127.0.0.1:%d" % port, "--crl", url])
        expect(r.returncode == 2 and b"not an https address" in r.stderr and open(store, "rb").read() == before,
               "--update from http://: refused, store unchanged (%s)" % r.stderr.decode().strip())
        # A revocation list signed by a key of the CA's name but not the CA's: the list held stays.
        held = re.search(r"<CRL>(.*?)</CRL>", open(store).read(), re.S).group(1)
        run(["openssl", "req", "-batch", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "fake.key", "-out",
             "fake.pem", "-days", "30", "-subj", "/CN=Check CA"], cwd=work)
        run(["openssl", "ca", "-config", "ca.cnf", "-gencrl", "-keyfile", "fake.key", "-cert", "fake.pem", "-out",
             "fake-crl.pem"], cwd=work)
        run(["openssl", "crl", "-in", "fake-crl.pem", "-outform", "DER", "-out", os.path.join(serve, "cds.crl")], cwd=work)
        r = run([tool, "trust", store, "--update", url, "--crl", url, "--cafile", os.path.join(work, "server.pem")])
        kept = re.search(r"<CRL>(.*?)</CRL>", open(store).read(), re.S)
        expect(r.returncode == 2 and b"cds.crl" in r.stderr and kept and kept.group(1) == held,
               "--update with a forged revocation list: refused, the list held kept (%s)" % r.stderr.decode().strip())
    finally:
        server.kill()
        server.wait()


def verify(tool, path, extra=()):
    r = run([tool, "verify"] + list(extra) + [path])
    out = r.stdout.decode("utf-8", "replace")
    m = re.search(r"status: (\d)", out)
    return (int(m.group(1)) if m else None), out


def pdfsig(db, path):
    """(valid, trusted). Validity is read with -no-ocsp. The trust verdict is read from a second run
    without it: this pdfsig reports "Unknown issue with Certificate" for every chain under -no-ocsp,
    and the certificates made here name no OCSP responder, so that run asks nothing of the network."""
    r = run(["pdfsig", "-nssdir", "sql:" + db, "-no-ocsp", path])
    out = r.stdout.decode("utf-8", "replace")
    r2 = run(["pdfsig", "-nssdir", "sql:" + db, path])
    out2 = r2.stdout.decode("utf-8", "replace")
    return "Signature is Valid" in out, "Certificate is Trusted" in out2


def ranges_of(path, index=-1):
    """Writes ranges.bin and sig.der beside path for the index-th ByteRange; the numbers."""
    data = open(path, "rb").read()
    found = re.findall(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", data)
    a, b, c, d = map(int, found[index])
    work = os.path.dirname(path)
    open(os.path.join(work, "ranges.bin"), "wb").write(data[a:a + b] + data[c:c + d])
    hexs = data[a + b:c].strip()[1:-1].decode()
    open(os.path.join(work, "sig.der"), "wb").write(bytes.fromhex(hexs))
    return a, b, c, d, len(data)


def pdfsig_count(db, path):
    r = run(["pdfsig", "-nssdir", "sql:" + db, "-no-ocsp", path])
    return r.stdout.decode("utf-8", "replace").count("Signature is Valid")


def signing(tool, work, db, have_nss, expect, samples):
    ca = os.path.join(work, "ca.pem")
    for signer in ("rsa", "ecdsa"):
        run(["openssl", "pkcs12", "-export", "-inkey", signer + ".key", "-in", signer + ".pem", "-certfile", "ca.pem",
             "-passout", "pass:secret", "-out", signer + ".p12"], cwd=work)
    for sample in samples:
        base = os.path.basename(sample)
        for signer, other in (("rsa", "ecdsa"), ("ecdsa", "rsa")):
            out = os.path.join(work, "signed-%s-%s" % (signer, base))
            r = run([tool, "sign", "--p12", os.path.join(work, signer + ".p12"), "--pass", "secret", "--new", "1",
                     "36,36,236,86", sample, out])
            line = r.stdout.decode().strip()
            if r.returncode == 2 and r.stderr.decode().startswith("ipdtool: %s:" % sample):
                print("note %s: the engine cannot open it (%s)" % (base, r.stderr.decode().strip()))
                break
            expect(r.returncode == 0 and line.startswith("signed: "), "%s %s: sign (%s)" % (base, signer,
                   line or r.stderr.decode().strip()))
            if r.returncode:
                continue
            status, text = verify(tool, out, ["--cafile", ca])
            expect(status == 0 and "whole" in text, "%s %s: verify status 0" % (base, signer))
            ranges_of(out)
            r = run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", "sig.der", "-content", "ranges.bin",
                     "-CAfile", "ca.pem", "-purpose", "any", "-out", "/dev/null"], cwd=work)
            expect(r.returncode == 0, "%s %s: openssl cms -verify over the ranges" % (base, signer))
            expect(b"/TransformMethod /DocMDP" in open(out, "rb").read(), "%s %s: DocMDP" % (base, signer))
            if have_nss:
                valid, trusted = pdfsig(db, out)
                expect(valid, "%s %s: pdfsig valid" % (base, signer))
                expect(trusted, "%s %s: pdfsig trusts the certificate" % (base, signer))
            data = bytearray(open(out, "rb").read())
            at = data.index(b"/Type")
            data[at + 1] = ord("t")
            changed = out + ".changed.pdf"
            open(changed, "wb").write(data)
            status, _ = verify(tool, changed, ["--cafile", ca])
            expect(status == 2, "%s %s: one byte changed: status 2" % (base, signer))
            if have_nss:
                expect(not pdfsig(db, changed)[0], "%s %s: one byte changed: pdfsig invalid" % (base, signer))
            second = out + ".two.pdf"
            r = run([tool, "sign", "--p12", os.path.join(work, other + ".p12"), "--pass", "secret", "--new", "1",
                     "36,100,236,150", "--append", out, second])
            expect(r.returncode == 0, "%s %s: --append second signature (%s)" % (base, signer, r.stderr.decode().strip()))
            if r.returncode:
                continue
            first = open(out, "rb").read()
            both = open(second, "rb").read()
            expect(both[:len(first)] == first, "%s %s: --append keeps the first file as its prefix" % (base, signer))
            expect(b"/TransformMethod" not in both[len(first):], "%s %s: no DocMDP in the update" % (base, signer))
            if have_nss:
                expect(pdfsig_count(db, second) == 2, "%s %s: pdfsig finds two valid signatures" % (base, signer))
    if not samples:
        return
    sample = samples[0]
    out = os.path.join(work, "wrong-password.pdf")
    r = run([tool, "sign", "--p12", os.path.join(work, "rsa.p12"), "--pass", "wrong", "--new", "1", "36,36,236,86",
             sample, out])
    expect(r.returncode == 2 and not os.path.exists(out) and b"wrong" not in r.stderr,
           "wrong password: exit 2, nothing written, password not shown (%s)" % r.stderr.decode().strip())
    # An encrypted document takes no appended signature (its update would be written in the
    # clear): exit 2, nothing written; a full save signs it.
    locked = os.path.join(work, "encrypted.pdf")
    if run(["qpdf", "--encrypt", "", "owner", "256", "--", sample, locked]).returncode in (0, 3):
        out = os.path.join(work, "encrypted-append.pdf")
        r = run([tool, "sign", "--p12", os.path.join(work, "rsa.p12"), "--pass", "secret", "--new", "1",
                 "36,36,236,86", "--append", locked, out])
        expect(r.returncode == 2 and not os.path.exists(out),
               "encrypted document: --append refused, nothing written (%s)" % r.stderr.decode().strip())
        out = os.path.join(work, "encrypted-full.pdf")
        r = run([tool, "sign", "--p12", os.path.join(work, "rsa.p12"), "--pass", "secret", "--new", "1",
                 "36,36,236,86", locked, out])
        expect(r.returncode == 0 and run(["qpdf", "--check", out]).returncode == 0,
               "encrypted document: signed by a full save (%s)" % r.stderr.decode().strip())
    module = "/usr/lib/softhsm/libsofthsm2.so"
    if not os.path.exists(module) or run(["which", "softhsm2-util"]).returncode:
        print("note softhsm2 not installed: PKCS#11 signing not checked")
        return
    hsm = os.path.join(work, "hsm")
    os.makedirs(os.path.join(hsm, "tokens"))
    conf = os.path.join(hsm, "softhsm2.conf")
    open(conf, "w").write("directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n" %
                          os.path.join(hsm, "tokens"))
    env = dict(os.environ, SOFTHSM2_CONF=conf)
    def hsm_run(cmd):
        return subprocess.run(cmd, capture_output=True, cwd=work, env=env, timeout=120)
    hsm_run(["softhsm2-util", "--init-token", "--free", "--label", "check", "--pin", "4711", "--so-pin", "0815"])
    run(["openssl", "pkcs8", "-topk8", "-nocrypt", "-in", "rsa.key", "-out", "rsa.pk8"], cwd=work)
    hsm_run(["softhsm2-util", "--import", "rsa.pk8", "--token", "check", "--label", "signer", "--id", "01", "--pin", "4711"])
    chain = os.path.join(work, "chain.pem")
    open(chain, "w").write(open(os.path.join(work, "rsa.pem")).read() + open(ca).read())
    out = os.path.join(work, "token.pdf")
    r = hsm_run([tool, "sign", "--pkcs11", module, "--key", "pkcs11:token=check;object=signer", "--pin", "4711",
                 "--cert", chain, "--new", "1", "36,36,236,86", sample, out])
    expect(r.returncode == 0, "softhsm2 key signs via --pkcs11 (%s)" % r.stderr.decode().strip())
    if r.returncode == 0:
        status, _ = verify(tool, out, ["--cafile", ca])
        expect(status == 0, "--pkcs11: verify status 0")
        if have_nss:
            expect(pdfsig(db, out)[0], "--pkcs11: pdfsig valid")
    r = hsm_run([tool, "sign", "--pkcs11", module, "--key", "pkcs11:token=check;object=signer", "--pin", "0000",
                 "--cert", chain, "--new", "1", "36,36,236,86", sample, out + ".bad.pdf"])
    expect(r.returncode == 2 and b"0000" not in r.stderr, "--pkcs11 wrong PIN: exit 2, PIN not shown")


def unencrypted_samples(corpus):
    out = []
    folder = os.path.join(corpus, "samples")
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.endswith(".pdf") and b"/Encrypt" not in open(path, "rb").read():
            out.append(path)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus")
    ap.add_argument("--sign", nargs="*", default=[])
    ap.add_argument("--sign-all", action="store_true")
    a = ap.parse_args()
    a.tool = os.path.abspath(a.tool)
    failures = []

    def expect(cond, what):
        print(("ok   " if cond else "FAIL ") + what)
        if not cond:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        make_pki(work)
        db = os.path.join(work, "nss")
        os.mkdir(db)
        have_nss = run(["certutil", "-N", "--empty-password", "-d", "sql:" + db]).returncode == 0
        if have_nss:
            run(["certutil", "-A", "-n", "Check CA", "-t", "CT,C,C", "-i", os.path.join(work, "ca.pem"), "-d", "sql:" + db])
        ca = os.path.join(work, "ca.pem")
        for signer in ("rsa", "ecdsa"):
            path = os.path.join(work, signer + ".pdf")
            signed_pdf(work, signer, path)
            status, out = verify(a.tool, path, ["--cafile", ca])
            expect(status == 0 and "\tok\ttrusted\t" in out and out.split("\n")[0].endswith("whole"),
                   "%s: status 0 with the CA (%s)" % (signer, out.strip().replace("\n", " | ")))
            r = run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", "sig.der", "-content", "ranges.bin",
                     "-CAfile", "ca.pem", "-out", "/dev/null"], cwd=work)
            expect(r.returncode == 0, "%s: openssl cms -verify accepts ranges and Contents" % signer)
            if have_nss:
                valid, trusted = pdfsig(db, path)
                expect(valid, "%s: pdfsig valid" % signer)
                expect(trusted, "%s: pdfsig trusts the certificate" % signer)
            status, _ = verify(a.tool, path)
            expect(status == 1, "%s: status 1 without the CA" % signer)
            data = bytearray(open(path, "rb").read())
            at = data.index(b"/MediaBox [0 0 200 200]") + len(b"/MediaBox [0 0 2")
            data[at] = ord("1")
            changed = path + ".changed.pdf"
            open(changed, "wb").write(data)
            status, _ = verify(a.tool, changed, ["--cafile", ca])
            expect(status == 2, "%s: one byte changed: status 2" % signer)
            if have_nss:
                valid, _ = pdfsig(db, changed)
                expect(not valid, "%s: one byte changed: pdfsig invalid" % signer)
            data = open(path, "rb").read()
            xref = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
            offset = len(data)
            update = data + b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>\nendobj\n"
            xref2 = len(update)
            update += b"xref\n3 1\n%010d 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
                offset, xref, xref2)
            appended = path + ".update.pdf"
            open(appended, "wb").write(update)
            status, out = verify(a.tool, appended, ["--cafile", ca])
            expect(status == 2 and "partial" in out, "%s: update after signing: partial, status 2" % signer)
        if a.corpus:
            sample = os.path.join(a.corpus, "qpdf", "digitally-signed.pdf")
            status, out = verify(a.tool, sample)
            expect(status == 1, "digitally-signed.pdf: status 1 without trust")
            raw = open(sample, "rb").read()
            der = bytes.fromhex(re.search(rb"/Contents\s*<([0-9a-fA-F]+)>", raw).group(1).decode())
            open(os.path.join(work, "s.der"), "wb").write(der)
            r = run(["openssl", "pkcs7", "-inform", "DER", "-in", "s.der", "-print_certs", "-out", "signer.pem"], cwd=work)
            store = os.path.join(work, "store.xml")
            r = run([a.tool, "trust", store, "--add", os.path.join(work, "signer.pem")])
            expect(r.returncode == 0 and r.stdout.decode().startswith("3\tJohn Doe"), "trust --add lists the signer with code 3")
            expect(run(["xmllint", "--noout", store]).returncode == 0, "xmllint passes the store")
            status, out = verify(a.tool, sample, ["--trust", store])
            print("note digitally-signed.pdf after trust --add: status %s (%s)" % (status, out.strip().replace("\n", " | ")))
        samples = [os.path.join(a.corpus or "", f) for f in a.sign]
        if a.corpus and a.sign_all:
            samples = unencrypted_samples(a.corpus)
        signing(a.tool, work, db, have_nss, expect, samples)
        stub = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows", "stub_https_server.py")
        trust_update(a.tool, work, expect, stub)
        # Revocation: the RSA signer revoked in the CA's list kept in the store: untrusted.
        import base64
        run(["openssl", "ca", "-config", "ca.cnf", "-revoke", "rsa.pem", "-keyfile", "ca.key", "-cert", "ca.pem"], cwd=work)
        run(["openssl", "ca", "-config", "ca.cnf", "-gencrl", "-keyfile", "ca.key", "-cert", "ca.pem", "-out", "crl2.pem"], cwd=work)
        crl = run(["openssl", "crl", "-in", "crl2.pem", "-outform", "DER"], cwd=work).stdout
        store = os.path.join(work, "revoked.xml")
        run([a.tool, "trust", store, "--add", os.path.join(work, "ca.pem")])
        text = re.sub(r"<CRL>.*?</CRL>|<CRL/>", "<CRL>%s</CRL>" % base64.b64encode(crl).decode(), open(store).read())
        open(store, "w").write(text)
        status, out = verify(a.tool, os.path.join(work, "rsa.pdf"), ["--trust", store])
        expect(status == 1 and "untrusted:certificate revoked" in out, "revoked signer: untrusted, status 1")
    print("%d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
