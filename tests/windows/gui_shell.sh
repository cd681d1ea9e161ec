#!/usr/bin/env bash
# Start-up questions and right-click menus of the window program under a virtual X server (run
# by xvfb-run): with two interface catalogues installed and none chosen the program asks once,
# keeps the choice in the profile and shows that language; Escape ends the start; a stored
# choice asks nothing. An update address that is not https is refused before anything is sent.
# A right click opens the menu of the mouse mode, whose items work as the menu bar's.
# Every wait polls the program's event log with a bound; nothing depends on timing.
# Usage: gui_shell.sh TARVO CORPUS RESOURCES
set -u
tarvo=$1
corpus=$2
resources=$(cd "$3" && pwd)
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
server=
# The shared clean-up, and the local server of the update check stopped too.
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
export XDG_CONFIG_DIRS=$work/xdg
for v in http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy; do unset $v; done
# A fresh profile with a user name (the first-run notice finds no address either way).
fresh_profile() {
  rm -rf "$work/config" "$work/data" "$TARVO_EVENT_LOG"
  mkdir -p "$work/config/tarvo"
  printf '[GeneralInfo]\nUserName=Tester\n' > "$work/config/tarvo/profile.ini"
}
stop_program() {
  [ -n "$pid" ] || return
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
}

# An installation with two catalogues besides the built-in English: German and French.
home=$work/home
mkdir -p "$home/lang"
for f in "$resources"/*; do [ "$(basename "$f")" = lang ] || ln -s "$f" "$home/"; done
printf '2357\tDeutsch: Start fehlgeschlagen\n' > "$home/lang/deu.txt"
printf '57345\tPr\303\252t\n' > "$home/lang/FRA.txt"
export TARVO_HOME=$home

# First start: asked; the third entry (French) chosen with the arrow keys.
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/doc.pdf"
fresh_profile
"$tarvo" "$work/doc.pdf" &
pid=$!
wait_for '^language-dialog shown count=3' || fail "no language question with two catalogues"
focus 'Select User Interface Language'
xdotool key Down Down Return
wait_for '^language-dialog chosen=FRA' || fail "French not chosen"
wait_for '^ready' || fail "start-up did not go on after the choice"
grep -q '^Name=FRA' "$work/config/tarvo/profile.ini" || fail "choice not kept: $(cat "$work/config/tarvo/profile.ini")"
grep -q '^Changed=1' "$work/config/tarvo/profile.ini" || fail "language change not marked"
wait_for '^status Prêt' || fail "the French catalogue's texts are not shown"
stop_program

# The next start asks nothing.
rm -f "$TARVO_EVENT_LOG"
"$tarvo" &
pid=$!
wait_for '^ready' || fail "second start did not come up"
grep -q '^language-dialog' "$TARVO_EVENT_LOG" && fail "asked again with a stored choice"
stop_program

# Escape ends the start without a window.
fresh_profile
"$tarvo" &
pid=$!
wait_for '^language-dialog shown' || fail "no language question"
focus 'Select User Interface Language'
xdotool key Escape
wait "$pid"
rc=$?
pid=
[ "$rc" = 1 ] || fail "cancelled language question: exit $rc, not 1"
grep -q '^ready' "$TARVO_EVENT_LOG" && fail "start went on after the question was cancelled"
rm -rf "$home/lang"/*.txt

# An update address over plain http is refused: the local server hears nothing.
fresh_profile
heard_server "$work/heard.log"
mkdir -p "$work/xdg/tarvo"
printf '[Machine]\nUpdateAddress=http://127.0.0.1:%s/upgrade_available/\nInstallNoticeAddress=http://127.0.0.1:%s\n' \
  "$port" "$port" > "$work/xdg/tarvo/machine.ini"
"$tarvo" &
pid=$!
wait_for '^ready' || fail "no start with an update address"
grep -q 'update address refused' "$work"/data/tarvo/tarvo_*.txt || fail "plain http update address not refused"
stop_program
kill "$server"; wait "$server" 2>/dev/null; server=
[ -s "$work/heard.log" ] && fail "something was sent to the http address: $(cat "$work/heard.log")"
rm -rf "$work/xdg"

# Right-click menus by mouse mode over page 1; an item of one is carried out as the menu
# bar's (hand menu, View > Thumbnails shows the thumbnails pane).
fresh_profile
"$tarvo" "$work/doc.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus 'doc.pdf - Tarvo'
d=$(grep -E '^draw page=1 ' "$TARVO_EVENT_LOG" | tail -1)
cx=$(echo "$d" | sed -E 's/.* x=([0-9]+) y=([0-9]+) w=([0-9]+) h=([0-9]+).*/\1 + \3 \/ 2/' | bc)
cy=$(echo "$d" | sed -E 's/.* x=([0-9]+) y=([0-9]+) w=([0-9]+) h=([0-9]+).*/\2 + \4 \/ 3/' | bc)
right_click() { xdotool mousemove "$cx" "$cy" sleep 0.3 click 3; }
# The popup is logged just before it opens: a short margin lets it take the keyboard first.
popup_shown() { wait_for "$1" && sleep 0.3; }
xdotool key alt+v h; wait_for '^mode 0$' || fail "hand tool not selected"
right_click
popup_shown '^popup 4681 items=9$' || fail "hand mode: no page and document menu of 9 entries"
xdotool key End Right Return
wait_for '^pane thumbnails shown' || fail "View > Thumbnails of the hand menu did not show the pane"
focus 'doc.pdf - Tarvo'
xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
right_click
popup_shown '^popup 4679 items=' || fail "object mode: no object menu"
xdotool key Escape
xdotool key t; wait_for '^mode 10$' 2 || fail "text tool not selected"
right_click
popup_shown '^popup 4680 items=' || fail "text mode: no text menu"
xdotool key Escape
xdotool key alt+v m; wait_for '^mode 1$' || fail "zoom tool not selected"
right_click
wait_for '^popup none mode=1$' || fail "zoom mode showed a menu"
stop_program

echo "$failures failure(s)"
[ "$failures" = 0 ]
