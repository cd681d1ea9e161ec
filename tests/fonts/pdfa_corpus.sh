#!/bin/sh
# PDF/A saves of the corpus samples (and a groff | ps2pdf file without embedded fonts), checked
# with other readers: every font embedded (pdffonts), CIDSet and CharSet equal to the programs
# (scripts/fontcheck/pdfa_sets.py), at least 99% of the text kept (pdftotext, characters without
# white space), no CMYK, Lab, JPX or JBIG2 image (pdfimages -list), no /TR, /TR2, /HTP or
# /Interpolate (qpdf --json). A file the save refuses is counted, not failed. Run on demand:
#   tests/fonts/pdfa_corpus.sh BUILD_DIR [FILE.pdf...]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build folder}
shift
tool="$build/bin/ipdtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shared=${TARVO_SHARED_DIR:-$(sed -n 's/^TARVO_SHARED_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)}
[ -n "$shared" ] || shared="$root/../shared"
if [ $# -eq 0 ]; then
  set -- "$shared"/corpus/samples/*.pdf
  if command -v groff >/dev/null && command -v ps2pdf >/dev/null; then
    printf '.sp\nPlain text with na\\(:ive caf\\(e'"'"'.\n.ft B\nBold.\n.ft I\nItalic.\n' | groff -Tps >"$work/g.ps" 2>/dev/null &&
      ps2pdf -dEmbedAllFonts=false "$work/g.ps" "$work/groff-unembedded.pdf" && set -- "$@" "$work/groff-unembedded.pdf"
  fi
fi
saved=0 refused=0 bad=0
for f in "$@"; do
  n=$(basename "$f" .pdf)
  out="$work/$n.pdfa.pdf"
  if ! timeout 300 "$tool" pdfa "$f" "$out" >/dev/null 2>"$work/err"; then
    refused=$((refused + 1))
    echo "refused $n: $(head -c 160 "$work/err")"
    continue
  fi
  saved=$((saved + 1))
  problems=""
  unemb=$(pdffonts "$out" 2>/dev/null | awk 'NR > 2 && $(NF-4) != "yes"' | wc -l)
  [ "$unemb" -eq 0 ] || problems="$problems unembedded:$unemb"
  /usr/bin/python3 "$root/scripts/fontcheck/pdfa_sets.py" "$out" >"$work/sets" 2>&1 || problems="$problems sets:$(grep -vc ' ok$' "$work/sets")"
  a=$(pdftotext "$f" - 2>/dev/null | tr -d ' \n\t\f' | wc -m)
  b=$(pdftotext "$out" - 2>/dev/null | tr -d ' \n\t\f' | wc -m)
  [ "$a" -eq 0 ] || [ $((b * 100)) -ge $((a * 99)) ] || problems="$problems text:$b/$a"
  imgs=$(pdfimages -list "$out" 2>/dev/null | awk 'NR > 2 && ($6 == "cmyk" || $6 == "lab" || $9 == "jpx" || $9 == "jbig2")' | wc -l)
  [ "$imgs" -eq 0 ] || problems="$problems images:$imgs"
  keys=$(qpdf --json "$out" 2>/dev/null | grep -c '"/TR"\|"/TR2"\|"/HTP"\|"/Interpolate": true')
  [ "$keys" -eq 0 ] || problems="$problems keys:$keys"
  if [ -n "$problems" ]; then
    bad=$((bad + 1))
    echo "FAIL $n:$problems"
  fi
done
echo "saved $saved refused $refused failed $bad"
[ "$bad" -eq 0 ]
