#!/bin/sh
# Selection edits then their undo, over PDF files: for each op, `ipdtool edit IN OUT
# --select-all OP --undo` must give a file that passes qpdf --check and renders (pdftoppm -r 72,
# the first 10 pages) within 0.01 % of the pixels of `ipdtool rewrite --content IN`
# (compare -metric AE -fuzz 2%). Files ipdtool cannot read, or whose pages it keeps as read,
# are skipped. Prints a line per file and op; exit 1 when one failed.
#   edit_ops.sh IPDTOOL FILE...
# Run on demand over the corpus (tests/pageedit/edit_ops.sh build/bin/ipdtool ../shared/corpus/*/*.pdf);
# CTest runs it on a fixed sample.
set -u
tool=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
ops="--scale:0.5:0.5 --skew:10 --stretch:R:-20:0 --align:L --distribute:h --forward --backward --front --back
--make-clip --delete --fill:FF0000 --stroke:00FF00 --no-fill --no-stroke --line-width:3 --dash:3 --hide --lock
--group --translate:10:10"
# Pixels of the pages rendered from $1 into $2 (a folder); the page count on stdout.
render() {
  mkdir -p "$2"
  pdftoppm -r 72 -l 10 -png "$1" "$2/p" >/dev/null 2>&1 || return 1
  ls "$2" | wc -l
}
for file in "$@"; do
  name=$(basename "$file")
  if ! "$tool" rewrite --content "$file" "$work/ref.pdf" >/dev/null 2>&1; then
    echo "$name: skipped (not read)"
    continue
  fi
  rm -rf "$work/ref"
  pages=$(render "$work/ref.pdf" "$work/ref") || { echo "$name: skipped (no render)"; continue; }
  for op in $ops; do
    args=$(echo "$op" | tr ':' ' ')
    # shellcheck disable=SC2086
    "$tool" edit "$file" "$work/out.pdf" --select-all $args --undo >/dev/null 2>"$work/err"
    rc=$?
    if [ $rc -eq 2 ]; then
      echo "$name $op: FAIL exit 2: $(head -1 "$work/err")"
      fail=1
      continue
    fi
    if ! qpdf --check "$work/out.pdf" >/dev/null 2>&1 && qpdf --check "$work/ref.pdf" >/dev/null 2>&1; then
      echo "$name $op: FAIL qpdf --check"
      fail=1
      continue
    fi
    rm -rf "$work/out"
    render "$work/out.pdf" "$work/out" >/dev/null || { echo "$name $op: FAIL no render"; fail=1; continue; }
    worst=0
    for ref in "$work"/ref/*.png; do
      out="$work/out/$(basename "$ref")"
      [ -f "$out" ] || { worst=100; break; }
      cmp -s "$ref" "$out" && continue  # the same picture: nothing differs
      ae=$(compare -metric AE -fuzz 2% "$ref" "$out" null: 2>&1 | sed 's/ .*//')
      total=$(identify -format '%[fx:w*h]' "$ref")
      pct=$(awk -v a="$ae" -v t="$total" 'BEGIN { printf "%.4f", 100 * a / t }')
      worst=$(awk -v a="$pct" -v b="$worst" 'BEGIN { print (a > b) ? a : b }')
    done
    if awk -v w="$worst" 'BEGIN { exit !(w > 0.01) }'; then
      echo "$name $op: FAIL $worst % of pixels differ"
      fail=1
    else
      echo "$name $op: ok ($worst %)"
    fi
  done
done
exit $fail
