#!/usr/bin/env bash
# The Preferences sheet as a user works it, on a copy of the corpus's 4-page pdflatex sample:
# File > Preferences... (Ctrl+K) shows each of its six pages whole (atspi_whole.py: every
# control inside, none overlapping, each text inside its control; no page cut) at the text
# scale given (GDK_DPI_SCALE). Welsh as the spelling language is refused, naming the package
# that holds its dictionary (aspell-cy), the sheet stays open and the maker's site (a local
# server) hears nothing. Then Millimeters, auto-save
# every 5 minutes, a batch of 0 pages, the Dark theme, English (US) spelling, and as the
# document's opening view page 3, Fit Width and the bookmarks panel; OK: the document is
# saved with /OpenAction [page 3 /FitH ...] and /PageMode /UseOutlines (qpdf --json); the
# sheet opened again (no restart) shows the page last left; Ctrl+Q: Tarvo.cfg holds Ruler Units
# Millimeters, Auto Save Interval 5, Num Batch Pages 150 (0 stores the default), Language
# en_US, and profile.ini Theme 28; started again, the sheet shows them (read through the
# accessibility tree). A second sheet run with page 0 typed: message 2534, the
# file unchanged (cmp). The export preferences sheet with an EPUB format stores Retain Layout
# 0, File Per Page 0, Bookmarks 1. A timed notice closes itself, another window of its title
# left open. Then, each whole: the About box names the version; the update notice refuses a
# plain-http update address and a local server on it hears nothing; the snapshot options
# from a stored JPEG format offer no transparency but still Bitmap, and OK stores all five
# values in the profile; grid spacing 0 is refused and 15 mm is 42.52 points; opacity 250
# shows 100, and 50 is taken.
# At another SCALE only the layout of both sheets is judged.
# Usage (under xvfb-run -a dbus-run-session): gui_prefs.sh TARVO CORPUS [SCALE]
set -u
tarvo=$1
corpus=$2
scale=${3:-1}
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# shellcheck source=page_dialogs_lib.sh
source "$here/page_dialogs_lib.sh"
for tool in qpdf python3 xdotool; do command -v $tool > /dev/null || { echo "skipped: no $tool"; exit 77; }; done
/usr/bin/python3 -c 'import pyatspi' 2> /dev/null || { echo "skipped: no pyatspi"; exit 77; }
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "skipped: no session bus"; exit 77; }
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
[ -f "$sample" ] || { echo "skipped: no sample 004"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
cp "$sample" "$work/s.pdf"

# shown: the page the sheet shows last (its latest "prefs page=" line).
shown() { grep -E '^prefs page=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/^prefs page=([0-9]+).*/\1/'; }
# page N: the list of page names takes the focus and shows page N (Home, then Down N times).
page() {
  tab_to 1100
  xdotool key Home; sleep 0.3
  [ "$1" -gt 0 ] && xdotool key --delay 250 $(printf 'Down %.0s' $(seq 1 "$1"))
  for _ in $(seq 1 30); do [ "$(shown)" = "$1" ] && return 0; sleep 0.1; done
  fail "the sheet never showed page $1 (shows $(shown))"
}
# pick N: the focused drop-down list's item N (0-based).
pick() { xdotool key Home; sleep 0.2; [ "$1" -gt 0 ] && xdotool key --delay 150 $(printf 'Down %.0s' $(seq 1 "$1")); sleep 0.3; }
# list_after ID N: the drop-down list N Tab presses after the control ID (the toolkit tells no
# focus of a drop-down list).
list_after() { tab_to "$1"; for _ in $(seq 1 "$2"); do xdotool key Tab; sleep 0.2; done; }
# The focus line of the sheet: tab_to reads "dialog-focus ... id=".
opened() {
  wait_for "^dialog Preferences cut=" "$1" || return 1
  focus Preferences
}
cfg() { grep -E "^$1 *=" "$work/data/tarvo/Tarvo.cfg" | head -1 | sed -E 's/^[^=]*= *//; s/;$//'; }

# The settings chosen, page by page, and OK.
choose_settings() {
  # Spelling: Welsh (the last row) is refused with the package named; English (US) is row 7.
  page 1
  list_after 1100 1
  pick 28
  tab_to 5100
  xdotool key Return
  if wait_for '^alert .*aspell-cy' 1 10; then
    sleep 0.3; xdotool key Return; sleep 0.3
  else
    fail "Welsh was not refused naming aspell-cy"
  fi
  focus Preferences
  grep -q '^prefs ok' "$TARVO_EVENT_LOG" && fail "the sheet closed on a missing dictionary"
  [ -s "$work/heard.log" ] && fail "the refused Welsh dictionary sent a request: $(cat "$work/heard.log")"
  list_after 1100 1
  pick 7
  page 0
  list_after 1100 2
  pick 2
  page 2
  list_after 1100 1
  pick 2
  page 3
  tab_to 1519
  xdotool key space
  tab_to 1523
  xdotool key ctrl+a; xdotool type --delay 30 5
  tab_to 4696
  xdotool key ctrl+a; xdotool type --delay 30 0
  page 4
  list_after 1654 1
  pick 1
  xdotool key Tab; sleep 0.2
  pick 3
  tab_to 4628
  xdotool key ctrl+a; xdotool type --delay 30 3
  xdotool key Return
  wait_for '^prefs ok' || fail "OK did not close the sheet"
  wait_for '^prefs open-view page=2 kind=5 zoom=0 mode=1 changed=1' ||
    fail "the opening view was not stored: $(grep '^prefs open-view' "$TARVO_EVENT_LOG")"
  wait_for '^theme 28' || fail "the Dark theme was not switched to"
}
# The saved document, the sheet again, the settings file after Ctrl+Q.
check_saved() {
# Saved: the catalogue opens at page 3, fit to width, with the bookmarks panel.
focus 's.pdf - Tarvo'
xdotool key ctrl+s
wait_for '^saved ' || fail "the document was not saved"
qpdf --json "$work/s.pdf" 2> /dev/null | python3 -c '
import json, sys
j = json.load(sys.stdin)
objs = j["qpdf"][1]
get = lambda v: objs["obj:" + v]["value"] if isinstance(v, str) and v.endswith(" R") else v
root = get(objs["trailer"]["value"]["/Root"])
pages = [p["object"] for p in j["pages"]]
action = get(root.get("/OpenAction"))
# A destination, or a go-to action holding one.
if isinstance(action, dict):
    action = get(action.get("/D"))
assert action and action[0] == pages[2] and action[1] == "/FitH", action
assert root.get("/PageMode") == "/UseOutlines", root.get("/PageMode")
' || fail "the saved catalogue lacks the opening view"
# Opened again without a restart: the page left last (Loading) shows first.
: > "$TARVO_EVENT_LOG"
xdotool key ctrl+k
if opened 1; then
  grep -q '^prefs page=4$' "$TARVO_EVENT_LOG" || fail "the sheet did not open at the page left last"
  # Page 0 is refused with message 2534; the document stays as saved.
  cp "$work/s.pdf" "$work/saved.pdf"
  tab_to 4628
  xdotool key ctrl+a; xdotool type --delay 30 0
  xdotool key Return
  if wait_for '^alert Please enter a valid page range' 1 10; then
    sleep 0.3; xdotool key Return
  else
    fail "page 0 was not refused"
  fi
  wait_for '^prefs ok' || fail "the sheet did not close after the refused page"
else
  fail "Ctrl+K showed no Preferences the second time"
fi
focus 's.pdf - Tarvo'
grep -q '^prefs open-view' "$TARVO_EVENT_LOG" && fail "page 0 changed the opening view"
xdotool key ctrl+q
for _ in $(seq 1 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.2; done
kill -0 "$pid" 2> /dev/null && { fail "Ctrl+Q did not end the program"; kill "$pid"; }
pid=
cmp -s "$work/s.pdf" "$work/saved.pdf" || fail "the refused page changed the file"
[ "$(cfg 'Ruler Units')" = Millimeters ] || fail "Ruler Units: $(cfg 'Ruler Units')"
[ "$(cfg 'Auto Save Interval')" = 5 ] || fail "Auto Save Interval: $(cfg 'Auto Save Interval')"
[ "$(cfg 'Num Batch Pages')" = 150 ] || fail "Num Batch Pages: $(cfg 'Num Batch Pages')"
[ "$(cfg 'Language')" = en_US ] || fail "Language: $(cfg 'Language')"
grep -q '^Theme=28' "$work/config/tarvo/profile.ini" || fail "profile Theme: $(grep Theme "$work/config/tarvo/profile.ini")"
# Started again, the sheet shows what was chosen, page by page.
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/s.pdf" 2>> "$work/stderr.log" &
pid=$!
# (The saved opening view shows page 3 first.)
wait_for '^draw page=3 ' || fail "page 3 not drawn after the restart"
focus 's.pdf - Tarvo'
xdotool key ctrl+k
if opened 1; then
  for want in '0|combo box|Dark' '1|combo box|English (US)' '2|combo box|Millimeters' \
              '3|check box|Auto-save every:|1' '3|text|5' '3|text|150'; do
    n=${want%%|*}
    page "$n"
    timeout 30 /usr/bin/python3 "$here/atspi_values.py" Preferences > "$work/values$n.txt" < /dev/null
    grep -qxF -- "${want#*|}" "$work/values$n.txt" ||
      fail "after the restart page $n lacks '${want#*|}': $(tr '\n' ';' < "$work/values$n.txt")"
  done
  # The pages made when first chosen (the sheet's size was stored at the first showing).
  if grep -qE '^prefs page=[0-9]+ cut=[1-9]' "$TARVO_EVENT_LOG"; then
    fail "after the restart a page is cut: $(grep -E '^prefs page=[0-9]+ cut=[1-9]' "$TARVO_EVENT_LOG" | head -1)"
  fi
  xdotool key Escape
else
  fail "Ctrl+K showed no Preferences after the restart"
fi
kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null; pid=
}
# The maker's site (language downloads, the web pages) and the update check's address are a
# local server: nothing may reach it, neither on the refused Welsh dictionary nor from the
# plain-http update address. The snapshot options start from a stored JPEG format.
heard_server "$work/heard.log"
mkdir -p "$work/xdg/tarvo" "$work/config/tarvo"
printf '[Machine]\nUpdateAddress=http://127.0.0.1:%s/upgrade\nLanguageServer=http://127.0.0.1:%s\nWebSiteAddress=http://127.0.0.1:%s\n' \
  "$port" "$port" "$port" > "$work/xdg/tarvo/machine.ini"
export XDG_CONFIG_DIRS=$work/xdg
: > "$TARVO_EVENT_LOG"
GDK_DPI_SCALE=$scale "$tarvo" "$work/s.pdf" 2>> "$work/stderr.log" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus 's.pdf - Tarvo'
settle_draw
xdotool key ctrl+k
if opened 1; then
  grep -q '^dialog Preferences cut=0' "$TARVO_EVENT_LOG" || fail "the sheet is cut: $(grep '^dialog Preferences' "$TARVO_EVENT_LOG")"
  # The time from the sheet's making to its showing, as the other dialogs log theirs.
  wait_for '^dialog-shown Preferences ms=[0-9]+ cut=0' 1 5 || fail "no showing time: $(grep '^dialog-shown Preferences' "$TARVO_EVENT_LOG")"
  whole Preferences "page 0"
  for n in 1 2 3 4 5; do
    page $n
    grep -q "^prefs page=$n cut=0" "$TARVO_EVENT_LOG" || fail "page $n is cut: $(grep "^prefs page=$n" "$TARVO_EVENT_LOG" | tail -1)"
    whole Preferences "page $n"
  done
  # At a larger text scale only the layout is judged: the export sheet follows.
  if [ "$scale" = 1 ]; then
    choose_settings
  else
    # Opened again, the sheet makes only its shown page and takes its size from the one
    # stored: each page made when first chosen must fit it as well.
    xdotool key Escape; sleep 0.5
    focus 's.pdf - Tarvo'
    : > "$TARVO_EVENT_LOG"
    xdotool key ctrl+k
    if opened 1; then
      grep -q '^dialog Preferences cut=0' "$TARVO_EVENT_LOG" || fail "the sheet opened again is cut: $(grep '^dialog Preferences' "$TARVO_EVENT_LOG")"
      for n in 0 1 2 3 4 5; do
        page $n
        whole Preferences "page $n, opened again"
      done
      if grep -qE '^prefs page=[0-9]+ cut=[1-9]' "$TARVO_EVENT_LOG"; then
        fail "opened again, a page is cut: $(grep -E '^prefs page=[0-9]+ cut=[1-9]' "$TARVO_EVENT_LOG" | head -1)"
      fi
      xdotool key Escape; sleep 0.5
    else
      fail "Ctrl+K showed no Preferences the second time"
    fi
  fi
else
  fail "Ctrl+K showed no Preferences"
fi
if [ "$scale" = 1 ]; then
  check_saved
else
  kill "$pid" 2> /dev/null; pid=
fi
# The export sheet: EPUB chosen keeps no layout, one file, bookmarks.
: > "$TARVO_EVENT_LOG"
printf '\n[CRenderImageDlg]\ninitFormat=0\n' >> "$work/config/tarvo/profile.ini"
TARVO_TEST_DIALOG=export-prefs,timed-message,about,upgrade-check,render-image,grid-spacing,opacity \
  GDK_DPI_SCALE=$scale "$tarvo" 2>> "$work/stderr.log" &
pid=$!
if wait_for '^dialog Export Format cut=' && focus 'Export Format'; then
  grep -q '^dialog Export Format cut=0' "$TARVO_EVENT_LOG" || fail "the export sheet is cut: $(grep '^dialog Export' "$TARVO_EVENT_LOG")"
  whole 'Export Format' "General"
  list_after 1003 1
  pick 5
  for n in 1 2 3; do
    xdotool key ctrl+Next; wait_for "^export-prefs page=$n" || break
    grep -q "^export-prefs page=$n cut=0" "$TARVO_EVENT_LOG" || fail "export page $n is cut"
    whole 'Export Format' "page $n"
  done
  tab_to 5100
  xdotool key Return
  wait_for '^export-prefs format=5 retain=0 perpage=0 bookmarks=1' ||
    fail "EPUB left: $(grep '^export-prefs format' "$TARVO_EVENT_LOG")"
else
  fail "no export preferences sheet"
fi
# Then a timed notice closes itself, and only itself: another window of its title stays.
wait_for '^timed-message answer=' 1 20 || fail "the timed message did not close itself"
grep -q '^timed-message answer=1 other=1' "$TARVO_EVENT_LOG" || fail "the timed message: $(grep '^timed-message' "$TARVO_EVENT_LOG")"
# dialog_whole TITLE NAME: the dialog logged NAME on screen uncut, has the keyboard and is whole.
dialog_whole() {
  wait_for "^dialog-shown $2 " 1 20 && focus "$1" || { fail "no dialog $1"; return 1; }
  grep -q "^dialog-shown $2 .*cut=0" "$TARVO_EVENT_LOG" || fail "$1 is cut: $(grep "^dialog-shown $2 " "$TARVO_EVENT_LOG")"
  whole "$1"
}
# About: the version named; Escape closes it.
dialog_whole 'About Tarvo' About
grep -q '^about [0-9]*\.[0-9]*\.[0-9]*$' "$TARVO_EVENT_LOG" || fail "the About box names no version"
xdotool key Escape
# The update notice refuses the plain-http address and sends nothing.
if wait_for '^upgrade-check ' 1 20; then
  grep -q '^upgrade-check refused address=not-https' "$TARVO_EVENT_LOG" || fail "the update notice: $(grep '^upgrade-check' "$TARVO_EVENT_LOG")"
  dialog_whole 'Check for Updates' CheckForUpgrade && xdotool key Return
else
  fail "no update notice"
fi
# Snapshot options from the stored JPEG: no transparency, Bitmap still offered; OK stores all
# five values.
if dialog_whole 'Save Snapshot' RenderImageDlg; then
  grep -q '^render-image shown format=0 depth=4 rez=2 transparent=0 bitmap=1' "$TARVO_EVENT_LOG" ||
    fail "the snapshot options: $(grep '^render-image shown' "$TARVO_EVENT_LOG")"
  xdotool key Return
  wait_for '^render-image answer=1' || fail "OK did not close the snapshot options"
fi
# Grid spacing: 0 refused (message 123); 15 in the ruler unit (millimetres here) is 42.52 points.
if dialog_whole 'Grid Spacing' GridSpacing; then
  if [ "$scale" = 1 ]; then
    xdotool key ctrl+a; xdotool type --delay 30 0; xdotool key Return
    if wait_for '^grid refused spacing="0"' 1 10; then
      sleep 0.3; xdotool key Return; sleep 0.3
    else
      fail "a grid spacing of 0 was not refused"
    fi
    focus 'Grid Spacing'
    xdotool key ctrl+a; xdotool type --delay 30 15; xdotool key Return
    wait_for '^grid-spacing answer=1 spacing=42.52 divisions=8' || fail "grid: $(grep '^grid' "$TARVO_EVENT_LOG")"
  else
    xdotool key Escape
  fi
fi
# Opacity: 250 typed shows 100; then 50.
if dialog_whole 'Opacity' Opacity; then
  xdotool key ctrl+a; xdotool type --delay 30 250; xdotool key ctrl+a; xdotool type --delay 30 50; xdotool key Return
  wait_for '^opacity answer=1 percent=50' || fail "opacity: $(grep '^opacity' "$TARVO_EVENT_LOG")"
fi
wait_for '^test-dialog-done opacity' || fail "the dialogs did not all close"
kill "$pid" 2> /dev/null
pid=
kill "$server"; wait "$server" 2> /dev/null; server=
[ -s "$work/heard.log" ] && fail "something was sent to the local site or update address: $(cat "$work/heard.log")"
for key in initFormat=0 initRez=2 initDepth=4 initTransparent=0 initRemove=0; do
  grep -q "^$key\$" "$work/config/tarvo/profile.ini" || fail "the snapshot options did not store $key"
done
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
