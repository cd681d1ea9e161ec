#!/usr/bin/env bash
# The frame's bars under a virtual X server (run by xvfb-run): the five toolbars shown at
# start, listed in the View menu and kept for the next start; the text format bar's alignment
# palette button; the navigation toolbar's page
# box (a typed page number goes there, and the status bar's page with it; a number beyond the
# last page does nothing) and zoom
# list (typed percentages of actual size); the status bar's security icon for a plain and an
# encrypted document; a configured product title in the window's title. Every wait polls the program's event log with a bound.
# Usage: gui_bars.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
zoom_of() { grep -E "^draw page=$1 " "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* zoom=([0-9.]+).*/\1/'; }

cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/bars.pdf"
"$tarvo" "$work/bars.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
wait_for '^toolbars shown=NavBar,PagesBar,StdBar,TextFormatBar,ToolBar$' || fail "not the five toolbars of the default layout"
wait_for '^security-pane set=1 secured=0' || fail "a plain document shows no open padlock"
wait_for '^bar-controls ' || fail "the navigation toolbar's boxes are not on the screen"
controls=$(grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1)
page_box=$(echo "$controls" | sed -E 's/.*page-box=([0-9]+,[0-9]+).*/\1/')
zoom_list=$(echo "$controls" | sed -E 's/.*zoom-list=([0-9]+,[0-9]+).*/\1/')
focus 'bars.pdf - Tarvo'

# Page box: 3 goes to page 3; 9 (beyond the 4 pages) and text do nothing.
type_into "$page_box" 3
wait_for '^page-box 3$' || fail "the page box did not go to page 3"
wait_for '^draw page=3 ' || fail "page 3 not drawn after the page box"
# The status bar's page follows (the page box still had the focus when the view moved).
wait_for '^status-page Page 3 of 4$' || fail "the status bar does not say page 3: $(grep '^status-page' "$TARVO_EVENT_LOG" | tail -1)"
type_into "$page_box" 9
type_into "$page_box" abc
type_into "$page_box" 4
wait_for '^page-box 4$' || fail "the page box did not go to page 4"
[ "$(grep -c -E '^page-box ' "$TARVO_EVENT_LOG")" -eq 2 ] || fail "a page number out of range or text moved the view"

# Zoom list: 100 is actual size, 200% twice that.
type_into "$zoom_list" 100
wait_for '^zoom-list 1.00$' || fail "the zoom list did not take 100"
sleep 0.5
z100=$(zoom_of 4)
type_into "$zoom_list" "200%"
wait_for '^zoom-list 2.00$' || fail "the zoom list did not take 200%"
for _ in $(seq 1 50); do [ "$(zoom_of 4)" != "$z100" ] && break; sleep 0.1; done
z200=$(zoom_of 4)
awk -v a="$z100" -v b="$z200" 'BEGIN { exit !(b > a * 1.99 && b < a * 2.01) }' || fail "200% drew at $z200, 100% at $z100"
# At 31% scrolled to the top (Ctrl+Home), page 1 fills the top of the window with page 2
# below it: page 1 stays the current page on the status bar once the view is drawn.
type_into "$zoom_list" 31
wait_for '^zoom-list 0.31$' || fail "the zoom list did not take 31"
xdotool key ctrl+Home
wait_for '^status-page Page 1 of 4$' || fail "at 31% the status bar says $(grep '^status-page' "$TARVO_EVENT_LOG" | tail -1)"
n=$(grep -c '^draw page=' "$TARVO_EVENT_LOG")
wait_for '^draw page=' $((n + 1)) 5 >/dev/null
sleep 1
[ "$(grep '^status-page' "$TARVO_EVENT_LOG" | tail -1)" = "status-page Page 1 of 4" ] ||
  fail "at 31% with page 1 at the top the current page is $(grep '^status-page' "$TARVO_EVENT_LOG" | tail -1)"

grep -q -E '^toolbar-list items=13$' "$TARVO_EVENT_LOG" || fail "the View menu does not list the 13 toolbars"

# The text format bar's alignment button opens its palette of six alignments.
align=$(echo "$controls" | sed -E 's/.* align=([0-9]+,[0-9]+).*/\1/')
if [ "$align" != "$controls" ]; then
  xdotool mousemove "${align%,*}" "${align#*,}" click 1
  wait_for '^palette 40397 items=6$' || fail "the alignment button did not open its palette"
  xdotool key Escape
else
  fail "the alignment button is not on the screen: $controls"
fi
focus 'bars.pdf - Tarvo'
xdotool key ctrl+q
wait "$pid"; rc=$?; pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q"

# The shown toolbars are kept for the next start: changed in the profile, they come back so.
profile=$work/config/tarvo/profile.ini
grep -q '^ShownToolbars=NavBar,PagesBar,StdBar,TextFormatBar,ToolBar' "$profile" || fail "the shown toolbars were not kept"
sed -i 's/^ShownToolbars=.*/ShownToolbars=DrawBar,NavBar/' "$profile"

# An encrypted document (no user password) shows the closed padlock; the installation's
# product title names the window after the document.
qpdf --encrypt "" owner 256 -- "$work/bars.pdf" "$work/locked.pdf"
mkdir -p "$work/xdg/tarvo"
printf '[Machine]\nProductTitle=Acme Reader\n' > "$work/xdg/tarvo/machine.ini"
: > "$TARVO_EVENT_LOG"
XDG_CONFIG_DIRS=$work/xdg "$tarvo" "$work/locked.pdf" &
pid=$!
wait_for '^toolbars shown=DrawBar,NavBar$' || fail "the kept toolbars did not come back"
wait_for '^security-pane set=1 secured=1' || fail "an encrypted document shows no closed padlock"
if focus 'locked.pdf - Acme Reader'; then xdotool key ctrl+q; else fail "the product title is not the window's"; kill "$pid"; fi
wait "$pid"; pid=

[ "$failures" -eq 0 ] && echo "gui bars: all checks passed"
exit "$failures"
