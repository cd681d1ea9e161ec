#!/usr/bin/env bash
# The security dialog on screen, under a virtual X server (run by xvfb-run), on a one-page
# file made with ghostscript:
# - Document > Security...: 256-bit AES, open password abcd, master efgh (each confirmed),
#   low-quality printing, no copying; Ctrl+S: qpdf reads R = 6, AESv3, neither high-resolution
#   printing nor extraction allowed, and the open password alone opens the file.
# - On a fresh copy, open password "abc" at 128-bit: refused with the dialog left open and
#   nothing written; after Cancel the document saves unencrypted.
# - The dialog is whole (no control cut).
# Usage: gui_security.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v qpdf >/dev/null || { echo "no qpdf"; exit 77; }

cat > "$work/page.ps" <<'PS'
%!PS
<< /PageSize [300 300] >> setpagedevice
/Helvetica findfont 20 scalefont setfont
40 150 moveto (Secret page) show
showpage
PS
ps2pdf "$work/page.ps" "$work/plain.pdf" || { echo "no ghostscript"; exit 77; }

# The screen place of the dialog's control N (1 open check, 2 master check, 3 print quality,
# 4 copying, 5 OK) as "X Y".
at() { grep '^security shown ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=//' | tr ';' '\n' | sed -n "$1p" | tr ',' ' '; }
click() { xdotool mousemove $(at "$1") sleep 0.2 click 1; sleep 0.4; }
# Opens Document > Security... on the file, started afresh; false when the dialog is not shown.
open_dialog() {
  "$tarvo" "$1" &
  pid=$!
  wait_for '^draw page=1 ' || return 1
  focus "$(basename "$1") - Tarvo" || return 1
  xdotool key alt+d s
  wait_for '^dialog-shown Security ' && wait_for '^security shown '
}
# Types the text into the password prompt number N of this run and presses Enter.
confirm() { wait_for '^password-prompt tries=0' "$1" || return 1; sleep 0.3; xdotool type --delay 40 "$2"; xdotool key Return; }

cp "$work/plain.pdf" "$work/locked.pdf"
if open_dialog "$work/locked.pdf"; then
  shown=$(grep '^dialog-shown Security ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the security dialog are cut: $shown"
  grep -q '^security shown level=0 locked=0 ' "$TARVO_EVENT_LOG" || fail "an unencrypted file did not open at None, unlocked"
  # The level list has the focus: its last entry is 256-bit AES.
  xdotool key End; sleep 0.4
  click 1; xdotool type --delay 40 abcd
  click 2; xdotool type --delay 40 efgh
  click 3; sleep 0.4; xdotool key End Return; sleep 0.4
  click 4
  click 5
  confirm 1 efgh || fail "the master password was not confirmed"
  confirm 2 abcd || fail "the open password was not confirmed"
  wait_for '^security answer=1 changed=1' || fail "OK did not apply the settings"
  grep -q '^security applied level=5 user=4 master=4 print=1 high=0 copy=0 ' "$TARVO_EVENT_LOG" ||
    fail "applied $(grep '^security applied' "$TARVO_EVENT_LOG")"
  focus 'locked.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $work/locked.pdf" || fail "save did not finish"
else
  fail "Document > Security... showed no dialog"
fi
focus 'locked.pdf - Tarvo' && quit_with_ctrl_q
enc=$(qpdf --show-encryption --password=efgh "$work/locked.pdf" 2>&1)
for want in "R = 6" "AESv3" "print high resolution: not allowed" "extract for any purpose: not allowed"; do
  [[ "$enc" == *"$want"* ]] || fail "the saved encryption lacks '$want': $enc"
done
qpdf --check --password=abcd "$work/locked.pdf" >/dev/null 2>&1 || fail "the open password does not open the file"
qpdf --check --password=wrong "$work/locked.pdf" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a wrong password opened the file"

# A three-character open password at 128-bit is refused and nothing is written.
: > "$TARVO_EVENT_LOG"
cp "$work/plain.pdf" "$work/short.pdf"
if open_dialog "$work/short.pdf"; then
  xdotool key Home Down Down; sleep 0.4
  click 1; xdotool type --delay 40 abc
  click 5
  wait_for '^security refused short-user-password level=2' || fail "a 3-character password at 128-bit was not refused"
  sleep 0.5; xdotool key Return; sleep 0.5
  grep -q '^security answer=' "$TARVO_EVENT_LOG" && fail "the dialog closed after the refusal"
  grep -q '^password-prompt' "$TARVO_EVENT_LOG" && fail "a refused password was still confirmed"
  xdotool key Escape
  wait_for '^security answer=0 changed=0' || fail "Escape did not cancel the dialog"
  focus 'short.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $work/short.pdf" || fail "the refused settings stopped the save"
else
  fail "the security dialog did not open on the second file"
fi
focus 'short.pdf - Tarvo' && quit_with_ctrl_q
qpdf --show-encryption "$work/short.pdf" 2>&1 | grep -q "File is not encrypted" ||
  fail "the refused settings were written: $(qpdf --show-encryption "$work/short.pdf" 2>&1 | head -3)"

[ "$failures" -eq 0 ] && echo "security dialog checks passed"
exit $((failures > 0))
