#!/usr/bin/env bash
# The text clipboard of the program, under a virtual X server (run by xvfb-run) with xclip:
# - a click opens the text box and the format bar shows the font at the caret;
# - a double click on page 1's 10th word of sample 004 selects it; Ctrl+C puts the word on the
#   clipboard as UTF8_STRING and its HTML as text/html that xmllint reads;
# - the open box's right edge handle dragged 60 pixels left moves the box's right edge as much;
# - rich text another program offers (text/rtf, an 18-point red word) pastes with its styles
#   ("paste kind=rtf"), and the saved page reads the word where the caret was.
# Every wait polls the program's event log with a bound.
# Usage: gui_surface.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v xclip > /dev/null || { echo "xclip missing: skipped"; exit 0; }
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
cp "$sample" "$work/clip.pdf"
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/clip.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus "clip.pdf - Tarvo"
locate
read -r bx by ex word <<< "$(pdftotext -bbox -f 1 -l 1 "$sample" - |
  sed -n -E 's/.*xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]+)<.*/\1 \3 \2 \4/p' | sed -n 10p)"
xdotool key t; wait_for '^mode 10$' || fail "text tool not selected"
mx=$(sx "$(awk -v a="$bx" -v b="$ex" 'BEGIN { print (a + b) / 2 }')")
my=$(sy "$(awk -v y="$by" 'BEGIN { print y - 3 }')")
xdotool mousemove "$mx" "$my" sleep 0.6 click 1
wait_for "^text-open page=1 " || fail "the click did not open the text box"
# The format bar shows the font of the char at the caret (refreshed before the open is logged).
shown=$(grep '^format-bar font=' "$TARVO_EVENT_LOG" | tail -1 | sed 's/^format-bar font=//')
case "$shown" in "" | "Font browser" | "No Common Font") fail "the format bar shows '$shown', not the text's font" ;; esac
# The font name sits in a box of fixed width (180 pixels), whole when it fits, else cut with "...".
label=$(grep '^toolbar-label id=1560 ' "$TARVO_EVENT_LOG" | tail -1)
echo "$label"
echo "$label" | grep -q ' width=180 ' || fail "the font name box is not 180 pixels wide: $label"
[ "${label#* shown=}" = "$shown" ] || case "${label#* shown=}" in *...) ;; *) fail "the font box shows '${label#* shown=}' for '$shown'" ;; esac
# An open text box brings the rulers, and the view beside and under them is drawn again at
# another place and zoom: the word is found anew there before the double click.
wait_for '^vruler pages=[1-9]' || fail "the rulers did not come with the text box"
settle_draw
mx=$(sx "$(awk -v a="$bx" -v b="$ex" 'BEGIN { print (a + b) / 2 }')")
my=$(sy "$(awk -v y="$by" 'BEGIN { print y - 3 }')")
xdotool mousemove "$mx" "$my" sleep 0.6 click --repeat 2 --delay 80 1
wait_for "^text-select page=1 " || fail "the double click selected nothing"
xdotool key ctrl+c
wait_for '^copied' || fail "nothing copied"
got=$(timeout 10 xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null)
[ "$got" = "$word" ] || fail "the clipboard holds '$got', not '$word'"
timeout 10 xclip -o -selection clipboard -t text/html > "$work/copy.html" 2>/dev/null
xmllint --html --noout "$work/copy.html" 2>/dev/null || fail "the copied HTML does not parse"
grep -q "$word" "$work/copy.html" || fail "the copied HTML lacks '$word'"
# The open box's frame (logged by the double click): its right edge handle dragged 60 pixels
# left narrows the box by as much (the press and the release log the frame again).
read -r _ fb fr ft <<< "$(grep '^text-frame page=1 ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*box=//; s/,/ /g')"
if [ -z "${fr:-}" ]; then
  fail "no frame logged for the open box"
else
  height=$(pdfinfo "$sample" | sed -n -E 's/^Page size: +[0-9.]+ x ([0-9.]+).*/\1/p')
  settle_draw
  hx=$(sx "$fr")
  hy=$(sy "$(awk -v h="$height" -v b="$fb" -v t="$ft" 'BEGIN { print h - (b + t) / 2 }')")
  frames=$(grep -c '^text-frame ' "$TARVO_EVENT_LOG")
  xdotool mousemove "$hx" "$hy" sleep 0.6 mousedown 1 sleep 0.2 mousemove $((hx - 30)) "$hy" sleep 0.2 \
    mousemove $((hx - 60)) "$hy" sleep 0.2 mouseup 1
  for _ in $(seq 1 100); do
    [ "$(grep -c '^text-frame ' "$TARVO_EVENT_LOG")" -gt $((frames + 1)) ] && break
    sleep 0.1
  done
  nr=$(grep '^text-frame page=1 ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*box=//' | cut -d, -f3)
  awk -v a="$fr" -v b="$nr" -v z="$z" 'BEGIN { d = a - b - 60 / z; exit !(d < 3 && d > -3) }' ||
    fail "the handle drag left the box's right edge at $nr (was $fr, zoom $z)"
fi
# Another program's rich text: pasted at the caret.
printf '%s' '{\rtf1{\colortbl ;\red255\green0\blue0;}\fs36\cf1 QWERTY}' > "$work/red.rtf"
timeout 10 xclip -i -selection clipboard -t text/rtf "$work/red.rtf" &
clipper=$!
sleep 0.5
xdotool key ctrl+v
wait_for '^paste kind=rtf' || fail "the rich text was not pasted as rich text"
kill "$clipper" 2>/dev/null
xdotool key ctrl+s
wait_for "^saved $work/clip.pdf" || fail "save did not finish"
qpdf --check "$work/clip.pdf" > /dev/null || fail "the pasted-in file is not clean"
timeout 60 pdftotext -f 1 -l 1 "$work/clip.pdf" - | grep -q QWERTY || fail "the pasted word is not on page 1"
xdotool key ctrl+q
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
exit "$failures"
