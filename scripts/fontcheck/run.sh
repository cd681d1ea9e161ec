#!/usr/bin/env bash
# On-demand font checks (not in CTest: they take minutes). Usage: scripts/fontcheck/run.sh [IPDTOOL]
#   tables:   every face of DejaVu (core), Liberation 2, WenQuanYi Micro Hei, every 10th Noto core file
#   outlines: DejaVuSans, NimbusSans-Regular.otf, NimbusRoman-Italic.t1, the Type 1C fonts that
#             ps2pdf embeds, and the font programs of the corpus (extracted with mutool)
#   type 1 run: every installed .t1 and the corpus's Type 1 programs run by the interpreter
#   glyphs:   the glyphs of the text of every corpus sample against mutool trace
#   codes:    the character-code queries of every corpus font (codes.py)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-$here/../../build/bin/ipdtool}
py=/usr/bin/python3
# The shared folder (test corpus): ../shared beside the project root, or TARVO_SHARED_DIR.
shared=${TARVO_SHARED_DIR:-$here/../../../shared}
faces() {  # every face of the files: PATH:INDEX
  for f in "$@"; do
    n=$($py -c "import sys; from fontTools.ttLib import TTCollection
p=sys.argv[1]
print(len(TTCollection(p).fonts) if p.endswith('.ttc') else 1)" "$f")
    for ((i = 0; i < n; i++)); do echo "$f:$i"; done
  done
}
mapfile -t tables < <(faces /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/truetype/liberation2/*.ttf \
  /usr/share/fonts/truetype/wqy/wqy-microhei.ttc $(ls /usr/share/fonts/truetype/noto/*.ttf | awk 'NR % 10 == 1'))
status=0
$py "$here/tables.py" --tool "$tool" "${tables[@]}" | tee /tmp/tarvo-fontcheck-tables.txt | grep -v " 0 mismatches" || true
grep -q " [1-9][0-9]* mismatches" /tmp/tarvo-fontcheck-tables.txt && status=1
echo "tables: $(grep -c . /tmp/tarvo-fontcheck-tables.txt) faces checked"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Type 1C from ps2pdf: a groff page in Times and Helvetica, its fonts extracted.
printf '.ft R\nHello Times\n.ft HB\nHelvetica Bold\n.ft CI\nCourier Italic\n' | groff -Tps > "$work/t.ps"
(cd "$work" && timeout 60 ps2pdf t.ps t.pdf && mkdir ps && cd ps && timeout 60 mutool extract ../t.pdf >/dev/null 2>&1)
mkdir -p "$work/corpus"
i=0
for f in "$shared"/corpus/samples/*.pdf; do
  [ -f "$f" ] || continue
  i=$((i + 1)); mkdir -p "$work/corpus/$i"
  (cd "$work/corpus/$i" && timeout 60 mutool extract "$f" >/dev/null 2>&1; rm -f *.png *.jpg *.pam *.pnm *.tif *.jpx)
done
mapfile -t outl < <(echo /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; echo /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf;
  echo /usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.t1; find "$work/ps" "$work/corpus" -name 'font-*' | sort)
$py "$here/outlines.py" --tool "$tool" "${outl[@]}" > /tmp/tarvo-fontcheck-outlines.txt || status=1
grep -v " 0 failures; intended differences: none" /tmp/tarvo-fontcheck-outlines.txt
echo "outlines: $(grep -c 'glyphs,' /tmp/tarvo-fontcheck-outlines.txt) font programs, $(awk '/glyphs,/{s+=$2} END{print s}' /tmp/tarvo-fontcheck-outlines.txt) glyphs"
# Type 1 programs run by the interpreter: every installed .t1 and the corpus's Type 1 programs.
mapfile -t t1 < <(ls /usr/share/fonts/type1/urw-base35/*.t1; find "$work/corpus" \( -name 'font-*.pfa' -o -name 'font-*.pfb' \) | sort)
$py "$here/outlines.py" --tool "$tool" --run "${t1[@]}" > /tmp/tarvo-fontcheck-type1run.txt || status=1
grep -v " 0 failures; intended differences: " /tmp/tarvo-fontcheck-type1run.txt
echo "type 1 run: $(grep -c 'glyphs,' /tmp/tarvo-fontcheck-type1run.txt) programs, $(awk '/glyphs,/{s+=$2} END{print s}' /tmp/tarvo-fontcheck-type1run.txt) glyphs"
# Installed list against fc-scan, then a build from the cache must open no font file (only the
# folders are listed for the fingerprint).
$py "$here/installed.py" --tool "$tool" || status=1
cachefile="$work/fontcache"
"$tool" fontlist --folder /usr/share/fonts --cache "$cachefile" > /dev/null
ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat,open -o "$work/strace.txt" "$tool" fontlist --folder /usr/share/fonts \
  --cache "$cachefile" > /dev/null
opened=$(grep '/usr/share/fonts' "$work/strace.txt" | grep -vc O_DIRECTORY)
echo "rebuild from the cache: $opened font files opened, $(grep -c O_DIRECTORY "$work/strace.txt") folders listed"
[ "$opened" = 0 ] || status=1
# Glyphs of every corpus sample against mutool trace, own outlines against FreeType's.
TARVO_HOME=$here/../../resources $py "$here/glyphs.py" --tool "$tool" "$shared"/corpus/samples/*.pdf \
  > /tmp/tarvo-fontcheck-glyphs.txt || status=1
head -20 /tmp/tarvo-fontcheck-glyphs.txt
# Character codes of every corpus font: Differences (qpdf), code for a character (FreeType),
# character test (fontTools).
$py "$here/codes.py" --tool "$tool" "$shared"/corpus/samples/*.pdf > /tmp/tarvo-fontcheck-codes.txt || status=1
tail -1 /tmp/tarvo-fontcheck-codes.txt
exit $status
