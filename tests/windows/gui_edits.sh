#!/usr/bin/env bash
# Editing and saving as a user does, under a virtual X server (run by xvfb-run):
# - typing into a line of sample 002, whose DejaVu Sans subset lacks most capitals and digits:
#   " Hello Tarvo 123" typed after "Lorem" all goes in (a rebuild of the box, undone, keeps it)
#   and poppler reads the saved line with it, also after Merge vertically on that box; then
#   "abc" typed and undone again: Ctrl+Q closes without the save question; the same on page 3
#   of sample 009 as opened, undone once more than typed (the text made editable taken back too);
# - typing into a text box of sample 004: "XYZZY" and ten words before page 1's 10th word (the subset's
#   missing letters bring the missing-characters dialog, cancelled), read back by poppler, the
#   other pages unchanged; the box then overflows, and a copy of the saved file opened in its
#   place shows the overset mark's tip (not the warning) at the first click into the box;
# - the colour picker's "No Colour" on the fill and "Black" on the line: the next rectangle is an outline;
# - Object > Image > Tag > Ordering...: a picture clicked in the naming mode is saved named;
# - a Save As onto a full disk (a small file system of its own, where the system allows one):
#   one message that names the cause, no file left half written, the document kept.
# Every wait polls the program's event log with a bound.
# Usage: gui_edits.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# quit TITLE: Ctrl+Q in the window; the program must end with 0 within 30 s, without asking
# to save (else it is killed).
quit() {
  focus "$1"
  xdotool key ctrl+q
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    grep -q '^alert Do you want to save' "$TARVO_EVENT_LOG" && break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null &&
    { fail "Ctrl+Q did not end the program ($1): $(grep '^alert ' "$TARVO_EVENT_LOG" | tail -1)"; kill -9 "$pid"; }
  wait "$pid"; local rc=$?; pid=
  [ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q ($1)"
}
sample=$corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf
# launch NAME SOURCE: SOURCE copied to NAME.pdf and opened at page width, with a fresh event
# log; returns once page 1 is drawn, the window focused and the page located.
launch() {
  cp "$2" "$work/$1.pdf"
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$work/$1.pdf" /view=Width &
  pid=$!
  wait_for '^draw page=1 ' || fail "page 1 of $1.pdf not drawn"
  sleep 0.2
  focus "$1.pdf - Tarvo"
  locate
}

# Typing: the text tool, a click at the start of the space after "Lorem" (pdftotext's word box,
# points from the top-left; the baseline lies 2 points above the box's bottom).
launch typing "$sample"
click_after_lorem "$work/typing.pdf"
wait_for '^text-open page=1 index=5 text=Lorem ipsum' || fail "the click did not open the line after \"Lorem\""
xdotool type --delay 50 " Hello Tarvo 123"
# The letters the subset lacks are typed as well (the line's text is logged after each key).
wait_for '^text-caret page=1 index=21 text=Lorem Hello Tarvo 123 ipsum' || fail "not every letter was typed"
grep -q '^text-refused ' "$TARVO_EVENT_LOG" && fail "letters refused: $(grep '^text-refused ' "$TARVO_EVENT_LOG" | head -3)"
# Merge vertically (Ctrl+Shift+J) on the open box: its chain is the one box, so it stays whole.
xdotool key ctrl+shift+j
wait_for '^join-galleys mode=10 rc=0' || fail "Ctrl+Shift+J did not merge the open box's chain"
# The box rebuilt from its text (Ctrl+Shift+B) and the rebuild undone: the saved line below
# reads as typed.
xdotool key ctrl+shift+b
wait_for '^rebuild page=1' || fail "Ctrl+Shift+B did not rebuild the text box"
xdotool key ctrl+z
wait_for '^undo page=1' || fail "the rebuild was not undone"
xdotool key ctrl+s
wait_for "^saved $work/typing.pdf" || fail "save did not finish"
qpdf --check "$work/typing.pdf" > /dev/null || fail "the typed-in file is not clean"
line=$(timeout 60 pdftotext -raw -f 1 -l 1 "$work/typing.pdf" - | head -1)
[[ "$line" == "Lorem Hello Tarvo 123 ipsum dolor sit amet,"* ]] || fail "the saved line reads '$line'"
# Three letters typed into the saved document and undone: as saved, so nothing to ask.
settle_draw  # the document is read again after the save
click_after_lorem "$work/typing.pdf"
wait_for '^text-open page=1 index=5 text=Lorem Hello' || fail "the click did not open the saved line after \"Lorem\""
undone=$(grep -c '^undo page=1' "$TARVO_EVENT_LOG")
xdotool type --delay 50 "abc"
wait_for '^text-caret page=1 index=8 text=Loremabc Hello' || fail "abc was not typed after the save"
for i in 1 2 3; do
  xdotool key ctrl+z
  wait_for '^undo page=1' $((undone + i)) || fail "undo $i of the typing was not done"
done
quit 'typing.pdf - Tarvo'

# Page 3 of the GeoTopo book (pdflatex) as first opened: "abc" typed after "vorausgesetzt" and
# Ctrl+Z once more than typed: the step that made its text editable goes too, and the document
# is as opened, so nothing to ask (it asked to save before).
qpdf --empty --pages "$corpus/samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf" 3 -- "$work/geotopo3.pdf"
launch undoing "$work/geotopo3.pdf"
read -r wx wy <<< "$(pdftotext -bbox -f 1 -l 1 "$work/undoing.pdf" - |
  sed -n -E 's/.*xMax="([0-9.]+)" yMax="([0-9.]+)">vorausgesetzt<.*/\1 \2/p' | head -1)"
