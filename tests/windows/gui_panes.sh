#!/usr/bin/env bash
# The comments pane and the rulers under a virtual X server (run by xvfb-run). A file whose
# third page carries three comments (a text note, a highlight, an ink mark by one author):
# Ctrl+F9 shows the comments pane with the three of them; choosing the first goes to page 3;
# a save reloads the document and the pane is filled again; Ctrl+F9 hides it.
# Every wait polls the program's event log with a bound; nothing depends on timing.
# Usage: gui_panes.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export TARVO_EVENT_LOG=$work/events.log XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$work/config/tarvo"
printf '[GeneralInfo]\nUserName=Tester\n' > "$work/config/tarvo/profile.ini"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wait_for() {
  local want=${2:-1}
  for _ in $(seq 1 300); do
    local n
    n=$(grep -c -E "$1" "$TARVO_EVENT_LOG" 2>/dev/null)
    [ "${n:-0}" -ge "$want" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$1'"; cat "$TARVO_EVENT_LOG" 2>/dev/null
  return 1
}
focus() { local w; w=$(timeout 30 xdotool search --sync --limit 1 --name "$1") && timeout 30 xdotool windowfocus --sync "$w"; }
# The screen point of the last logged "NAME=X,Y".
point() { grep -E "$1=" "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.*$1=([0-9-]+),([0-9-]+).*/\1 \2/"; }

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
[ "$failures" -eq 0 ] && echo "gui panes: all passed"
exit "$failures"
