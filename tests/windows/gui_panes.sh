#!/usr/bin/env bash
# The comments pane and the rulers under a virtual X server (run by xvfb-run). A file whose
# third page carries three comments (a text note, a highlight, an ink mark by one author):
# Ctrl+F9 shows the comments pane with the three of them; choosing the first goes to page 3;
# a save reloads the document and the pane is filled again; Ctrl+F9 hides it. The rulers: a
# text opened for editing shows them ("Ruler Visible" is on by default) with the horizontal
# ruler's origin at the text's left edge and its width; its left indent marker can be dragged
# and the drag moves the line's left end; View > Rulers hides them and shows them again; a tab
# stop set on the ruler places the text typed after a Tab; guides dragged out of both rulers
# are saved.
# Every wait polls the program's event log with a bound; nothing depends on timing.
# Usage: gui_panes.sh TARVO CORPUS
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# The screen point of the last logged "NAME=X,Y".
point() { grep -E "$1=" "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.*$1=([0-9-]+),([0-9-]+).*/\1 \2/"; }
# A field of the last drawing of page 1.
drawn() { grep -E '^draw page=1 ' "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.* $1=([-0-9.]+).*/\1/"; }

# Two pages of text, then the page with the comments.
qpdf --empty --pages "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" 1-2 \
  "$corpus/samples/024-annotations_annotated_pdf.pdf" -- "$work/notes.pdf" || fail "fixture not made"
"$tarvo" "$work/notes.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'notes.pdf - Tarvo'

xdotool key ctrl+F9
wait_for '^pane comments shown' || fail "Ctrl+F9 did not show the comments pane"
wait_for '^pane comments items=3$' || fail "the comments pane does not list the three comments"
if wait_for '^pane comments first-leaf='; then
  # shellcheck disable=SC2046
  xdotool mousemove $(point first-leaf) click 1
  wait_for '^annot-goto page=3' || fail "choosing a comment did not go to its page"
  wait_for '^draw page=3 ' || fail "page 3 not drawn after choosing its comment"
fi
focus 'notes.pdf - Tarvo'
xdotool key ctrl+s
wait_for '^loaded ' 2 || fail "the save did not reload the document"
wait_for '^pane comments items=3$' 2 || fail "the comments pane was not filled again after the reload"
focus 'notes.pdf - Tarvo'
xdotool key ctrl+F9
wait_for '^pane comments hidden' || fail "Ctrl+F9 did not hide the comments pane"
kill "$pid"; wait "$pid" 2>/dev/null; pid=

# Rulers over the first page of the four-page sample.
: > "$TARVO_EVENT_LOG"
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/ruler.pdf"
# The first word's box as poppler reads it (points from the top-left), and the text's left
# edge (its first line is indented).
read -r x0 x1 < <(pdftotext -f 1 -l 1 -bbox "$work/ruler.pdf" - |
  sed -n -E 's/.*<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)".*/\1 \2/p' | head -1)
