#!/usr/bin/env bash
# The window's look under a virtual X server (run by xvfb-run): every toolbar button has a
# picture (the toolbars are asked), the menus show the commands' keys, the canvas around page
# 1 is a light grey, not the page's colour, and a border and a soft shadow frame the page
# (screenshot), the status
# bar's message pane holds no "Rendering..." once the page is drawn, one current tool is
# checked in the menus and on the toolbars before and after the hand tool is clicked, no window
# of a hidden pane shows over the toolbars, and the Open dialog starts in the document's folder. Every wait polls the program's event log.
# Usage: gui_window.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# pixel X Y: the screenshot's colour at a screen point, as "r,g,b".
pixel() { convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }

mkdir -p "$work/docs"
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/docs/look.pdf"
"$tarvo" "$work/docs/look.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
wait_for '^toolbar-icons ' || fail "the toolbars did not report their pictures"
icons=$(grep -E '^toolbar-icons ' "$TARVO_EVENT_LOG" | tail -1)
echo "$icons"
echo "$icons" | grep -q -E ' blank=0$' || fail "a toolbar button has no picture: $icons"
echo "$icons" | grep -q -E ' unknown=0 ' || fail "a toolbar button has neither a theme icon nor one of ours: $icons"
[ "$(echo "$icons" | sed -E 's/.*buttons=([0-9]+).*/\1/')" -gt 50 ] || fail "too few toolbar buttons: $icons"
keys=$(grep -E '^menu-keys shown=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*shown=([0-9]+)/\1/')
[ "${keys:-0}" -ge 10 ] || fail "the menus show ${keys:-no} keys"

# The status after the first drawing: the message pane ends on "Ready", never "Rendering...".
wait_for '^status-bar message=Ready' || fail "the message pane never shows Ready"
sleep 1
message=$(grep -E '^status-bar message=' "$TARVO_EVENT_LOG" | tail -1)
[ "$message" = "status-bar message=Ready" ] || fail "the message pane shows '${message#*=}' after the page is drawn"

# The canvas around page 1, the page's border and the page itself (top-left corner, blank).
locate
import -window root "$work/shot.png"
x=$(sx 0); y=$(sy 0)
page=$(pixel $((x + 4)) $((y + 4)))
canvas=$(pixel $((x - 12)) $((y + 40)))
border=$(pixel $((x - 1)) $((y + 40)))
shadow=$(pixel $((x + 40)) $(sy 842 | awk '{print $1 + 2}'))
echo "page=$page canvas=$canvas border=$border shadow=$shadow"
[ "$page" != "$canvas" ] || fail "the canvas has the page's colour ($page)"
[ "$border" != "$canvas" ] && [ "$border" != "$page" ] || fail "no border around the page ($border)"
[ "$shadow" != "$canvas" ] || fail "no shadow below the page ($shadow)"
# A light canvas (as desktop document viewers have it) and a soft shadow: the rows below the
# page's bottom edge fade through several shades into the canvas.
echo "$canvas" | awk -F, '{ exit !($1 >= 200 && $2 >= 200 && $3 >= 200 && $1 < 250) }' ||
  fail "the canvas is not a light grey ($canvas)"
bottom=$(sy 842)
rows=$(for d in 1 2 3 4 5 6 7; do pixel $((x + 40)) $((bottom + d)); echo; done)
echo "below the page: $(echo $rows)"
shades=$(echo "$rows" | grep -v -x -e "$canvas" -e "$page" -e "$border" | sort -u | wc -l)
[ "$shades" -ge 3 ] || fail "the shadow below the page is not soft ($shades shades between the page and the canvas)"

# One current tool: the text tool at start (toolbar only: no menu lists it), then the hand tool
# from its toolbar button (also checked in the View menu).
wait_for '^tool-checks mode=10 ' || fail "the text tool is not current at start"
first=$(grep -E '^tool-checks ' "$TARVO_EVENT_LOG" | tail -1)
[ "$first" = "tool-checks mode=10 menu= bar=3166" ] || fail "at start: $first"
wait_for '^bar-controls ' || fail "the bars' places were not logged"
grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1 | grep -q ' hidden-pane-windows=0$' ||
  fail "a window of a hidden pane shows over the toolbars: $(grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1)"
hand=$(grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*hand=([-0-9]+,[-0-9]+).*/\1/')
focus 'look.pdf - Tarvo'
xdotool mousemove "${hand%,*}" "${hand#*,}" click 1
wait_for '^tool-checks mode=0 ' || fail "the hand button did not make the hand tool current"
after=$(grep -E '^tool-checks ' "$TARVO_EVENT_LOG" | tail -1)
[ "$after" = "tool-checks mode=0 menu=3155 bar=3155" ] || fail "after the hand button: $after"

# The Open dialog starts in the document's folder, not the working folder.
focus 'look.pdf - Tarvo'
xdotool key ctrl+o
wait_for '^open-dialog ' || fail "no Open dialog"
folder=$(grep -E '^open-dialog ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/^open-dialog folder=//')
[ "$folder" = "$work/docs" ] || fail "the Open dialog starts in '$folder', not the document's folder"
sleep 1
xdotool key Escape
sleep 0.5
focus 'look.pdf - Tarvo'
xdotool key ctrl+q
wait "$pid"; rc=$?; pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q"

[ "$failures" -eq 0 ] && echo "gui window: all checks passed"
exit "$failures"
