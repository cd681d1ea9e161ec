#!/usr/bin/env bash
# Dialogs seen on screen, under a virtual X server (run by xvfb-run):
# - the crop tool (its toolbar button), a box dragged on page 1 of the 4-page pdflatex sample and
#   a double click in it open "Crop Pages" with every control inside the dialog and as large as
#   it asks to be (the page spin boxes whole, the margins' texts shown); Escape closes it.
# Every wait polls the program's event log with a bound.
# Usage: gui_dialogs.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf

cp "$sample" "$work/crop.pdf"
"$tarvo" "$work/crop.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'crop.pdf - Tarvo' || fail "no main window"
wait_for '^bar-controls ' || fail "the toolbars' places were not logged"
locate
read -r cx cy <<< "$(grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* crop=([-0-9]+),([-0-9]+).*/\1 \2/')"
[ "${cx:--1}" -ge 0 ] || fail "no crop button on the toolbars"
xdotool mousemove "$cx" "$cy" click 1
wait_for '^mode 8$' || fail "crop tool not selected"
xdotool mousemove "$(sx 100)" "$(sy 150)" mousedown 1 sleep 0.3 mousemove "$(sx 200)" "$(sy 250)" sleep 0.3 \
  mousemove "$(sx 300)" "$(sy 350)" sleep 0.3 mouseup 1
wait_for '^crop-box page=1 ' || fail "no crop box dragged"
xdotool mousemove "$(sx 200)" "$(sy 250)" click --repeat 2 --delay 80 1
if wait_for '^crop-dialog shown '; then
  line=$(grep '^crop-dialog shown ' "$TARVO_EVENT_LOG" | tail -1)
  echo "$line"
  [[ "$line" == *" cut=0 "* ]] || fail "controls of the Crop Pages dialog are cut off: $line"
  w=$(echo "$line" | sed -E 's/.* spin=[-0-9]+,[-0-9]+,([0-9]+),([0-9]+).*/\1/')
  [ "${w:-0}" -ge 40 ] || fail "the page spin box is $w pixels wide"
  win=$(timeout 30 xdotool search --sync --onlyvisible --limit 1 --name '^Crop Pages$') || fail "no window titled Crop Pages"
  [ -n "$win" ] && import -window root "$work/crop-dialog.png" 2>/dev/null
  [ -n "${TARVO_SCREENSHOTS:-}" ] && cp "$work/crop-dialog.png" "$TARVO_SCREENSHOTS/" 2>/dev/null
  xdotool key Escape
  window_gone '^Crop Pages$' 100 || fail "Escape did not close the dialog"
else
  fail "a double click in the crop box opened no Crop Pages dialog"
fi
focus 'crop.pdf - Tarvo'
xdotool key ctrl+q
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { fail "Ctrl+Q did not end the program"; kill -9 "$pid"; }
wait "$pid"; rc=$?; pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q"

[ "$failures" -eq 0 ] && echo "dialog checks passed"
exit $((failures > 0))
