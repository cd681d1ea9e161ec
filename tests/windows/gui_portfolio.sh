#!/usr/bin/env bash
# The portfolio pane on screen, under a virtual X server and a private session bus, on a
# portfolio of sample 004, a 300x200 red PNG and a text file:
# - File > New... asks for the kind of document; "New portfolio" opens the portfolio dialog;
# - the PDF member's thumbnail (written by the pane's worker) is within 3% RMSE of pdftoppm's
#   at the same size, both blurred by one pixel (at 105 pixels the two renderers' text
#   differs pixel by pixel);
# - the text file's row dragged onto the first row and saved: qpdf --check is clean, the
#   portfolio keeps its Collection and the KestuSort numbers follow the new order;
# - all rows selected and Delete: refused, nothing deleted;
# - Export items from portfolio: the dialog whole (1x and 1.5x); the PNG and the text file come
#   out byte for byte, the PDF with the same text; File Properties of the PNG whole.
# Usage: xvfb-run -a dbus-run-session -- bash gui_portfolio.sh TARVO IPDTOOL CORPUS
set -u
tarvo=$1
ipdtool=$2
corpus=$3
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in qpdf pdftoppm pdftotext convert compare; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
[ -d "$corpus/samples" ] || { echo "no corpus"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
# press_button LABEL: the program's shown push button with that label, pressed through AT-SPI.
press_button() {
  timeout 30 /usr/bin/python3 - "$1" <<'PY' || fail "no button '$1'"
import sys, pyatspi
def walk(node, depth=0):
    if depth > 30: return None
    try:
        if (node.getRoleName() == 'push button' and node.name == sys.argv[1] and
                node.getState().contains(pyatspi.STATE_SHOWING)): return node
        for child in node:
            found = walk(child, depth + 1)
            if found: return found
    except Exception: return None
for app in pyatspi.Registry.getDesktop(0):
    if app and app.name == 'tarvo':
        button = walk(app)
        if button:
            button.queryAction().doAction(0)
            sys.exit(0)
sys.exit(1)
PY
}
whole() { timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$1" < /dev/null || fail "the dialog '$1' is not whole"; }
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf

cp "$sample" "$work/report.pdf"
convert -size 300x200 xc:red "$work/red.png"
printf 'notes for the portfolio\n' > "$work/notes.txt"
"$ipdtool" portfolio "$work/folder.pdf" "$work/report.pdf" "$work/red.png" "$work/notes.txt" > /dev/null ||
  { echo "ipdtool could not make the portfolio"; exit 1; }
mkdir -p "$work/out"

# Screen point of row N's picture and of toolbar button N (1 add, 2 remove, 3 export, 4 properties).
row() { grep "^portfolio-row $1 " "$TARVO_EVENT_LOG" | tail -1 | awk '{ print $3 + 75, $4 + 60 }'; }
tool() { grep '^portfolio-tools ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/^portfolio-tools //' | tr ';' '\n' | sed -n "$1p" | tr ',' ' '; }
start() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$work/folder.pdf" 2>> "$work/stderr.log" &
  pid=$!
  wait_for '^pane portfolio items=3 current=[0-9]' && wait_for '^portfolio-row 2 ' && wait_for '^draw page=1 ' &&
    focus 'report.pdf - Tarvo'
}
# Export items from portfolio with every member ticked, into out/ (the folder chooser).
export_all() {
  xdotool mousemove $(tool 3) sleep 0.3 click 1
  wait_for '^dialog-shown ExportPortfolio ' || return 1
  grep -q '^dialog-shown ExportPortfolio .* cut=0' "$TARVO_EVENT_LOG" ||
    fail "cut controls: $(grep '^dialog-shown ExportPortfolio' "$TARVO_EVENT_LOG")"
  whole 'Export from Portfolio'
  [ "${1:-}" = cancel ] && { xdotool key Escape; return 0; }
  xdotool key Return
  wait_for '^collection-dialog export=1 chosen=3' || return 1
  choose_path "$work/out/"
  wait_for '^portfolio-exported 3 of 3 '
}

if start; then
  # File > New...: the kind of document; a new portfolio opens its dialog.
  xdotool key alt+f && sleep 0.4 && xdotool key Return
  if wait_for '^prompt .*What kind of document'; then
    xdotool key Escape
    wait_for '^new-choice ' || fail "the new-document choice gave no answer"
    # New portfolio: the portfolio dialog, then closed.
    focus ' - Tarvo' && xdotool key alt+f && sleep 0.4 && xdotool key Return
    wait_for '^prompt .*What kind of document' 2 && sleep 0.5 && press_button 'New portfolio'
    wait_for '^dialog-shown CreateCollection ' || fail "New portfolio did not open the portfolio dialog"
    sleep 0.3; xdotool key Escape
  else
    fail "File > New... asked nothing"
  fi

  # The thumbnail: the worker's picture file, as it stands while the program runs.
  if wait_for '^portfolio-thumb 0 file=' 1 60; then
    file=$(grep -m1 '^portfolio-thumb 0 ' "$TARVO_EVENT_LOG" | sed -E 's/.* file=([^ ]+) .*/\1/')
    size=$(grep -m1 '^portfolio-thumb 0 ' "$TARVO_EVENT_LOG" | sed -E 's/.* size=([0-9]+)x([0-9]+).*/\1 \2/')
    cp "$file" "$work/thumb.jpg"
    set -- $size
    pdftoppm -png -f 1 -l 1 -scale-to-x "$1" -scale-to-y "$2" "$work/report.pdf" "$work/ref"
    convert "$work/thumb.jpg" -blur 0x1 "$work/a.png"; convert "$work/ref-1.png" -blur 0x1 "$work/b.png"
    rmse=$(compare -metric RMSE "$work/a.png" "$work/b.png" null: 2>&1 | sed -E 's/.*\(([0-9.e-]+)\).*/\1/')
    echo "thumbnail ${1}x${2} RMSE $rmse"
    awk -v r="$rmse" 'BEGIN { exit !(r <= 0.03) }' || fail "thumbnail differs from pdftoppm's: RMSE $rmse"
  else
    fail "no thumbnail for the PDF member"
  fi

  # The text file's row onto the first row (an upward move: it comes first).
  xdotool mousemove $(row 2) sleep 0.3 click 1
  wait_for '^pane portfolio items=3 current=2' || fail "choosing the text file's row did not show it"
  # The frame of a portfolio is titled by the program alone.
  focus '^Tarvo$'
  set -- $(row 2); x=$1; y=$2
  set -- $(row 0); y0=$2
  xdotool mousemove "$x" "$y" sleep 0.3 mousedown 1
  for step in 1 2 3 4 5 6 7 8; do xdotool mousemove "$x" $((y - (y - y0) * step / 8)) sleep 0.1; done
  sleep 0.3; xdotool mouseup 1
  wait_for '^portfolio-reorder rows=1 drop=0' || fail "the dragged row did not reorder the portfolio"
  xdotool key ctrl+s
  wait_for "^saved " || fail "the reordered portfolio was not saved"

  # Every row selected: Delete is refused.
  sleep 0.5
  xdotool mousemove $(row 0) sleep 0.3 click 1; sleep 0.5
  xdotool keydown shift mousemove $(row 2) sleep 0.3 click 1 keyup shift; sleep 0.3
  xdotool key Delete
  if wait_for '^alert Are you sure'; then
    sleep 0.3; xdotool key alt+y
    wait_for '^portfolio-delete refused all=3' || fail "deleting every member was not refused"
    wait_for '^alert You cannot delete all' && sleep 0.3 && xdotool key Return
  else
    fail "Delete asked nothing"
  fi

  export_all || fail "Export items from portfolio wrote nothing"
  cmp -s "$work/red.png" "$work/out/red.png" || fail "the exported PNG differs"
  cmp -s "$work/notes.txt" "$work/out/notes.txt" || fail "the exported text file differs"
  [ "$(pdftotext "$work/report.pdf" - 2>/dev/null)" = "$(pdftotext "$work/out/report.pdf" - 2>/dev/null)" ] ||
    fail "the exported PDF's text differs"

  # File Properties of the PNG (its row is the third after the move).
  xdotool mousemove $(row 2) sleep 0.3 click 1; sleep 0.8
  xdotool mousemove $(tool 4) sleep 0.3 click 1
  if wait_for '^dialog-shown FileProperties '; then
    grep -q '^fileprops name=red.png type=/image/png ' "$TARVO_EVENT_LOG" || fail "File Properties: $(grep '^fileprops' "$TARVO_EVENT_LOG")"
    whole 'File Properties'
    focus 'File Properties'; xdotool key Escape
    wait_for '^fileprops closed' || fail "Escape did not close File Properties"
  else
    fail "Item properties showed no File Properties"
  fi

  focus '^Tarvo$' && quit_with_ctrl_q
else
  fail "the portfolio opened without its pane"
fi

# The saved order: notes.txt, report.pdf, red.png.
if qpdf --check "$work/folder.pdf" > "$work/check.txt" 2>&1; then
  qpdf --json "$work/folder.pdf" > "$work/folder.json"
  python3 - "$work/folder.json" <<'EOF' || fail "the saved portfolio's order is wrong"
import json, sys
objs = json.load(open(sys.argv[1]))['qpdf'][1]
val = lambda o: o.get('value', o) if isinstance(o, dict) else o
deref = lambda v: val(objs.get('obj:' + v, {})) if isinstance(v, str) and v.endswith(' R') else v
order = []
collection = False
for o in objs.values():
    v = val(o)
    if not isinstance(v, dict):
        continue
    collection = collection or '/Collection' in v
    if v.get('/Type') == '/Filespec' and '/CI' in v:
        ci = deref(v['/CI'])
        name = str(v.get('/UF', v.get('/F', ''))).split(':', 1)[-1]
        order.append((ci.get('/KestuSort'), name))
order.sort()
print('collection', collection, 'order', order)
sys.exit(0 if collection and [n for _, n in order] == ['notes.txt', 'report.pdf', 'red.png'] else 1)
EOF
else
  fail "qpdf --check: $(tail -3 "$work/check.txt")"
fi

# At 1.5x text: the export dialog whole again.
export GDK_DPI_SCALE=1.5
if start; then
  export_all cancel || fail "the export dialog did not show at 1.5x"
  focus 'report.pdf - Tarvo' && quit_with_ctrl_q
else
  fail "the portfolio did not open at 1.5x"
fi

[ "$failures" -eq 0 ] && echo "portfolio checks passed"
exit $((failures > 0))
