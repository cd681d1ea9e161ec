#!/usr/bin/env bash
# The page-labels dialog on screen, under a virtual X server (run by xvfb-run), on a 12-page
# ghostscript file: Pages > Labels... opens it whole and empty; page 1 Lower-case Roman, page 5
# Decimal with start number 0 (kept as 1), page 5 again with the prefix "A-" (replacing its
# range); start page 13 refused with a message; Close and Ctrl+S: the saved page-label tree
# holds exactly index 0 /r and index 4 /D, prefix A-, start 1. Opened again, the list reads
# the two ranges back; deleting page 5's row and saving leaves index 0 alone. Whole at 1.5x.
# Usage: gui_labels.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

{
  echo '%!PS'
  echo '<< /PageSize [300 300] >> setpagedevice /Helvetica findfont 40 scalefont setfont'
  for k in $(seq 1 12); do echo "100 150 moveto (P$k) show showpage"; done
} > "$work/pages.ps"
ps2pdf "$work/pages.ps" "$work/labels.pdf" || { echo "no ghostscript"; exit 77; }
command -v qpdf >/dev/null || { echo "no qpdf"; exit 77; }

# The saved file's label ranges, one "index style prefix start" a line.
labels() {
  qpdf --json --json-key=pagelabels "$work/labels.pdf" | python3 -c '
import json, sys
for e in json.load(sys.stdin)["pagelabels"]:
    l = e["label"]
    print(e["index"], l.get("/S"), l.get("/P"), l.get("/St", 1))'
}
rows() { grep '^page-labels rows=' "$TARVO_EVENT_LOG" | tail -1; }
# Screen centre of box n (1 start page, 2 prefix, 3 start number, 4 style, 5 Add, 6 Delete).
at() { grep '^page-labels at=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=//' | tr ';' '\n' | sed -n "$1p"; }
type_into() { local p; p=$(at "$1"); xdotool mousemove "${p%,*}" "${p#*,}" click 1 sleep 0.2 key ctrl+a BackSpace type --delay 30 "$2"; sleep 0.3; }
# The style list by keys: the first entry, then n down.
style() { local p; p=$(at 3); xdotool mousemove "${p%,*}" "${p#*,}" click 1 sleep 0.2 key Tab Home; for _ in $(seq 1 "$1"); do xdotool key Down; done; sleep 0.2; }
add() { local before; before=$(grep -c '^page-labels rows=' "$TARVO_EVENT_LOG"); xdotool key alt+a; wait_for '^page-labels rows=' $((before + 1)) 5; }

"$tarvo" "$work/labels.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus 'labels.pdf - Tarvo' || fail "no main window"
xdotool key alt+p l
if wait_for '^dialog-shown PageLabels ' && wait_for '^page-labels at='; then
  shown=$(grep '^dialog-shown PageLabels ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the page-labels dialog are cut: $shown"
  [ "$(rows)" = "page-labels rows=0" ] || fail "a document without labels lists $(rows)"
  import -window root "$work/labels.png" 2>/dev/null
  [ -n "${TARVO_SCREENSHOTS:-}" ] && cp "$work/labels.png" "$TARVO_SCREENSHOTS/" 2>/dev/null

  type_into 1 1; type_into 3 1; style 3; add
  [ "$(rows)" = "page-labels rows=1|1,Lower-case Roman (iii, iv, v...),1," ] || fail "after page 1: $(rows)"
  type_into 1 5; type_into 3 0; style 1; add
  [ "$(rows)" = "page-labels rows=2|1,Lower-case Roman (iii, iv, v...),1,|5,Decimal (3,4,5...),1," ] ||
    fail "after page 5: $(rows)"
  type_into 2 A-; add
  [ "$(rows)" = "page-labels rows=2|1,Lower-case Roman (iii, iv, v...),1,|5,Decimal (3,4,5...),1,A-" ] ||
    fail "page 5 with a prefix did not replace its range: $(rows)"
  type_into 1 13; xdotool key alt+a
  if wait_for '^alert Please enter a valid page range' 1 5; then
    xdotool key Return; sleep 0.5
  else
    fail "start page 13 of 12 was taken"
  fi
  xdotool key Escape
  sleep 0.5
else
  fail "Pages > Labels... showed no dialog"
fi
focus 'labels.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/labels.pdf" || fail "save did not finish"
[ "$(labels)" = $'0 /r None 1\n4 /D u:A- 1' ] || fail "saved page labels: $(labels)"

# Opened again, the list reads the saved ranges back; the last row deleted leaves page 1's.
xdotool key alt+p l
if wait_for '^dialog-shown PageLabels ' 2; then
  [ "$(rows)" = "page-labels rows=2|1,Lower-case Roman (iii, iv, v...),1,|5,Decimal (3,4,5...),1,A-" ] ||
    fail "the saved ranges read back as $(rows)"
  p=$(at 1); xdotool mousemove "${p%,*}" "${p#*,}" click 1 sleep 0.2 key shift+Tab sleep 0.2 key End sleep 0.3
  before=$(grep -c '^page-labels rows=' "$TARVO_EVENT_LOG")
  xdotool key alt+d
  wait_for '^page-labels rows=' $((before + 1)) 5
  [ "$(rows)" = "page-labels rows=1|1,Lower-case Roman (iii, iv, v...),1," ] || fail "after deleting page 5's row: $(rows)"
  xdotool key Escape
else
  fail "the dialog did not open again"
fi
focus 'labels.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/labels.pdf" 2 || fail "the second save did not finish"
[ "$(labels)" = "0 /r None 1" ] || fail "saved page labels after the deletion: $(labels)"
quit_with_ctrl_q

# Whole at 1.5x text scale too.
: > "$TARVO_EVENT_LOG"
GDK_DPI_SCALE=1.5 "$tarvo" "$work/labels.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn at 1.5x"
focus 'labels.pdf - Tarvo'
xdotool key alt+p l
if wait_for '^dialog-shown PageLabels '; then
  shown=$(grep '^dialog-shown PageLabels ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the page-labels dialog are cut at 1.5x: $shown"
  xdotool key Escape
else
  fail "no dialog at 1.5x"
fi
focus 'labels.pdf - Tarvo'
quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "page label checks passed"
exit $((failures > 0))
