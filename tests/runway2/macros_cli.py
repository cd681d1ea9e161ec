#!/usr/bin/env python3
"""ipdtool macros against fixed expectations: the golden syntax template, every error code
and message of the macro engine and the core text macros, buffer growth, a real 3-page
document (made with qpdf), and an RTF template read back by unrtf."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def run(tool, template, *opts, timeout=120):
    with tempfile.NamedTemporaryFile("wb", suffix=".tpl", delete=False) as f:
        f.write(template.encode("utf-8") if isinstance(template, str) else template)
        name = f.name
    try:
        p = subprocess.run([tool, "macros", *opts, name], capture_output=True, timeout=timeout)
    finally:
        os.unlink(name)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8").strip()


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def error_line(code, message):
    return f"ipdtool: macros: error {code}: {message}"


# (template, options, exit status, code, message); options "doc" and "page" add the document
# and its page 2.
ERRORS = [
    ("[REPEAT 2 ab", "", 2, 2, "Missing ']' from 'REPEAT' macro"),
    ("[REPEAT 2 'ab]", "", 2, 8, "Missing quotation mark in macro"),
    ("x[NOSUCH [REPEAT 2 a]]", "", 2, 9, "Unknown macro encountered: NOSUCH"),
    ("[REPEAT]", "", 2, 10, "Missing parameters from macro 'REPEAT'"),
    ("[PATHNAME x]", "doc", 2, 7, "Too many arguments for macro 'PATHNAME'"),
    ("[WIDGETKEY 1 2 3 4 5 6 7 8 9 ]", "", 2, 7, "Too many arguments in macro"),
    ("[WIDGETKEY 1 2 3 4 5 6 7 8 9 10]", "", 2, 7, "Too many arguments in macro"),
    ("[" + "A" * 101 + "]", "", 2, 12, "Macro too long : '" + "A" * 101 + "'"),
    ("[REPEAT 1 [REPEAT 600 a]]", "", 2, 1, "Macro arguments too large on expansion"),
    ("[REPEAT 2]", "", 2, 12, "REPEAT macro requires 2 arguments"),
    ("[REPEAT 2147483647 ab]", "", 2, 1, "REPEAT"),
    ("[SECTION on]", "", 2, 25, "SECTION macro out of scope, no active document"),
    ("[SECTION on]", "doc", 2, 25, "SECTION macro out of scope, no active page"),
    ("[SECTION maybe]", "page", 2, 24, "SECTION macro requires 'on' or 'off'"),
    ("[MARKUP on]", "doc", 2, 25, "MARKUP macro out of scope, no active page"),
    ("[MARKUP]", "page", 2, 10, "Missing parameters from macro 'MARKUP'"),
    ("[MARKUP ON]", "page", 2, 24, "MARKUP macro requires 'on' or 'off'"),
    ("[FILENAME]", "", 2, 25, "FILENAME macro out of scope, no active document"),
    ("[CLEAN_FILENAME]", "", 2, 25, "CLEAN_FILENAME macro out of scope, no active document"),
    ("[CLEAN_FILENAME a b]", "", 2, 12, "CLEAN_FILENAME requires 0 or 1 args"),
    ("[PATHNAME]", "", 2, 25, "PATHNAME macro out of scope, no active document"),
    ("[HEAD a b]", "", 2, 7, "HEAD"),
    ("[TAIL a b]", "", 2, 7, "TAIL"),
    ("[FTRUNC a b]", "", 2, 7, "Too many arguments for FTRUNC macro"),
    ("[HIGHLIGHT 1 2]", "", 2, 7, "HIGHLIGHT"),
    ("[HTTP_SAFE a b]", "", 2, 12, "HTTP_SAFE requires 1 argument"),
    ("[VALUE key]", "", 2, 34, "VALUE macro - 'key'"),
    ("[VALUE a b]", "", 2, 7, "Too many arguments for VALUE macro"),
    ("[CHCASE upper lower]", "", 2, 7, "CHCASE macro requires 1 parameter"),
    ("[CHCASE upper]", "", 2, 3, "No active style for CHCASE"),
    ("[CHCASE upper]", "doc", 2, 3, "No active output map for CHCASE"),
    ("[MULT 1]", "", 2, 10, "MATH OP"),
    ("[DIV 1 2 3]", "", 2, 7, "MATH OP"),
    ("[SUB x 2]", "", 2, 12, "Invalid parameter for MATH OP macro"),
    ("[PLUS 2 y]", "", 2, 12, "Invalid parameter for MATH OP macro"),
    ("a[HEAD]b", "", 3, 25, "HEAD/TAIL macro out of scope, no active document"),
    ("[TAIL]|[REPEAT 2 x]", "", 3, 25, "HEAD/TAIL macro out of scope, no active document"),
]

DOC_TEMPLATE = ("[FILENAME]|[FILENAME 1]|[FILENAME 2]|[PATHNAME]|[HEAD]|[TAIL]|"
                "[CLEAN_FILENAME \"a[[b]&\u00e9.pdf\"]|[REPEAT 3 ab]|[MULT 6 7]|[DIV 1 3]|[SUB 7 2.5]|"
                "[DIV 5 0.0001]|[PLUS 2 --5]|[ISEQUAL Yes yes same diff]|[SECTION on]")
DOC_EXPECTED = ("report.final|2024|docs|T/docs/2024/report.final.pdf|T/docs/2024|report.final.pdf|"
                "a(b)_\u00e9|ababab|42|0.333|4.5|0|7|same|")
RTF = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\\f0 [FILENAME]: [REPEAT 2 \"x y \"][[done]\\par}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--corpus", required=True)
    a = ap.parse_args()
    tool = os.path.abspath(a.tool)

    with open(os.path.join(a.data, "syntax.tpl"), encoding="utf-8", newline="") as f:
        golden = f.read()
    with open(os.path.join(a.data, "syntax.expected"), encoding="utf-8", newline="") as f:
        check("golden template", run(tool, golden), (0, f.read(), ""))

    work = tempfile.mkdtemp()
    try:
        cwd = os.getcwd()
        os.chdir(work)
        os.makedirs("T/docs/2024")
        sample = os.path.join(a.corpus, "samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", sample, "1-3", "--", "T/docs/2024/report.final.pdf"],
                       check=True, timeout=60)
        doc = ["--doc", "T/docs/2024/report.final.pdf"]
        options = {"": [], "doc": doc, "page": doc + ["--page", "2"]}

        check("document template", run(tool, DOC_TEMPLATE, *options["page"]), (0, DOC_EXPECTED, ""))
        for template, opt, status, code, message in ERRORS:
            rc, out, err = run(tool, template, *options[opt])
            check(f"error case {template[:40]!r} {opt}", (rc, err), (status, error_line(code, message)))
            if status == 2:
                check(f"no output for {template[:40]!r}", out, "")
        check("page beyond the document", run(tool, "x", *doc, "--page", "4")[0], 2)

        # Check-only: nothing written; an unknown name still fails with 9.
        check("check-only", run(tool, "[REPEAT 3 ab] and text", "--check-only"), (0, "", ""))
        rc, out, err = run(tool, "[REPEAT 3 ab][UNKNOWN 1]", "--check-only")
        check("check-only unknown", (rc, out, err), (2, "", error_line(9, "Unknown macro encountered: UNKNOWN")))

        # Buffer growth from 16 units: every result whole, a result past the bound fails.
        with open("limits.prefs", "w") as f:
            f.write("KESTU PREFS\nOWNER:Tester\nVERSION:3\n\n[LIMITS]\nMinBuffSize =16;\n[-- END --]\n")
        for n in (15, 16, 17, 10000, 1000000):
            rc, out, err = run(tool, f"[REPEAT {n} \u00e9]", "--limits", "limits.prefs")
            check(f"{n} units", (rc, len(out), set(out)), (0, n, {"\u00e9"}))
            rc, out, err = run(tool, "x" * (n - 1) + "[REPEAT 1 y]", "--limits", "limits.prefs")
            check(f"{n} units of text", (rc, len(out)), (0, n))
        rc, out, err = run(tool, "[REPEAT 3000000 a]", "--limits", "limits.prefs")
        check("past the bound", (rc, out, err.split(":")[2].strip()), (2, "", "error 1"))
        check("times", run(tool, "[MULT 2 3]", "--times", "5"), (0, "6", ""))
        # Line-mode include: the template once per line of the file, CR LF after each.
        with open("list.txt", "w") as f:
            f.write("a:1\nb\n")
        check("include lines", run(tool, "[INCLUDE list.txt true [INCLUDEFROM]=[INCLUDETO]]"), (0, "a=1\r\nb=\r\n", ""))
        check("optional include", run(tool, "<[INCLUDE names.txt true]>"), (0, "<>", ""))

        # RTF written through the template and read back by an RTF reader.
        if shutil.which("unrtf"):
            rc, out, err = run(tool, RTF, *doc)
            check("rtf expansion", rc, 0)
            with open("out.rtf", "w") as f:
                f.write(out)
            text = subprocess.run(["unrtf", "--text", "out.rtf"], capture_output=True, text=True,
                                  timeout=60).stdout
            body = [line for line in text.splitlines() if line.strip() and not line.startswith("#")]
            check("rtf text", body[-1:], ["report.final: x y x y [done]"])
        else:
            failures.append("unrtf is not installed")
        os.chdir(cwd)
    finally:
        shutil.rmtree(work)

    for f in failures:
        print("FAIL", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
