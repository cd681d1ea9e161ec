#!/usr/bin/env bash
# The object commands on screen, under a virtual X server (run by xvfb-run), on a hand-made
# page: a red square under a blue one (filled and outlined) and a black line. With the object
# tool: the red square brought to the front (Object > Arrange), both squares grouped and
# ungrouped (Ctrl+G, Ctrl+U) and aligned left (Object > Align); the blue square hidden from the
# view (F12), shown again (Shift+F12) and its outline taken away (Ctrl+6); no line on the line alone
# is refused ("You must have a stroke colour or a fill colour"); the line gets a closed end
# arrow and the second built-in dash from the drawing toolbar's lists, then through Custom... the
# dash 3-2 (0-0 refused); a width that is no number is refused; then the line is locked (Ctrl+L).
# The saved file: qpdf finds it clean; poppler draws red over blue where they overlap, nothing
# where the blue square stood before the alignment, and the arrow head; the content holds the
# blue square filled only, the dash [3 2] and the lock mark. The lock is one undo step: Ctrl+Z
# takes it back before it is made again and saved.
# The border, opacity, dash and width dialogs are whole at the default font and at 1.5x.
# Usage: gui_objects.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v qpdf >/dev/null && command -v pdftoppm >/dev/null && command -v xclip >/dev/null || { echo "no qpdf, poppler or xclip"; exit 77; }

cat > "$work/raw.pdf" <<'PDF'
%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >> endobj
4 0 obj << >> stream
1 0 0 rg 40 40 100 100 re f
0 0 1 rg 0 0 0 RG 2 w 100 100 100 100 re B
0 0 0 RG 3 w 40 250 m 240 250 l S
endstream endobj
trailer << /Root 1 0 R /Size 5 >>
%%EOF
PDF
# qpdf writes the cross-reference table and the stream length.
qpdf "$work/raw.pdf" "$work/objects.pdf" 2>/dev/null
[ -s "$work/objects.pdf" ] || { echo "qpdf did not write the page"; exit 77; }
file=$work/objects.pdf
mkdir -p "$work/large" && cp "$file" "$work/large/objects.pdf"

