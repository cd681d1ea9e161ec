#!/usr/bin/env bash
# On demand, not a CTest entry: for every PDF of the corpus's manifest that opens without a
# password and has comments (annotations other than Popup, Link and Widget in qpdf's reading),
# the program's comments pane (Ctrl+F9) must list them under "Pages" as qpdf finds them: page
# and subtype, in each page's Annots order. Prints one line per file and a summary; exit code
# the number of files that differ. Run under a virtual X server:
#   xvfb-run -a -s "-screen 0 1280x1024x24" bash tests/windows/comment_sweep.sh TARVO CORPUS
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
checked=0
while IFS=$'\t' read -r file _ _ _ encrypted _; do
  [ "$file" = file ] || [ "$encrypted" != no ] && continue
  python3 "$here/comment_rows.py" "$corpus/$file" > "$work/want.txt" 2>/dev/null || continue
  [ -s "$work/want.txt" ] || continue
  checked=$((checked + 1))
  cp "$corpus/$file" "$work/sweep.pdf"
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$work/sweep.pdf" /view=Width 2>/dev/null &
  pid=$!
  if wait_for '^draw page=1 ' 1 60 > /dev/null && focus 'sweep.pdf - Tarvo'; then
    xdotool key ctrl+F9
    wait_for '^pane comments items=' 1 60 > /dev/null
  fi
  grep '^comments row ' "$TARVO_EVENT_LOG" | sed 's/^comments row //' > "$work/shown.txt"
  if diff -q "$work/want.txt" "$work/shown.txt" > /dev/null; then
    echo "same $file ($(wc -l < "$work/want.txt") comments)"
  else
    fail "$file: the pane lists $(wc -l < "$work/shown.txt") rows, qpdf $(wc -l < "$work/want.txt")"
  fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
done < "$corpus/manifest.tsv"
echo "comment sweep: $checked files, $failures differ"
exit "$failures"
