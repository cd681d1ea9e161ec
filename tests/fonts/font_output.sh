#!/bin/sh
# Font and PDF/A output checks on small files made here (with ipdtool itself or a few lines of
# Python), read back with qpdf and poppler.
#   tests/fonts/font_output.sh IPDTOOL CORPUS
# 1. PDF/A widths of a CID-keyed CFF font: NimbusSans embedded as CID Type 0C, one W width
#    spoiled (A: 667 -> 500); "pdfa" writes W from the program again (A is 667), the untouched
#    file keeps its W, and no in-memory marker key reaches the file.
# 2. A code of an Identity-H DejaVuSans given another meaning ("tounicode --code", H read as X):
#    the space is shown with its own code 0x20, the written CMap has no entry for the engine's
#    blank marker E001, the other codes keep theirs (pdftotext "Xello you"), and a later "subset --font all" keeps the
#    font whole ("kept: edited mapping") so the page looks the same; the untouched file is subset.
# 3. "pdfa" reports the image XObjects PDF/A refuses: a DeviceCMYK image is converted, one with a
#    colour-key mask is kept (exit 3), a DeviceRGB one is not named; pdfimages lists no cmyk.
# Exit 1 when a check failed; one line per failure.
set -u
TOOL=$1
CORPUS=$2
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
FAIL=0
NIMBUS=/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf
BASE="$CORPUS/samples/001-trivial_minimal-document.pdf"

fail() { echo "FAIL: $*"; FAIL=1; }
qdf() { qpdf --qdf --object-streams=disable "$1" "$2" 2>/dev/null; [ -s "$2" ]; }
# The widths list that follows CID 65 in the W of a qdf file.
width65() { tr -s '\n ' '  ' < "$1" | grep -ao '/W \[ []0-9 [[]*' | grep -ao ' 65 \[ [0-9]*' | head -1 | sed 's/.* //'; }

# 1. W repair
"$TOOL" embedfont "$BASE" "$W/e.pdf" --font "$NIMBUS" --text "Hello PDF/A widths" >/dev/null || fail "embedfont"
qdf "$W/e.pdf" "$W/e.qdf" || fail "qpdf of embedfont output"
[ "$(width65 "$W/e.qdf")" = 667 ] || fail "embedded W of A is $(width65 "$W/e.qdf"), not 667"
python3 -c '
import re, sys
s = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(re.sub(rb"(/W \[\s+(?:[^/]*?\s)?65\s+\[\s+)667", rb"\g<1>500", s, count=1))
' "$W/e.qdf" "$W/bad.qdf"
fix-qdf "$W/bad.qdf" > "$W/bad.pdf" 2>/dev/null
qdf "$W/bad.pdf" "$W/bad2.qdf" && [ "$(width65 "$W/bad2.qdf")" = 500 ] || fail "spoiled fixture not made"
for f in e bad; do
  "$TOOL" pdfa "$W/$f.pdf" "$W/${f}A.pdf" > "$W/$f.out" 2>&1 || fail "pdfa $f: $(cat "$W/$f.out")"
  qdf "$W/${f}A.pdf" "$W/${f}A.qdf" || fail "qpdf of pdfa $f"
  [ "$(width65 "$W/${f}A.qdf")" = 667 ] || fail "pdfa $f: W of A is $(width65 "$W/${f}A.qdf"), not 667"
  ! grep -aq "WidthsUpdated\|CharsetUpdated\|RewriteAppearance" "$W/${f}A.qdf" || fail "pdfa $f: a marker key was written"
done
# The untouched font keeps its W object as it was.
[ "$(tr -s '\n ' '  ' < "$W/e.qdf" | grep -ao '/W \[[^/]*')" = "$(tr -s '\n ' '  ' < "$W/eA.qdf" | grep -ao '/W \[[^/]*')" ] ||
  fail "pdfa changed the W of a font whose widths agree"

