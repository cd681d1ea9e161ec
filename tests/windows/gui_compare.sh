#!/usr/bin/env bash
# Comparing PDFs by appearance under a virtual X server (run by xvfb-run), File > Compare PDFs
# on sample 004 (4 pages):
# - a second file that does not exist, typed into the box or into Browse...'s chooser: "File
#   not found" naming it, the dialog (or the chooser) asked again;
# - with itself: "The files are the same." and no split;
# - with a copy stamped on page 2 (qpdf --overlay STAMP --to=2): the frame splits, the
#   comparison view beside the document view, and the differences pane lists page 2 only;
#   scrolling the document view scrolls the comparison view with it.
# - after a page is turned, Yes to saving first and a save into a folder that cannot be
#   written (chattr +i; skipped without it): "Save document" with the cause, nothing compared.
# Usage: gui_compare.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
[ -f "$sample" ] || { echo "no sample $sample"; exit 77; }
command -v qpdf >/dev/null || { echo "no qpdf"; exit 77; }
cp "$sample" "$work/four.pdf"
cp "$sample" "$work/same.pdf"
cat > "$work/stamp.ps" <<'PS'
%!PS
<< /PageSize [612 792] >> setpagedevice
0.9 0 0 setrgbcolor 150 300 300 200 rectfill
showpage
PS
ps2pdf "$work/stamp.ps" "$work/stamp.pdf" || { echo "no ghostscript"; exit 77; }
qpdf "$work/four.pdf" --overlay "$work/stamp.pdf" --to=2 -- "$work/stamped.pdf"

# open_compare_dialog: File > Compare PDFs with the open four.pdf as the first file; the
# second file's box has the focus.
open_compare_dialog() {
  focus 'four.pdf - Tarvo'
  xdotool key alt+f
  sleep 0.5
  xdotool key m
  wait_for '^dialog-shown CompareFiles ' 1 30 || fail "no comparison dialog"
  sleep 0.5
}
# type_second FILE: FILE in place of the second file's text, then OK.
type_second() {
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  sleep 0.3
  xdotool key Return
}
# compare_with FILE: the comparison of four.pdf with FILE.
compare_with() {
  open_compare_dialog
  type_second "$1"
  wait_for '^compare rc=' 1 60 || fail "no comparison with $(basename "$1")"
}

"$tarvo" "$work/four.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "four.pdf not drawn"
focus 'four.pdf - Tarvo'
settle_draw

# A path that does not exist is named ("File not found") and the dialog stays for another.
open_compare_dialog
type_second "$work/missing.pdf"
wait_for "^compare-dialog not-found $work/missing.pdf" 1 30 || fail "a missing second file was not refused"
grep -q "^alert $work/missing.pdf File not found Please verify the correct file name was given" "$TARVO_EVENT_LOG" ||
  fail "the refusal did not say 'File not found'"
sleep 0.5
xdotool key Return
sleep 0.5
grep -q '^compare rc=' "$TARVO_EVENT_LOG" && fail "a missing file was compared"
# The second file's Browse...: a missing path typed into the chooser is named and the chooser
# opens again; same.pdf chosen then goes into the box and OK compares it.
asked=$(grep -c '^open-dialog ' "$TARVO_EVENT_LOG")
xdotool key alt+w
wait_for '^open-dialog ' $((asked + 1)) && choose_path "$work/gone.pdf"
if wait_for "^compare-dialog not-found $work/gone.pdf" 1 15; then
  focus 'Select PDF file to Compare' && xdotool key Return
  wait_for '^open-dialog ' $((asked + 2)) 15 && focus 'Select PDF file to Compare' && choose_path "$work/same.pdf" ||
    fail "the chooser was not opened again after a missing file"
  window_gone 'Select PDF file to Compare' 50
  focus 'Compare Files' && xdotool key Return
else
  fail "Browse... did not name a missing file"
  type_second "$work/same.pdf"
fi
wait_for '^compare rc=' 1 60 || fail "no comparison with same.pdf after the refusals"
wait_for '^alert The files are the same\.' || fail "the same file did not say so"
grep -q '^comparison-split orientation' "$TARVO_EVENT_LOG" && fail "the same file split the frame"
xdotool key Return
sleep 0.5