left=$(pdftotext -f 1 -l 1 -bbox "$work/ruler.pdf" - | sed -n -E 's/.*<word xMin="([0-9.]+)".*/\1/p' | sort -n | head -1)
"$tarvo" "$work/ruler.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'ruler.pdf - Tarvo'
xdotool key t
wait_for '^mode 10$' || fail "text tool not selected"
grep -q '^rulers shown' "$TARVO_EVENT_LOG" && fail "the rulers were shown before a text was edited"
sx() { awk -v p="$(drawn x)" -v z="$(drawn zoom)" -v v="$1" 'BEGIN { printf "%d", p + v * z + 0.5 }'; }
sy() { awk -v p="$(drawn y)" -v z="$(drawn zoom)" -v v="$1" 'BEGIN { printf "%d", p + v * z + 0.5 }'; }
draws=$(grep -c -E '^draw page=1 ' "$TARVO_EVENT_LOG")
xdotool mousemove "$(sx "$(awk -v a="$x0" 'BEGIN { print a + 0.5 }')")" "$(sy 93)" sleep 0.6 click 1
wait_for '^text-open page=1 ' || fail "a click on the first word opened no text"
wait_for '^rulers shown' || fail "editing a text did not show the rulers"
# The view, now beside and under the rulers, is drawn again there.
wait_for '^draw page=1 ' $((draws + 1)) || fail "page 1 not drawn again beside the rulers"
wait_for '^vruler pages=[1-9]' || fail "the vertical ruler shows no page"
if wait_for '^ruler origin=[0-9]+ width=[0-9]+ textbox=1'; then
  sleep 0.3
  r=$(grep -E '^ruler origin=[0-9]+ width=[0-9]+ textbox=1' "$TARVO_EVENT_LOG" | tail -1)
  ox=$(echo "$r" | sed -E 's/.* origin=([0-9]+).*/\1/'); w=$(echo "$r" | sed -E 's/.* width=([0-9]+).*/\1/')
  # The ruler starts at the edited text box's left edge.
  want=$(sx "$left")
  [ $((ox - want)) -le 2 ] && [ $((want - ox)) -le 2 ] || fail "ruler origin $ox is not at the text's left edge $want"
  # The word is part of the text run: the run is at least as wide as the word (twips).
  awk -v w="$w" -v a="$x0" -v b="$x1" 'BEGIN { exit !(w >= (b - a) * 20 - 40) }' ||
    fail "ruler width $w twips is narrower than the first word"
  # The left indent marker sits at the origin, in the lower half of the ruler's band (the ruler
  # lies right above the view): drag it 30 pixels.
  top=$(grep -E '^draw page=1 ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* view=[0-9]+,([0-9]+),.*/\1/')
  xdotool mousemove "$ox" $((top - 8)) sleep 0.3 mousedown 1 sleep 0.2 mousemove $((ox + 15)) $((top - 8)) \
    sleep 0.2 mousemove $((ox + 30)) $((top - 8)) sleep 0.2 mouseup 1
  wait_for '^ruler drag kind=0 pos=[1-9][0-9]* applied=1' || fail "the left indent marker's drag was not applied"
  wait_for '^line-position page=1' || fail "the dragged indent did not move the line's left end"
else
  fail "opening a text did not move the ruler onto it"
fi
xdotool key Escape
xdotool key alt+v r
wait_for '^rulers hidden' || fail "View > Rulers did not hide the rulers"
xdotool key alt+v r
wait_for '^rulers shown' 2 || fail "View > Rulers did not show the rulers again"
# A tab stop 2.00 cm into the second line's text box (Shift: not snapped), made on the empty
# ruler, turned Right by its menu and back to Left; Home, Tab and "HT" there: the saved text
# after the tab starts 56.7 points right of the box's left edge. Guides: a new marker dragged
# from the empty ruler down into the page adds a horizontal guide there (no tab), a drag from
# the vertical ruler a vertical one; the saved page holds them.
xdotool mousemove "$(sx 95)" "$(sy 106)" sleep 0.6 click 1
wait_for '^text-open page=1 ' 2 || fail "a click on the second line opened no text"
sleep 0.5
r=$(grep -E '^ruler origin=' "$TARVO_EVENT_LOG" | tail -1)
ox=$(echo "$r" | sed -E 's/.* origin=([0-9]+).*/\1/'); oy=$(echo "$r" | sed -E 's/.* y=([0-9]+).*/\1/')
tx=$(awk -v o="$ox" -v z="$(drawn zoom)" 'BEGIN { printf "%d", o + 1134 * z / 20 + 0.5 }')
xdotool mousemove "$tx" "$oy" sleep 0.3 keydown shift click 1 keyup shift
wait_for '^tab added L 56\.[0-9]+' || fail "a Shift+click on the empty ruler made no tab 2.00 cm in"
wait_for '^ruler tab L ' || fail "the ruler does not show the new tab"
xdotool mousemove "$tx" "$oy" sleep 0.3 click 3
wait_for '^ruler menu tab=0' || fail "no menu for the tab"
sleep 0.5
xdotool key Down Down Down Return
wait_for '^tab modified R 56\.[0-9]+' || fail "the menu's Right did not make the tab a right tab"
xdotool mousemove "$tx" "$oy" sleep 0.3 click 3
wait_for '^ruler menu tab=0' 2 || fail "no menu for the tab the second time"
sleep 0.5
xdotool key Down Return
wait_for '^tab modified L 56\.[0-9]+' || fail "the menu's Left did not make the tab a left tab again"
xdotool key Home Tab sleep 0.2 type HT
sleep 0.5
tabs=$(grep -c '^tab added' "$TARVO_EVENT_LOG")
read -r vx vy < <(grep -E '^draw page=1 ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* view=([0-9]+),([0-9]+),.*/\1 \2/')
gx=$(awk -v o="$ox" -v z="$(drawn zoom)" 'BEGIN { printf "%d", o + 300 * z + 0.5 }')
xdotool mousemove "$gx" "$oy" sleep 0.3 mousedown 1 sleep 0.2 mousemove "$gx" $((vy + 40)) sleep 0.2 \
  mousemove "$gx" "$(sy 300)" sleep 0.3 mouseup 1