xdotool key t; wait_for '^mode 10$' || fail "text tool not selected (undoing)"
xdotool mousemove "$(sx "$(awk -v x="$wx" 'BEGIN { print x + 0.6 }')")" "$(sy "$(awk -v y="$wy" 'BEGIN { print y - 4 }')")" \
  sleep 0.6 click 1
wait_for '^text-open page=1 index=29 text=Obwohl' || fail "the click did not open the line after \"vorausgesetzt\""
xdotool type --delay 50 "abc"
wait_for '^text-caret page=1 index=32 text=Obwohl es nicht vorausgesetztabc' || fail "abc was not typed (undoing)"
for i in 1 2 3 4; do
  xdotool key ctrl+z
  wait_for '^undo page=1' "$i" || fail "undo $i (undoing) was not done"
done
quit 'undoing.pdf - Tarvo'

# A text box of sample 004 (pdflatex): the text tool, a click at the start of page 1's 10th
# word, "XYZZY" and ten short words typed (more than the paragraph's lines take), Ctrl+S. The
# saved file is clean, page 1 reads them before the 10th word, and the other pages read as before.
sample4=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
launch box "$sample4"
read -r bx by word <<< "$(pdftotext -bbox -f 1 -l 1 "$sample4" - |
  sed -n -E 's/.*xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]+)<.*/\1 \2 \3/p' | sed -n 10p)"
xdotool key t; wait_for '^mode 10$' || fail "text tool not selected (004)"
xdotool mousemove "$(sx "$(awk -v x="$bx" 'BEGIN { print x + 0.3 }')")" "$(sy "$(awk -v y="$by" 'BEGIN { print y - 3 }')")" \
  sleep 0.6 click 1
wait_for "^text-open page=1 index=[0-9]+ text=.*$word" || fail "the click did not open the line of '$word'"
# Enough words that the paragraph cannot take them on its lines: the box overflows.
typed="XYZZY and the not for but can was its one all new"
xdotool type --delay 50 "$typed "
wait_for "^text-caret page=1 .*new $word" || fail "'$typed' was not typed before '$word'"
# The CMR10 subset has no X, Y or Z: half a second after the typing the missing-characters
# dialog offers another font; Escape keeps the text as typed. (Saving before the dialog came
# would leave it to catch the next keys.)
wait_for '^missing-chars font=CMR10' || fail "the missing-characters dialog did not come for XYZZY"
focus 'Missing Characters' || fail "the missing-characters dialog is not shown"
xdotool key Escape
wait_for '^missing-chars answer=2$' || fail "Escape did not cancel the missing-characters dialog"
focus 'box.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/box.pdf" || fail "save did not finish (004)"
qpdf --check "$work/box.pdf" > /dev/null || fail "the typed-in 004 is not clean"
timeout 60 pdftotext -f 1 -l 1 "$work/box.pdf" - | tr -s ' \n' ' ' | grep -q "$typed $word" ||
  fail "pdftotext does not read '$typed $word' on page 1"
