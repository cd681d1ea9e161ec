#!/usr/bin/env bash
# The frame's find dialog and transform panel under a virtual X server (run by xvfb-run):
# on the last page Ctrl+F finds a phrase there and selects it in the text editor, zoomed onto
# its line, F3 goes on to the next one, a text that is nowhere says so; back on page 1 at the
# window's width the object tool selects a word, Object > Transform shows its position, a
# typed X moves it, Ctrl+S saves, and poppler finds the word moved by that much; Escape closes
# the panel; Object > Scale... and Rotate... are enabled with the word selected and scale and
# turn it (by the typed angle).
# Every wait polls the program's event log with a bound; nothing depends on timing.
# Usage: gui_services.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# xMin of the first word of page 1 as poppler reads the file.
first_word_x() { pdftotext -f 1 -l 1 -bbox "$1" - | sed -n -E 's/.*<word xMin="([0-9.]+)".*/\1/p' | head -1; }

cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/svc.pdf"
x0=$(first_word_x "$work/svc.pdf")
"$tarvo" "$work/svc.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'svc.pdf - Tarvo'

# Find on the last page (page 1's text stays as the object steps take it): the search starts
# at the current page, the match goes into the text editor, selected.
xdotool key End
wait_for '^status-page Page 4 of 4$' || fail "End did not go to the last page"
xdotool key ctrl+f
wait_for '^find-dialog shown' || fail "Ctrl+F showed no find dialog"
xdotool type --delay 5 "if you read this"
xdotool key Return
wait_for '^find found page=4 ' || fail "the phrase was not found on the current page"
# (The selection's text holds the editor's own marks between the page's words.)
grep -qE '^find found page=4 .*caret=1 sel=[Ii]f.{0,3}you.{0,3}read.{0,3}this$' "$TARVO_EVENT_LOG" ||
  fail "the found text was not selected in the text editor: $(grep -E '^find found' "$TARVO_EVENT_LOG" | head -1)"
# "Zoom-in on results": the found line grown by 10 points fills the window, at most at 2.0.
wait_for '^draw page=4 .* zoom=2\.0000 ' || fail "Find Next did not zoom onto the found line"
xdotool key F3
wait_for '^find found page=' 2 || fail "F3 found no next occurrence"
[ "$(grep -E '^find found' "$TARVO_EVENT_LOG" | sed -n 2p)" != "$(grep -E '^find found' "$TARVO_EVENT_LOG" | sed -n 1p)" ] ||
  fail "F3 found the same occurrence again"
xdotool key ctrl+a
xdotool type --delay 5 "zzqqxx"
xdotool key Return
wait_for '^find not-found' || fail "a text that is nowhere was reported found"
focus '^Tarvo$' && xdotool key Return
xdotool key Escape
# Back as a user leaves it: Escape ends the text editing, Ctrl+2 fits the width again and Home
# goes to page 1.
focus 'svc.pdf - Tarvo'
xdotool key Escape
n=$(grep -c '^draw page=1 ' "$TARVO_EVENT_LOG")
xdotool key ctrl+2 sleep 0.3 key Home
wait_for '^draw page=1 ' $((n + 1)) || fail "Home did not show page 1 again"
settle_draw