wait_for '^guide h page=1 at=54[0-3]\.' || fail "no horizontal guide 300 pt down the page"
[ "$(grep -c '^tab added' "$TARVO_EVENT_LOG")" -eq "$tabs" ] || fail "the guide's drag added a tab"
xdotool mousemove $((vx - 10)) "$(sy 400)" sleep 0.3 mousedown 1 sleep 0.2 mousemove $((vx + 40)) "$(sy 400)" sleep 0.2 \
  mousemove "$(sx 200)" "$(sy 400)" sleep 0.3 mouseup 1
wait_for '^guide v page=1 at=(199|20[01])\.' || fail "no vertical guide 200 pt into the page"
# Ctrl+G over two lines of the text: from the second line's first word (Home, Right) a line
# down and four characters on (Shift). $1: the texts opened so far, this one included.
highlight_two_lines() {
  xdotool mousemove "$(sx 95)" "$(sy 106)" sleep 0.6 click 1
  wait_for '^text-open page=1 ' "$1" || fail "a click on the second line opened no text"
  xdotool key --delay 150 Home Right shift+Down shift+Right shift+Right shift+Right shift+Right
  sleep 0.3
  xdotool key ctrl+g
}
highlight_two_lines 3
wait_for '^highlight-added page=1 lines=2' || fail "Ctrl+G over two lines made no two-line highlight"
xdotool key ctrl+s
wait_for "^saved $work/ruler.pdf" || fail "save did not finish"
# One /Highlight with one quad (8 numbers) per line; the page drawn by poppler shows its
# yellow over each quad.
quads=$(python3 "$here/highlight_check.py" quads "$work/ruler.pdf")
[ "$(echo "$quads" | grep -c .)" -eq 1 ] && [ "$(echo "$quads" | awk '{ print NF }')" -eq 16 ] ||
  fail "the saved highlights are not one of two quads: $quads"
pdftoppm -f 1 -l 1 -r 72 "$work/ruler.pdf" > "$work/page1.ppm"
python3 "$here/highlight_check.py" colour "$work/ruler.pdf" "$work/page1.ppm" ||
  fail "the rendered page shows no highlight colour over a quad"
qpdf --json=2 --json-key=qpdf "$work/ruler.pdf" | grep -q '"/KestuGuides"' || fail "the saved page holds no guides"
start=$(pdftotext -f 1 -l 1 -bbox "$work/ruler.pdf" - | sed -n -E 's/.*xMin="([0-9.]+)".*>HTwill<.*/\1/p' | head -1)
awk -v e="$start" -v l="$left" 'BEGIN { exit !(e != "" && e - l >= 55.7 && e - l <= 57.7) }' ||
  fail "the text after the tab starts at '$start', not 56.7 pt right of $left"
# Ctrl+G over the highlighted lines of the reloaded file takes the highlight away.
wait_for '^loaded ' 2 || fail "the save did not reload the document"
highlight_two_lines 4
wait_for '^highlight-removed n=1' || fail "Ctrl+G on the highlighted lines did not remove the highlight"
xdotool key ctrl+s
wait_for "^saved $work/ruler.pdf" 2 || fail "the second save did not finish"
[ -z "$(python3 "$here/highlight_check.py" quads "$work/ruler.pdf")" ] || fail "a highlight is left after its removal"

kill "$pid"; wait "$pid" 2>/dev/null; pid=