: > "$TARVO_EVENT_LOG"
compare_with "$work/stamped.pdf"
grep -q '^compare rc=0 .* differs=1' "$TARVO_EVENT_LOG" || fail "the stamped copy did not differ: $(grep '^compare' "$TARVO_EVENT_LOG")"
wait_for '^comparison-split orientation=1' || fail "no side-by-side split"
# The two panes are equal (the bar between them cannot be dragged).
if wait_for '^comparison-panes orientation=1 ' 1 10; then
  grep '^comparison-panes orientation=1 ' "$TARVO_EVENT_LOG" | tail -1 |
    awk '{ split($3, a, "[=x]"); split($4, b, "[=x]"); d = a[2] - b[2]; if (d < 0) d = -d; exit !(d <= 2 && a[3] == b[3]) }' ||
    fail "the panes differ: $(grep '^comparison-panes' "$TARVO_EVENT_LOG" | tail -1)"
else
  fail "the panes' sizes were not logged"
fi
wait_for '^pane differences items=' || fail "the differences pane was not filled"
grep -q '^pane differences items=1$' "$TARVO_EVENT_LOG" || fail "differences: $(grep '^pane differences' "$TARVO_EVENT_LOG")"
grep -q '^compare rc=0 .* pages=2$' "$TARVO_EVENT_LOG" || fail "pages that differ: $(grep '^compare' "$TARVO_EVENT_LOG")"
wait_for '^comparison-view drawn=[1-9]' || fail "the comparison view drew no page"
focus 'four.pdf - Tarvo'
xdotool mousemove 900 500 sleep 0.3 click --repeat 5 --delay 100 5
wait_for '^comparison-view drawn=[1-9] linked=1 top=[1-9]' || fail "the comparison view did not scroll with the document"
sleep 0.5
if [ -n "${TARVO_SCREENSHOTS:-}" ]; then
  mkdir -p "$TARVO_SCREENSHOTS"
  import -window root "$TARVO_SCREENSHOTS/comparison.png" 2>/dev/null
fi

# A save before the comparison that fails is told, and nothing is compared.
mkdir -p "$work/locked"
if chattr +i "$work/locked" 2>/dev/null; then
  trap 'chattr -i "$work/locked" 2>/dev/null; cleanup' EXIT
  : > "$TARVO_EVENT_LOG"
  focus 'four.pdf - Tarvo'
  xdotool key alt+p sleep 0.3 key r
  wait_for '^dialog-shown RotatePages ' || fail "no Rotate Pages dialog"
  sleep 0.3; xdotool key Return
  wait_for '^pages-rotated ' || fail "no page turned"
  focus 'four.pdf - Tarvo'
  xdotool key alt+f
  sleep 0.5
  xdotool key m
  wait_for '^prompt ' || fail "a modified document was not offered a save"
  sleep 0.3; xdotool key Return
  wait_for '^save-dialog ' || fail "no save dialog"
  sleep 1.5
  xdotool key ctrl+a; xdotool type --delay 20 "$work/locked/copy.pdf"
  sleep 0.5; xdotool key Return
  wait_for "^alert Error while saving .*locked/copy.pdf" || fail "the failed save did not name the file"
  sleep 0.3; xdotool key Return
  wait_for '^alert Save document' || fail "the failed save was not reported"
  grep -q '^saved ' "$TARVO_EVENT_LOG" && fail "a failed save was logged as saved"
  sleep 0.3; xdotool key Return
  sleep 1
  grep -q '^compare rc=' "$TARVO_EVENT_LOG" && fail "the document was compared after its save failed"
  focus 'four.pdf - Tarvo' && xdotool key ctrl+q
  wait_for '^prompt |^alert ' 1 10 >/dev/null && { sleep 0.3; xdotool key alt+n; }
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
else
  echo "no immutable folder here: the failed save is not tried"
  focus 'four.pdf - Tarvo' && quit_with_ctrl_q
fi

[ "$failures" -eq 0 ] && echo "comparison checks passed"
exit $((failures > 0))