# pixel R G B of the saved page at 72 dpi (x, y from the top left, points).
pixel() { pdftoppm -r 72 -f 1 -l 1 -x "$1" -y "$2" -W 1 -H 1 "$file" | tail -c 3 | od -An -tu1 | tr -s ' ' | sed 's/^ //'; }
content() { qpdf --qdf --object-streams=disable "$file" - 2>/dev/null | tr -d '\r'; }
# A click on a page point (x from the left, y from the top) with the object tool.
# Lines of the log matching a pattern so far (taken before the step that adds one).
seen() { grep -c -E "$1" "$TARVO_EVENT_LOG"; }
click() { selections=$(seen '^select count='); xdotool mousemove "$(sx "$1")" "$(sy "$2")" sleep 0.4 click 1; }
# The click's selection holds n objects.
selected() {
  wait_for '^select count=' $((selections + 1)) 10 || return 1
  grep -E '^select count=' "$TARVO_EVENT_LOG" | tail -1 | grep -q -E "^select count=$1( |$)"
}
# A list of the drawing toolbar (end-arrow or dash) opened and its item n (from 0) chosen.
from_list() {
  local at
  at=$(grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.* $1=([-0-9]+),([-0-9]+).*/\1 \2/")
  set -- $at "$2"
  [ "$1" -ge 0 ] || return 1
  palettes=$(seen '^palette ')
  xdotool mousemove "$1" "$2" sleep 0.3 click 1
  wait_for '^palette ' $((palettes + 1)) 10 || return 1
  sleep 0.5
  for _ in $(seq 0 "$3"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
}
# The dialog (NAME TITLE) was shown whole (no control cut), a screenshot kept; it has the keys.
whole() {
  focus "$2" || fail "the $1 dialog has no window"
  grep "^dialog-shown $1 " "$TARVO_EVENT_LOG" | tail -1 | grep -q ' cut=0' ||
    fail "controls of the $1 dialog are cut: $(grep "^dialog-shown $1 " "$TARVO_EVENT_LOG" | tail -1)"
  import -window root "$work/$1.png" 2>/dev/null
  [ -z "${TARVO_SCREENSHOTS:-}" ] || cp "$work/$1.png" "$TARVO_SCREENSHOTS/" 2>/dev/null
  return 0
}
saved() {
  local n; n=$(seen "^saved $file")
  # The keyboard back on the window first: a dialog just closed may still hold it on a loaded machine.
  focus 'objects.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $file" $((n + 1)) || fail "save did not finish"
  settle_draw
  # The reopened file starts in the text tool.
  n=$(seen '^mode 12$')
  xdotool key v; wait_for '^mode 12$' $((n + 1)) 10 || fail "object tool not selected again"
}

# The drawing toolbar shown from the first start (its lists of arrows and dashes).
show_draw_bar
printf '[FirstBoot]\nRestToolbars=0\n' >> "$work/config/tarvo/profile.ini"
"$tarvo" "$file" /view=Fit &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
wait_for '^bar-controls ' || fail "the bars' places were not logged"
settle_draw
focus 'objects.pdf - Tarvo' || fail "no main window"
xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"

# Order: the red square (under the blue one) to the front by the menu.
click 60 240; selected 1 || fail "the red square was not selected"
# (The menu opens on its first submenu, Image: Down goes to Arrange, Right opens it.)
xdotool key alt+o sleep 0.5 key Down sleep 0.3 key Right sleep 0.3 key f
wait_for '^to-front page=1 ' || fail "Bring To Front did nothing"
# Group and ungroup the two squares, then align them on the left.
selections=$(seen '^select count=')
xdotool mousemove "$(sx 180)" "$(sy 120)" sleep 0.4 keydown shift click 1 keyup shift
selected 2 || fail "shift-click did not add the blue square"
xdotool key ctrl+g; wait_for '^grouped page=1 ' || fail "Ctrl+G did not group"
grep -E '^grouped ' "$TARVO_EVENT_LOG" | tail -1 | grep -q 'box=40.0,40.0,201.0,201.0' || fail "the group's box: $(grep '^grouped' "$TARVO_EVENT_LOG")"
xdotool key ctrl+u; wait_for '^ungrouped page=1 ' || fail "Ctrl+U did not ungroup"
# (Align's items read "Left" and "To Page Left" by the selection, without access keys.)
xdotool key alt+o sleep 0.5 key Down Down sleep 0.3 key Right sleep 0.3 key Down Down Down sleep 0.3 key Return
wait_for '^aligned page=1 ' || fail "Object > Align > Left did nothing"

# Hide the blue square (now x 40-140, y 100-200) and save; show it again. (A click away from
# the objects lets both go first.)
click 250 150; selected 0 || fail "a click away kept the selection"
click 60 120; selected 1 || fail "the blue square was not selected"
xdotool key F12; wait_for '^hidden page=1' || fail "F12 did not hide"
# Hidden from the view (the file keeps it: hiding lets the objects beneath be worked on).
shown_at() {
  settle_draw
  import -window root "$work/screen.png" 2>/dev/null
  convert "$work/screen.png" -crop "1x1+$(sx "$1")+$(sy "$2")" +repage -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info: 2>/dev/null
}
[ "$(shown_at 60 120)" = "255 255 255" ] || fail "the hidden square is shown: $(shown_at 60 120)"
xdotool key shift+F12; wait_for '^shown page=1' || fail "Shift+F12 did not show all"
[ "$(shown_at 60 120)" = "0 0 255" ] || fail "Show All did not show the square again: $(shown_at 60 120)"
# No line on the blue square; refused on the line, which has nothing else.
click 60 120; selected 1 || fail "the shown square was not selected"
xdotool key ctrl+6; wait_for '^no-line page=1 ' || fail "Ctrl+6 took no outline away"
click 140 50; selected 1 || fail "the line was not selected"
xdotool key ctrl+6
if wait_for '^alert You must have a stroke colour or a fill colour' 1 10; then
  xdotool key Return; wait_for '^alert-answer' || fail "the message did not close"
else
  fail "no line on a line alone was not refused"
fi
# A closed end arrow (item 6) and the second built-in dash (item 2) from the drawing toolbar.
focus 'objects.pdf - Tarvo'
from_list end-arrow 6 && wait_for '^arrows page=1 ' || fail "the end-arrow list changed nothing"
from_list dash 2 && wait_for '^dash page=1 ' || fail "the dash list changed nothing"
# Custom... opens the dash dialog on the line's dash, whole; Escape changes nothing.
if from_list dash 3 && wait_for '^dialog-shown LineDash ' 1 10; then
  whole LineDash 'Line Dash'
  grep -q '^line-dash-dialog start=5,7$' "$TARVO_EVENT_LOG" || fail "the dash dialog starts with $(grep '^line-dash-dialog' "$TARVO_EVENT_LOG")"
  # A pattern of zeros only is refused and the dialog stays.
  xdotool key ctrl+a type 0; xdotool key Tab ctrl+a; xdotool type 0; xdotool key Return
  if wait_for '^line-dash-dialog refused all-zero' 1 10; then
    sleep 0.4; xdotool key Return; sleep 0.3; focus 'Line Dash'
  else
    fail "a dash of 0-0 was not refused"
  fi
  xdotool key Escape; sleep 0.5
  # Opened again (the keys at its first box): 3 and 2 in the first two boxes, the rest empty,
  # give the pattern (3, 2).
  if from_list dash 3 && wait_for '^dialog-shown LineDash ' 2 10; then
    xdotool key ctrl+a type 3; xdotool key Tab ctrl+a; xdotool type 2; xdotool key Return
    wait_for '^dash page=1 ' 2 || fail "the dash dialog's 3-2 changed nothing"
    sleep 0.5
  else
    fail "Custom... showed no dash dialog the second time"
  fi
  # The Escape that closed the dialog leaves the tool alone.
  [ "$(grep -E '^mode [0-9]+$' "$TARVO_EVENT_LOG" | tail -1)" = "mode 12" ] || fail "Escape in the dialog left the object tool"
else
  fail "Custom... showed no dash dialog"
fi
# Width N...: a text that is no number (pasted: the box takes only digits from the keys) is
# refused and the dialog stays; Escape closes it and leaves the tool alone.
focus 'objects.pdf - Tarvo'
if from_list width 5 && wait_for '^dialog-shown LineWidth ' 1 10; then
  printf abc | xclip -selection clipboard
  xdotool key ctrl+a ctrl+v Return
  if wait_for '^line-width-dialog refused "abc"' 1 10; then
    sleep 0.4; xdotool key Return; sleep 0.3; focus 'Line Width'
  else
    fail "a width of abc was not refused"
  fi
  grep -q '^line-width-dialog ok' "$TARVO_EVENT_LOG" && fail "the refused width closed the dialog"
  xdotool key Escape; sleep 0.5
  [ "$(grep -E '^mode [0-9]+$' "$TARVO_EVENT_LOG" | tail -1)" = "mode 12" ] || fail "Escape in the width dialog left the object tool"
else
  fail "Width N... showed no width dialog"
fi
xdotool key ctrl+l; wait_for '^locked page=1' || fail "Ctrl+L did not lock"
# Undo takes the lock back (one step): the line can be selected again, and is locked again.
xdotool key ctrl+z; wait_for '^undo page=1' || fail "Ctrl+Z undid nothing"
click 140 50; selected 1 || fail "the line stayed locked after Ctrl+Z"
xdotool key ctrl+l; wait_for '^locked page=1' 2 || fail "Ctrl+L did not lock again"
# The blue square: a 4-point border (Object > Border > Other...) and half opacity (Object >
# Opacity...), each through its dialog, whole.
focus 'objects.pdf - Tarvo'
click 60 120; selected 1 || fail "the blue square was not selected for its border"
xdotool key alt+o sleep 0.5 key b sleep 0.3 key o
if wait_for '^dialog-shown BorderWidth ' 1 10; then
  whole BorderWidth 'Border Width'
  xdotool key ctrl+a type 4; xdotool key Return
  wait_for '^border page=1 ' || fail "the border dialog's OK added no border"
else
  fail "Border > Other... showed no dialog"
fi
xdotool key alt+o sleep 0.5 key o
if wait_for '^dialog-shown Opacity ' 1 10; then
  whole Opacity Opacity
  xdotool key ctrl+a type 50; xdotool key Return
  wait_for '^opacity page=1 ' || fail "the opacity dialog's OK changed nothing"
else
  fail "Object > Opacity... showed no dialog"
fi
saved

qpdf --check "$file" >/dev/null 2>&1 || fail "qpdf finds the saved file damaged: $(qpdf --check "$file" 2>&1 | tail -3)"
[ "$(pixel 120 180)" = "255 0 0" ] || fail "the red square is not in front: $(pixel 120 180)"
# Half-opaque blue over white.
read -r r g b <<< "$(pixel 60 120)"
[ "${r:-0}" -ge 120 ] && [ "${r:-0}" -le 135 ] && [ "${b:-0}" -eq 255 ] ||
  fail "the blue square is not shown aligned left at half opacity: $r $g $b"
[ "$(pixel 170 120)" = "255 255 255" ] || fail "something is left where the blue square stood: $(pixel 170 120)"
text=$(content)
grep -q -E '^\[3 2\] 0 d' <<< "$text" || fail "no [3 2] dash in the content"
grep -q 'KestuLock' <<< "$text" || fail "no lock mark in the content"
grep -q -E '^4 w' <<< "$text" || fail "no 4-point border in the content"
qpdf --qdf --object-streams=disable "$file" - 2>/dev/null | grep -a -q -E '/ca 0\.5' || fail "no half opacity in the resources"
grep -q -x 'B' <<< "$text" && fail "a path is still filled and outlined"
# The end arrow's head reaches above the line (its top edge at 48.5) near its right end.
head=$(pdftoppm -r 72 -f 1 -l 1 -x 220 -y 44 -W 20 -H 4 -gray "$file" | tail -c 80 | od -An -tu1 | tr -s ' ' '\n' | grep -c -x '0')
[ "${head:-0}" -gt 0 ] || fail "no arrow head at the line's end"
quit_with_ctrl_q

# The four dialogs whole at 1.5x text scale too, each closed with Escape (nothing changed).
: > "$TARVO_EVENT_LOG"
file=$work/large/objects.pdf
GDK_DPI_SCALE=1.5 "$tarvo" "$file" /view=Fit &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn at 1.5x"
wait_for '^bar-controls ' || fail "the bars' places were not logged at 1.5x"
settle_draw
focus 'objects.pdf - Tarvo'
xdotool key v; wait_for '^mode 12$' || fail "object tool not selected at 1.5x"
# On the page as it first was: the blue square's border, then the line's dash and width.
click 180 120; selected 1 || fail "the blue square was not selected at 1.5x"
xdotool key alt+o sleep 0.5 key b sleep 0.3 key o
wait_for '^dialog-shown BorderWidth ' 1 10 && whole BorderWidth 'Border Width' && xdotool key Escape
focus 'objects.pdf - Tarvo'
xdotool key alt+o sleep 0.5 key o
wait_for '^dialog-shown Opacity ' 1 10 && whole Opacity Opacity && xdotool key Escape
focus 'objects.pdf - Tarvo'
click 140 50; selected 1 || fail "the line was not selected at 1.5x"
from_list dash 3 && wait_for '^dialog-shown LineDash ' 1 10 && whole LineDash 'Line Dash' && xdotool key Escape
focus 'objects.pdf - Tarvo'
from_list width 5 && wait_for '^dialog-shown LineWidth ' 1 10 && whole LineWidth 'Line Width' && xdotool key Escape
for d in BorderWidth Opacity LineDash LineWidth; do grep -q "^dialog-shown $d " "$TARVO_EVENT_LOG" || fail "no $d dialog at 1.5x"; done
focus 'objects.pdf - Tarvo'
quit_with_ctrl_q
[ "$failures" -eq 0 ] && echo "object command checks passed"
exit $((failures > 0))