# Bookmarks of the outline sample (nine items, flat; its page mode shows them), in the editing
# work mode: on page 4 the
# tree's Insert Bookmark makes "New Bookmark", F2 renames it "Chapter X", a drag puts it onto the
# first Foo's label (it becomes its child), Delete on the last Baz, Yes, takes that out; the
# saved outline keeps the other eight with Chapter X under the first Foo, to page 4.
: > "$TARVO_EVENT_LOG"
cp "$corpus/samples/006-pdflatex-outline_pdflatex-outline.pdf" "$work/outline.pdf"
"$tarvo" "$work/outline.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'outline.pdf - Tarvo'
xdotool key End
wait_for '^status-page Page 4 ' || fail "End did not go to page 4"
# The file's page mode shows the outline: the pane is shown as it opens (else F9 shows it).
grep -q '^pane bookmarks shown' "$TARVO_EVENT_LOG" || xdotool key F9
wait_for '^pane bookmarks items=9' || fail "the bookmarks pane does not show the nine bookmarks"
item() { grep -E "^bookmark item $1 at=" "$TARVO_EVENT_LOG" | tail -"${2:-1}" | head -1 | sed -E 's/.* at=([0-9]+),([0-9]+)/\1 \2/'; }
if wait_for '^bookmark item Baz at='; then
  # shellcheck disable=SC2046
  xdotool mousemove $(item Baz) click 3
  wait_for '^bookmark menu' || fail "a right click on a bookmark showed no menu"
  sleep 0.5
  xdotool key Down Return
  wait_for '^bookmark new New Bookmark page=4' || fail "Insert Bookmark made no bookmark for page 4"
  sleep 0.3
  xdotool key F2
  sleep 0.5
  xdotool key ctrl+a
  xdotool type --delay 30 'Chapter X'
  xdotool key Return
  wait_for '^bookmark renamed Chapter X' || fail "F2 did not rename the bookmark"
  wait_for '^bookmark item Chapter X at=' || fail "the renamed bookmark is not shown"
  read -r cx cy <<< "$(grep -E '^bookmark item Chapter X at=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=([0-9]+),([0-9]+)/\1 \2/')"
  read -r fx fy <<< "$(grep -E '^bookmark item Foo at=' "$TARVO_EVENT_LOG" | tail -3 | head -1 | sed -E 's/.* at=([0-9]+),([0-9]+)/\1 \2/')"
  xdotool mousemove "$cx" "$cy" mousedown 1 sleep 0.2 mousemove "$cx" $((cy - 10)) sleep 0.2 \
    mousemove "$fx" $((fy + 5)) sleep 0.2 mousemove "$fx" "$fy" sleep 0.3 mouseup 1
  wait_for '^bookmark moved Chapter X into Foo' || fail "the drag did not put Chapter X under Foo"
  sleep 0.5
  # The last Baz: its place once the tree was laid out again.
  read -r bx by <<< "$(grep -E '^bookmark item Baz at=' "$TARVO_EVENT_LOG" | tail -3 | tail -1 | sed -E 's/.* at=([0-9]+),([0-9]+)/\1 \2/')"
  xdotool mousemove "$bx" "$by" click 1
  sleep 0.3
  xdotool key Delete
  sleep 0.8
  xdotool key Return
  wait_for '^bookmark deleted Baz' || fail "Delete, Yes did not delete the last Baz"
  focus 'outline.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for '^saved ' || fail "the bookmarks were not saved"
  # Titles by depth (one tab a level), in order; the first column (open or closed) left out.
  got=$(mutool show "$work/outline.pdf" outline 2>/dev/null | sed -E 's/^[|+-]//; s/"\t#.*/"/')
  want=$(printf '\t"Foo"\n\t\t"Chapter X"\n\t"Bar"\n\t"Baz"\n\t"Foo"\n\t"Bar"\n\t"Baz"\n\t"Foo"\n\t"Bar"')
  [ "$got" = "$want" ] || fail "saved outline: $(echo "$got" | tr '\n\t' '; ')"
  mutool show "$work/outline.pdf" outline 2>/dev/null | grep -q '"Chapter X".*#page=4&' ||
    fail "Chapter X does not go to page 4"
fi
kill "$pid"; wait "$pid" 2>/dev/null; pid=
[ "$failures" -eq 0 ] && echo "gui panes: all passed"
exit "$failures"