# 2. ToUnicode edits survive the next subset
SANS=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
"$TOOL" embedfont "$BASE" "$W/d.pdf" --no-subset --font "$SANS" --text "Hello you" >/dev/null || fail "embedfont DejaVuSans"
# The space is shown with code 0x20 (not 0xA0, the no-break space).
qdf "$W/d.pdf" "$W/d.qdf" && grep -aq '<00480065006c006c006f0020' "$W/d.qdf" || fail "embedfont: the space is not code 0020"
"$TOOL" tounicode "$W/d.pdf" "$W/t.pdf" --code DejaVuSans 72 X > "$W/t.out" 2>&1 || fail "tounicode: $(cat "$W/t.out")"
pdftotext "$W/t.pdf" - 2>/dev/null | grep -q '^Xello you$' || fail "tounicode: the other codes lost their text"
# The engine's blank marker U+E001 is no code of the font: no CMap entry for it.
qdf "$W/t.pdf" "$W/t.qdf" && ! grep -aq '^<E001>' "$W/t.qdf" || fail "tounicode: the CMap maps code E001"
"$TOOL" subset "$W/t.pdf" "$W/s.pdf" --font all > "$W/s.out" 2>&1
grep -q '^DejaVuSans CIDFontType2 [0-9]* kept: edited mapping$' "$W/s.out" || fail "subset after tounicode: $(cat "$W/s.out")"
pdftoppm -r 50 -f 1 -l 1 -png "$W/t.pdf" "$W/rt" 2>/dev/null
pdftoppm -r 50 -f 1 -l 1 -png "$W/s.pdf" "$W/rs" 2>/dev/null
[ "$(compare -metric AE "$W/rt-1.png" "$W/rs-1.png" null: 2>&1)" = 0 ] || fail "subset after tounicode changed the page"
"$TOOL" subset "$W/d.pdf" "$W/s2.pdf" --font all > "$W/s2.out" 2>&1
grep -q '^DejaVuSans CIDFontType2 [0-9]* [A-Z]\{6\}+DejaVuSans$' "$W/s2.out" || fail "subset of the unedited font: $(cat "$W/s2.out")"

# 3. PDF/A image lines
python3 - "$W/img.pdf" <<'PY'
import sys
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R"
        b" /Resources << /XObject << /C 5 0 R /K 6 0 R /R 7 0 R >> >> >>"]
content = b"q 50 0 0 50 0 0 cm /C Do Q q 50 0 0 50 60 0 cm /K Do Q q 50 0 0 50 120 0 cm /R Do Q"
def stream(d, data):
    return b"<< " + d + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
objs.append(stream(b"", content))
cmyk = bytes([255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255])
objs.append(stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8", cmyk))
objs.append(stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8"
                   b" /Mask [0 0 0 0 0 0 255 255]", cmyk))
objs.append(stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                   bytes(range(12))))
out = b"%PDF-1.4\n"
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
"$TOOL" pdfa "$W/img.pdf" "$W/imgA.pdf" > "$W/img.out" 2>&1
rc=$?
[ $rc = 3 ] || fail "pdfa of the image fixture: exit $rc, not 3"
grep -q '^image 5 0 converted colour space DeviceCMYK$' "$W/img.out" || fail "pdfa: no converted line: $(cat "$W/img.out")"
grep -q '^image 6 0 kept colour-key mask, colour space DeviceCMYK$' "$W/img.out" || fail "pdfa: no kept line: $(cat "$W/img.out")"
[ "$(grep -c '^image ' "$W/img.out")" = 2 ] || fail "pdfa: image lines other than the two: $(cat "$W/img.out")"
[ "$(pdfimages -list "$W/imgA.pdf" 2>/dev/null | grep -c ' cmyk ')" = 1 ] || fail "pdfa: not one cmyk image left"

[ $FAIL = 0 ] && echo "font output checks passed"
exit $FAIL