for p in 2 3 4; do
  [ "$(pdftotext -f $p -l $p "$work/box.pdf" -)" = "$(pdftotext -f $p -l $p "$sample4" -)" ] ||
    fail "page $p changed"
done
# The typed words pushed the box's last line out (warned of: the profile answers the warning).
# A copy of the saved file opened in its place keeps the box overflowing: a click into it shows
# the overset mark's tip (its pale yellow beside the mark) and not the warning.
grep -q '^overset-notice ' "$TARVO_EVENT_LOG" && fail "the box was noticed as overflowing before the typing"
cp "$work/box.pdf" "$work/boxed.pdf"
xdotool key ctrl+o
wait_for '^open-dialog ' || fail "Ctrl+O showed no chooser (004)"
choose_path "$work/boxed.pdf"
wait_for '^loaded .*boxed.pdf' && focus 'boxed.pdf - Tarvo' && settle_draw
xdotool key t; wait_for '^command id=3166 ' 2 || fail "text tool not selected (boxed)"
xdotool mousemove "$(sx "$(awk -v x="$bx" 'BEGIN { print x + 0.3 }')")" "$(sy "$(awk -v y="$by" 'BEGIN { print y - 3 }')")" \
  sleep 0.6 click 1
if wait_for '^overset-notice tooltip=1 ' 1 10; then
  for _ in 1 2 3 4 5 6; do
    sleep 0.5
    import -window root "$work/tip.png"
    tip=$(convert "$work/tip.png" -fill black +opaque '#FFFFC8' -fill white -opaque '#FFFFC8' \
      -format '%[fx:int(mean*w*h)]' info:)
    [ "${tip:-0}" -gt 1500 ] && break
  done
  [ "${tip:-0}" -gt 1500 ] || fail "the overset tip is not shown (${tip:-no} pale yellow pixels)"
else
  fail "the box read back overflowing was not noticed"
fi
grep -q '^dialog-shown OversetWarning' "$TARVO_EVENT_LOG" && fail "the overset warning was shown"
quit 'boxed.pdf - Tarvo'

# Colours: the picker's "No Colour" on the fill (edited first) and "Black" on the line (its square
# brought to the front) take the fill away from the drawing state; the next rectangle is saved as
# an outline (stroked, not filled).
show_draw_bar
launch colours "$sample"
xdotool key alt+o c
if wait_for '^colour-picker shown selection=0'; then
  wait_for '^colour-picker boxes ' || fail "the picker's boxes were not placed"
  boxes=$(grep -E '^colour-picker boxes ' "$TARVO_EVENT_LOG" | tail -1)
  at() { echo "$boxes" | sed -E "s/.* $1=([-0-9]+),([-0-9]+).*/\1 \2/"; }
  xdotool mousemove $(at no-colour) click 1 sleep 0.3 mousemove $(at back) click 1 sleep 0.3 \
    mousemove $(at black) click 1 sleep 0.3 mousemove $(at ok) click 1
  wait_for '^drawing-state fill=-1 line=0 ' || fail "No fill was not taken: $(grep '^drawing-state' "$TARVO_EVENT_LOG")"
else
  fail "Object > Colour... showed no picker"
fi
focus 'colours.pdf - Tarvo'
draw_tool rect; wait_for '^mode 17$' || fail "rectangle tool not selected"
xdotool mousemove "$(sx 20)" "$(sy 300)" sleep 0.6 mousedown 1 sleep 0.2 mousemove "$(sx 40)" "$(sy 350)" \
  sleep 0.2 mousemove "$(sx 50)" "$(sy 400)" sleep 0.2 mouseup 1
wait_for '^shape rectangle page=1 ' || fail "no rectangle drawn"
xdotool key ctrl+s
wait_for "^saved $work/colours.pdf" || fail "save did not finish"
qpdf --qdf --object-streams=disable "$work/colours.pdf" "$work/colours.qdf" 2>/dev/null
# The last painting operator of the content (the new rectangle's path): a stroke only.
paint=$(grep -a -x -E 'S|s|f|F|f\*|B|B\*|b|b\*' "$work/colours.qdf" | tail -1)
[ "$paint" = "S" ] || fail "the new rectangle is painted with '$paint', not stroked only"
quit 'colours.pdf - Tarvo'

