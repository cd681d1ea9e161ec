#!/usr/bin/env bash
# The frame's command routing and the menu bar's census, in one start under a virtual X server
# (run by xvfb-run), with a sample open in editing mode:
# - commands posted through the test switch each reach the target that carries them out, once:
#   the zoom, navigation, pane and tool commands the frame, the open action the document, the
#   open-recovered command the application, an id nobody has none; with a word's text box open
#   in the text tool, Ctrl+A and Ctrl+C go to the view (the edited text);
# - a user-defined stamp (20000) with none in the stamps folder changes nothing; a built-in
#   one (4605) becomes the stamp tool's stamp and selects the tool;
# - the toolbars' menu buttons: the drawing bar's line-style palettes and the stamp tool's
#   button, lit while its tool is current, whose arrow opens the stamps menu;
# - the census of the menu bar: every item of the File and View menus and Help's About is
#   enabled (each is usable with a document open), no plain item is given a mark, and the
#   counts of items and greyed ones are printed.
# Usage: gui_route.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf
[ -f "$sample" ] || { echo "no sample $sample"; exit 77; }
cp "$sample" "$work/user.pdf"
# The commenting and drawing bars shown too (the toolbars of the last run come back).
sed -i 's/^\[Settings\]$/[Settings]\nShownToolbars=NavBar,PagesBar,StdBar,TextFormatBar,ToolBar,DrawBar,AnnotBar/' \
  "$work/config/tarvo/profile.ini"
printf '[FirstBoot]\nRestToolbars=0\n' >> "$work/config/tarvo/profile.ini"

# id:target pairs, posted in this order (40991 is the hidden census command).
routes="3396:frame 3399:frame 40334:frame 3201:frame 3155:frame 1679:frame 20000:frame 4605:frame 32001:document \
  40438:application 31999:none"
ids=$(for r in $routes; do printf '%s,' "${r%%:*}"; done)
: > "$TARVO_EVENT_LOG"
TARVO_TEST_COMMANDS="${ids}40991" "$tarvo" "$work/user.pdf" &
pid=$!
wait_for '^menu-census items=' 1 60 || fail "no census"
for r in $routes; do
  id=${r%%:*} want=${r#*:}
  # The load posts the open action itself: every run of a command reaches the same target.
  got=$(grep -E "^command id=$id target=" "$TARVO_EVENT_LOG" | sed -E 's/.* target=//' | sort -u | paste -sd ' ')
  [ "$got" = "$want" ] || fail "command $id reached '$got', not $want"
done

# A user-defined stamp without any in the (unset) stamps folder changes nothing; a built-in
# one becomes the stamp tool's, and the tool is selected.
grep -q -E '^stamp user-none id=20000$' "$TARVO_EVENT_LOG" || fail "the user stamp without stamps was not refused"
grep -q -E '^stamp current=5 user=-1$' "$TARVO_EVENT_LOG" || fail "the built-in stamp 4605 was not chosen"
grep -q -E '^mode 36$' "$TARVO_EVENT_LOG" || fail "choosing a stamp did not select the stamp tool"

census=$(grep -E '^census ' "$TARVO_EVENT_LOG")
grep -E '^menu-census ' "$TARVO_EVENT_LOG"
echo "greyed: $(awk '/enabled=0/ { sub(/.*id=/, ""); sub(/ .*/, ""); printf "%s ", $0 }' <<< "$census")"
# The File menu's document commands, the View menu's zoom and pane commands and Help's About
# and help pages: each enabled with the document open (the View menu's display switches,
# export, preferences and customising belong to commands not carried out yet).
for id in 40110 57601 3182 57603 57604 40048 3015 40357 40417 40437 3128 3212 4716 4480 3176 40019 40419 57607 \
  3032 3244 57665 1679 1677 3395 3396 3020 40334 3201 4479 3257 3019 59393 3199 4682 3310 3129 3276 57664; do
  grep -q -E "^census menu=[A-Za-z]+ id=$id enabled=1 " <<< "$census" || fail "menu item $id is not enabled"
done
# Items greyed only while the document lacks what they show: signatures, portfolio, comparison.
for id in 40414 40002 40426 4807 4808; do
  grep -q -E "^census menu=View id=$id enabled=0 " <<< "$census" || fail "View item $id is enabled without its content"
done
# Every item whose update sets a mark is a check item (else the toolkit asserts as its menu opens).
unmarkable=$(grep -E '^census-unmarkable ' "$TARVO_EVENT_LOG" | sed 's/.*id=//' | paste -sd ' ')
[ -z "$unmarkable" ] || fail "menu items marked that cannot show a mark: $unmarkable"

# The menu buttons made with their bars: the drawing bar's palettes only open their menus
# (command -1), in rows, each with its tear-off id; the stamp tool's button keeps its command.
for b in "4424 command=-1 image=4299 rows=2 tear-off=4446 items=11" "4425 command=-1 image=4199 rows=2 tear-off=4447 items=11" \
  "40371 command=-1 image=40365 rows=1 tear-off=40369 items=4" "40377 command=-1 image=40378 rows=1 tear-off=40384 items=6" \
  "3432 command=3432 image=3432 rows=0 tear-off=0 items=24"; do
  grep -q -x "menu-button id=$b" "$TARVO_EVENT_LOG" || fail "no menu button id=$b"
done
grep -q -E '^tool-checks mode=36 menu=[0-9,]* bar=([0-9,]*,)?3432(,|$)' "$TARVO_EVENT_LOG" ||
  fail "the stamp tool's menu button is not lit while the tool is current"

focus "user.pdf - Tarvo"
settle_draw
# The stamp button's arrow opens the stamps menu: the one user entry ("Set source folder...")
# and the 23 built-in stamps, marked without a toolkit assertion.
arrow=$(grep -E '^bar-tools ' "$TARVO_EVENT_LOG" | tail -1 | sed -n -E 's/.* arrow-3432=([-0-9]+),([-0-9]+).*/\1 \2/p')
if [ -n "$arrow" ]; then
  set -- $arrow
  xdotool mousemove "$1" "$2" sleep 0.3 click 1
  wait_for '^palette 3432 items=24$' 1 10 || fail "the stamp button's arrow opened no stamps menu"
  xdotool key Escape
  # The rest of the button is the stamp tool's command, carried out at the release; no menu.
  button=$(grep -E '^bar-tools ' "$TARVO_EVENT_LOG" | tail -1 | sed -n -E 's/.* 3432=([-0-9]+),([-0-9]+).*/\1 \2/p')
  set -- $button
  xdotool mousemove "$1" "$2" sleep 0.5 click 1
  wait_for '^command id=3432 target=frame$' 1 10 || fail "a click on the stamp button did not choose the stamp tool"
  [ "$(grep -c -E '^palette 3432 ' "$TARVO_EVENT_LOG")" -eq 1 ] || fail "a click on the stamp button opened its menu"
else
  fail "the stamp button has no arrow on screen"
fi
grep -q -E "^assert .*can't check" "$TARVO_EVENT_LOG" && fail "a menu item was marked that cannot be"

# The edited text's clipboard commands go to the view.
click_after_lorem "$work/user.pdf"
wait_for '^text-open page=1 ' || fail "the click opened no text box"
xdotool key ctrl+a
wait_for '^command id=3203 target=view$' || fail "Ctrl+A in a text box did not reach the view"
xdotool key ctrl+c
wait_for '^command id=57634 target=view$' || fail "Ctrl+C in a text box did not reach the view"
xdotool key Escape
quit_with_ctrl_q
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "routing and census: all passed"
