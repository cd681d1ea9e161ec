#!/usr/bin/env bash
# Document > Properties... on screen, under a virtual X server and a private session bus:
# - on sample 004, Title "Quarterly report" and Author "Büro Süd" typed and saved: pdfinfo
#   reads them back (UTF-8);
# - on a copy with a master password (AES-256, no open password), the four entries are
#   disabled; the security link opens the security dialog, Unlock with the master password and
#   OK there enable them;
# - the dialog is whole at the default text size and at 1.5x.
# Usage: xvfb-run -a dbus-run-session -- bash gui_docprops.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in qpdf pdfinfo; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
[ -d "$corpus/samples" ] || { echo "no corpus"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
whole() { timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$1" < /dev/null || fail "the dialog '$1' is not whole"; }
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf

# The screen place of the properties dialog's control N (1 Title, 2 Author, 3 security link, 4 OK).
at() { grep '^docprops shown ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=//' | tr ';' '\n' | sed -n "$1p" | tr ',' ' '; }
click() { xdotool mousemove $(at "$1") sleep 0.2 click 1; sleep 0.3; }
open_props() {
  "$tarvo" "$1" 2>> "$work/stderr.log" &
  pid=$!
  wait_for '^draw page=1 ' || return 1
  focus "$(basename "$1") - Tarvo" || return 1
  xdotool key alt+d; sleep 0.4; xdotool key t
  wait_for '^dialog-shown DocProps ' && wait_for '^docprops shown '
}

cp "$sample" "$work/report.pdf"
if open_props "$work/report.pdf"; then
  grep -q '^docprops shown editable=1 ' "$TARVO_EVENT_LOG" || fail "an unencrypted file's entries are not editable"
  grep -q '^dialog-shown DocProps .* cut=0' "$TARVO_EVENT_LOG" || fail "cut controls: $(grep '^dialog-shown DocProps' "$TARVO_EVENT_LOG")"
  whole 'Document Properties'
  click 1; xdotool key ctrl+a; xdotool type --delay 30 "Quarterly report"
  # The ü's go in through the accessibility interface: X has no key for them, and xdotool's
  # key bound for the moment lost one under load.
  /usr/bin/python3 "$here/atspi_press.py" 'Document Properties' fill "Author:=Büro Süd" > /dev/null \
    || fail "no Author entry"
  click 4
  wait_for '^docprops answer=1 edited=1' || fail "OK did not apply the entries"
  focus 'report.pdf - Tarvo' && xdotool key ctrl+s
  wait_for "^saved $work/report.pdf" || fail "the save did not finish"
  focus 'report.pdf - Tarvo' && quit_with_ctrl_q
else
  fail "Document > Properties... showed no dialog"
fi
info=$(pdfinfo -enc UTF-8 "$work/report.pdf")
grep -q '^Title: *Quarterly report$' <<< "$info" || fail "Title not saved: $(grep '^Title' <<< "$info")"
grep -q '^Author: *Büro Süd$' <<< "$info" || fail "Author not saved: $(grep '^Author' <<< "$info")"

# A master password: the entries wait for the security link's unlock (at 1.5x text).
: > "$TARVO_EVENT_LOG"
qpdf --encrypt "" efgh 256 -- "$work/report.pdf" "$work/locked.pdf"
export GDK_DPI_SCALE=1.5
if open_props "$work/locked.pdf"; then
  grep -q '^docprops shown editable=0 ' "$TARVO_EVENT_LOG" || fail "the entries are editable without the master password"
  grep -q '^dialog-shown DocProps .* cut=0' "$TARVO_EVENT_LOG" || fail "cut controls at 1.5x: $(grep '^dialog-shown DocProps' "$TARVO_EVENT_LOG")"
  whole 'Document Properties'
  click 3
  if wait_for '^dialog-shown Security '; then
    sleep 0.4; xdotool key alt+u
    wait_for '^password-prompt ' && sleep 0.3 && xdotool type --delay 40 efgh && xdotool key Return
    wait_for '^security unlocked' || fail "the master password did not unlock"
    # OK of the security dialog where it logged it.
    sleep 0.3
    xdotool mousemove $(grep '^security shown ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=//' | tr ';' '\n' | sed -n 5p | tr ',' ' ') sleep 0.2 click 1
    wait_for '^security answer=1 ' || fail "the security dialog did not close with OK"
    wait_for '^docprops security level=5 editable=1' || fail "the entries stayed disabled after the unlock"
  else
    fail "the security link opened no security dialog"
  fi
  sleep 0.3; xdotool key Escape
  wait_for '^docprops answer=0 ' || fail "Escape did not close the properties"
  # The unlock marked the document changed: its save question is answered No.
  if focus 'locked.pdf - Tarvo'; then
    xdotool key ctrl+q
    wait_for '^alert ' && sleep 0.4 && xdotool key alt+n
    wait "$pid"; pid=
  fi
else
  fail "the properties did not open on the encrypted copy"
fi

[ "$failures" -eq 0 ] && echo "document properties checks passed"
exit $((failures > 0))