# Transform: the first word selected with the object tool, its X typed (the centre, in the
# ruler units) and applied on Tab; the saved word moves by the difference.
focus 'svc.pdf - Tarvo'
locate
xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
xdotool mousemove "$(sx 110)" "$(sy 92)" sleep 0.6 click 1
wait_for '^select count=[1-9]' || fail "click on the first word selected nothing"
xdotool key alt+o t
wait_for '^transform-panel shown' || fail "Object > Transform showed no panel"
wait_for '^transform-values x=' || fail "the panel shows no values"
cx=$(grep -E '^transform-values' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* x=([-0-9.]+) cm.*/\1/')
# The keys go to the panel's X box once it has the keyboard (before, Ctrl+A reached the frame's
# Select All).
wait_for '^dialog-focus [A-Za-z]+ id=4629$' || fail "the panel's X box did not take the keyboard"
xdotool key ctrl+a
xdotool type --delay 5 "5 cm"
xdotool key Tab
wait_for '^transform place steps=1' || fail "a typed X moved nothing"
# A Y that is no number is refused (it would move the word to the page's top) and the panel
# shows the word's values again.
xdotool key ctrl+a
xdotool type --delay 5 "abc"
xdotool key Tab
if wait_for '^transform refused "abc"' 1 10; then
  sleep 0.4; xdotool key Return; sleep 0.3
  grep -q '^transform place steps=2' "$TARVO_EVENT_LOG" && fail "the refused Y moved the word"
  focus 'Transform'
else
  fail "a Y of abc was not refused"
fi
# The panel (which has the keyboard) closes with Escape.
xdotool key Escape
wait_for '^transform-panel hidden' || fail "Escape did not close the transform panel"
# Skew: 200 typed (ten Tabs from X: each list has its button) is 20 degrees, read back from the word; then undone.
focus 'svc.pdf - Tarvo'
xdotool key alt+o t
wait_for '^transform-panel shown' 2 || fail "Object > Transform showed no panel again"
focus 'Transform' && xdotool key --delay 100 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
xdotool key ctrl+a; xdotool type --delay 5 "200"; xdotool key Tab
wait_for '^transform skew steps=1' || fail "a typed skew did nothing"
grep -E '^transform-values' "$TARVO_EVENT_LOG" | tail -1 | grep -q 'skew=20' || fail "the skew read back: $(grep -E '^transform-values' "$TARVO_EVENT_LOG" | tail -1)"
xdotool key Escape
wait_for '^transform-panel hidden' 2 || fail "Escape did not close the transform panel again"
focus 'svc.pdf - Tarvo'
xdotool key ctrl+z
sleep 0.5
xdotool key ctrl+s
wait_for '^saved ' || fail "Ctrl+S did not save"
x1=$(first_word_x "$work/svc.pdf")
awk -v a="$x0" -v b="$x1" -v c="$cx" 'BEGIN { d = (b - a) - (5 - c) * 28.346457; exit !(d < 0.5 && d > -0.5) }' ||
  fail "the word moved from $x0 to $x1, expected by (5 - $cx) cm"

# Object > Scale... and Rotate... with the moved word selected: 200 % doubles its box, 90
# degrees turns it (its width becomes its height).
focus 'svc.pdf - Tarvo'
locate
xdotool key v
sleep 0.3
xdotool mousemove "$(sx 141.7)" "$(sy 92)" sleep 0.6 click 1
wait_for '^select count=[1-9]' 2 || fail "click on the moved word selected nothing"
before=$(grep -E '^select count=[1-9]' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* box=//')
xdotool key alt+o s
wait_for '^scale-dialog shown' || fail "Object > Scale... is not enabled with an object selected"
# A scale of 0 is refused and the dialog stays.
xdotool key ctrl+a
xdotool type --delay 5 "0"
xdotool key Return
if wait_for '^object-dialog scale refused' 1 10; then
  sleep 0.4; xdotool key Return; sleep 0.3; focus 'Scale'
else
  fail "a scale of 0 was not refused"
fi
xdotool key ctrl+a
xdotool type --delay 5 "200"
xdotool key Return
wait_for '^scale page=1 box=' || fail "the scale dialog scaled nothing"
scaled=$(grep -E '^scale page=1 box=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* box=//')
awk -F, -v a="$before" -v b="$scaled" 'BEGIN { split(a, p, ","); split(b, q, ",");
  w = q[3] - q[1]; h = q[4] - q[2]; exit !(w > 1.9 * (p[3] - p[1]) && w < 2.1 * (p[3] - p[1]) &&
  h > 1.9 * (p[4] - p[2]) && h < 2.1 * (p[4] - p[2])) }' || fail "200 % gave $scaled from $before"
focus 'svc.pdf - Tarvo'
xdotool key alt+o r
wait_for '^rotate-dialog shown' || fail "Object > Rotate... is not enabled with an object selected"
xdotool key ctrl+a
xdotool type --delay 5 "90"
xdotool key Return
wait_for '^rotate page=1 box=' || fail "the rotate dialog turned nothing"
# The typed angle is the one taken (no turn button is chosen at the start).
grep -q '^rotate-dialog ok degrees=90$' "$TARVO_EVENT_LOG" || fail "the typed 90 was not the angle: $(grep '^rotate-dialog ok' "$TARVO_EVENT_LOG")"
turned=$(grep -E '^rotate page=1 box=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* box=//')
awk -v a="$scaled" -v b="$turned" 'BEGIN { split(a, p, ","); split(b, q, ",");
  d1 = (q[3] - q[1]) - (p[4] - p[2]); d2 = (q[4] - q[2]) - (p[3] - p[1]);
  exit !(d1 < 1 && d1 > -1 && d2 < 1 && d2 > -1) }' || fail "90 degrees gave $turned from $scaled"

focus 'svc.pdf - Tarvo'
xdotool key ctrl+s
wait_for '^saved ' 2 || fail "Ctrl+S did not save the scaled and turned word"
xdotool key ctrl+q
wait "$pid"; rc=$?; pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q"

[ "$failures" -eq 0 ] && echo "gui services: all checks passed"
exit "$failures"
