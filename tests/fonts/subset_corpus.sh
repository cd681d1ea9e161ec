#!/bin/sh
# Font subsetting checks, run on demand (the CTest entry runs the fixed sample only).
#   tests/fonts/subset_corpus.sh IPDTOOL CORPUS [--sample N]
# 1. DejaVuSans (Type 0) and DejaVuSerif (simple) embedded whole into page 1 of the 4-page
#    pdflatex sample, page 1 repeated as page 5; "subset --pages 1": qpdf --check clean, subset
#    names in pdffonts, the file at least 80% smaller, each FontFile2 read by fontTools with
#    checksums checked, every page rendered within 0.1% and the same pdftotext.
# 2. Corpus files (all, or the first N with --sample): "subset --font all", same criteria
#    (size not checked); ONLY=REGEX in the environment picks files by name. Prints one line per
#    file; exit 1 when any check failed.
set -u
TOOL=$1
CORPUS=$2
SAMPLE=${4:-0}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
FAIL=0
SANS=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
SERIF=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf

same_pages() {  # IN OUT: renders and text equal
  a=$1 b=$2
  rm -f "$W"/ra-* "$W"/rb-*
  pdftoppm -r 50 -png "$a" "$W/ra" 2>/dev/null
  pdftoppm -r 50 -png "$b" "$W/rb" 2>/dev/null
  for f in "$W"/ra-*.png; do
    g=$(echo "$f" | sed 's|/ra-|/rb-|')
    [ -f "$g" ] || { echo "missing page $g"; return 1; }
    px=$(identify -format '%[fx:w*h]' "$f")
    ae=$(compare -metric AE -fuzz 2% "$f" "$g" null: 2>&1 | sed 's/ .*//')
    [ "$(echo "$ae * 1000 <= $px" | bc 2>/dev/null || echo 0)" = 1 ] || { echo "page $f differs by $ae of $px"; return 1; }
  done
  pdftotext "$a" "$W/ta.txt" 2>/dev/null
  pdftotext "$b" "$W/tb.txt" 2>/dev/null
  cmp -s "$W/ta.txt" "$W/tb.txt" || { echo "text differs"; return 1; }
  return 0
}

programs_load() {  # IN OUT: every FontFile2 the subsetting wrote loads with checksums checked
  rm -rf "$W/x" "$W/y" && mkdir "$W/x" "$W/y"
  (cd "$W/y" && mutool extract "$1" >/dev/null 2>&1)
  (cd "$W/x" && mutool extract "$2" >/dev/null 2>&1)
  old=$(for g in "$W"/y/*.ttf; do [ -f "$g" ] && md5sum < "$g"; done)
  for f in "$W"/x/*.ttf; do
    [ -f "$f" ] || continue
    echo "$old" | grep -q "$(md5sum < "$f")" && continue  # a program kept as it was
    /usr/bin/python3 -c "
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1], checkChecksums=2)
for t in f.keys(): f[t]
" "$f" 2>/dev/null || { echo "$(basename "$f") does not load"; return 1; }
  done
  return 0
}

check() {  # NAME IN OUT [MINSAVING]
  name=$1 in=$2 out=$3
  why=""
  qpdf --check "$out" >/dev/null 2>&1 || why="qpdf --check"
  [ -z "$why" ] && { why=$(programs_load "$in" "$out") || true; }
  [ -z "$why" ] && { why=$(same_pages "$in" "$out") || true; }
  if [ -z "$why" ] && [ $# -ge 4 ]; then
    a=$(stat -c %s "$in") b=$(stat -c %s "$out")
    [ $((b * 100)) -le $((a * (100 - $4))) ] || why="only $a -> $b bytes"
  fi
  if [ -n "$why" ]; then echo "FAIL $name: $why"; FAIL=1; else echo "ok $name"; fi
}

# 1. The pdflatex sample.
P=$CORPUS/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
if [ -f "$P" ] && [ -f "$SANS" ] && [ -f "$SERIF" ]; then
  "$TOOL" embedfont "$P" "$W/emb4.pdf" --no-subset --font "$SANS" --text "Hello Wörld" \
    --font "$SERIF" --simple --text "Serif text" >/dev/null || { echo "FAIL embedfont"; FAIL=1; }
  qpdf --empty --pages "$W/emb4.pdf" 1-4 "$W/emb4.pdf" 1 -- "$W/emb.pdf"
  "$TOOL" subset "$W/emb.pdf" "$W/sub.pdf" --pages 1 >"$W/lines" || { echo "FAIL subset exit"; FAIL=1; }
  [ "$(grep -c '+DejaVu' "$W/lines")" = 2 ] || { echo "FAIL subset names"; FAIL=1; }
  [ "$(pdffonts "$W/sub.pdf" | grep -c '+DejaVu.* yes yes ')" = 2 ] || { echo "FAIL pdffonts"; FAIL=1; }
  check pdflatex-dejavu "$W/emb.pdf" "$W/sub.pdf" 80
fi

# 2. Corpus files with embedded TrueType fonts.
n=0
for f in $(awk -F'\t' '$3 == "ok" {print $1}' "$CORPUS/manifest.tsv" | grep -e "${ONLY:-.}"); do
  pdffonts "$CORPUS/$f" 2>/dev/null | grep -q 'TrueType .* yes ' || continue
  n=$((n + 1))
  [ "$SAMPLE" -gt 0 ] && [ $n -gt "$SAMPLE" ] && break
  timeout 120 "$TOOL" subset "$CORPUS/$f" "$W/c.pdf" --font all >/dev/null
  rc=$?
  if [ $rc -ne 0 ] && [ $rc -ne 3 ]; then echo "FAIL $f: exit $rc"; FAIL=1; continue; fi
  check "$f" "$CORPUS/$f" "$W/c.pdf"
done
exit $FAIL