# Image names: with the object tool, Object > Image > Tag > Ordering... opens the name-images
# dialog; OK starts the naming mode, in which a click on sample 003's picture names it
# "Image-0" (saved as its KestuName); the command again ends the mode.
sample3=$corpus/samples/003-pdflatex-image_pdflatex-image.pdf
launch names "$sample3"
read -r il it iw ih <<< "$(pdftohtml -xml -stdout -zoom 1 -f 1 -l 1 "$sample3" "$work/names-xml" 2>/dev/null |
  sed -n -E 's/.*<image top="([0-9.]+)" left="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)".*/\2 \1 \3 \4/p' | head -1)"
xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
# (I&mage, the first item, is reached with Home: "Clipping &Mask" shares its key.)
# Paced: the toolkit's accessibility code aborts the program when a menu item and two of its
# submenu's items take the focus before it has noted the first (a busy program, fast keys).
order_images() { xdotool key alt+o sleep 0.5 key Home sleep 0.5 key Right sleep 0.5 key t sleep 0.5 key o; }
order_images
if wait_for '^name-images-dialog shown'; then
  focus 'Name Images'
  xdotool key Return
  wait_for '^image-order on prefix=Image mode=1' || fail "OK did not start the naming mode"
  focus 'names.pdf - Tarvo'
  xdotool mousemove "$(sx "$(awk -v a="$il" -v w="$iw" 'BEGIN { print a + w / 2 }')")" \
    "$(sy "$(awk -v a="$it" -v h="$ih" 'BEGIN { print a + h / 2 }')")" sleep 0.6 click 1
  order_images
  wait_for '^image-order off' || fail "the command did not end the naming mode"
  xdotool key ctrl+s
  wait_for "^saved $work/names.pdf" || fail "save did not finish"
  qpdf --qdf --object-streams=disable "$work/names.pdf" "$work/names.qdf" 2>/dev/null
  grep -a -q '/KestuName /Image-0' "$work/names.qdf" || fail "the clicked picture was not named Image-0"
else
  fail "Object > Image > Tag > Ordering... showed no dialog"
fi
quit 'names.pdf - Tarvo'

# A full disk: the program runs in a mount namespace of its own with a 16 KiB file system
# holding the 12.6 KB sample; a Save As there runs out of room. The test reads that file system
# through the program's /proc root.
full=$work/full
mkdir -p "$full"
if unshare -r -m true 2>/dev/null; then
  : > "$TARVO_EVENT_LOG"
  unshare -r -m sh -c 'mount -t tmpfs -o size=16k none "$1" && cp "$2" "$1/doc.pdf" && exec "$3" "$1/doc.pdf"' \
    sh "$full" "$sample" "$tarvo" &
  pid=$!
  wait_for '^draw page=1 ' || fail "page 1 not drawn on the small file system"
  sleep 0.2
  focus 'doc.pdf - Tarvo'
  xdotool key ctrl+shift+s
  if wait_for '^save-dialog '; then
    focus 'Save the active document'
    xdotool key ctrl+a
    xdotool type --delay 5 "$full/copy.pdf"
    xdotool key Return
    wait_for '^alert ' || fail "a failed save said nothing"
    sleep 1  # a second message would follow at once
    alerts=$(grep -c '^alert ' "$TARVO_EVENT_LOG")
    [ "$alerts" -eq 1 ] || fail "$alerts messages for one failed save: $(grep '^alert ' "$TARVO_EVENT_LOG")"
    grep '^alert ' "$TARVO_EVENT_LOG" | head -1 | grep -q 'No space left on device' ||
      fail "the message does not name the cause: $(grep '^alert ' "$TARVO_EVENT_LOG" | head -1)"
    left=$(ls -A "/proc/$pid/root$full")
    [ "$left" = "doc.pdf" ] || fail "files left on the full disk: $left"
    cmp -s "/proc/$pid/root$full/doc.pdf" "$sample" || fail "the document changed"
    xdotool key Return  # the message
    wait_for '^alert-answer ' || fail "the message did not close"
  else
    fail "no save dialog"
  fi
  quit 'doc.pdf - Tarvo'
else
  echo "full disk: skipped (no user mount namespaces here)"
fi

[ "$failures" -eq 0 ] && echo "gui edits: all checks passed"
exit "$failures"
