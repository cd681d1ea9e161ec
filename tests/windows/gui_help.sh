#!/usr/bin/env bash
# The Help menu and the exit without saving, in one start under a virtual X server (run by
# xvfb-run), with a recording "xdg-open" first on PATH and the installation's tutorials and
# questions addresses set in the machine settings:
# - Help > On-line Tutorials and Help > Frequently Asked Questions... hand exactly those
#   addresses to xdg-open, in that order;
# - after an edit, the frame's exit without saving (reached through the test switch) closes
#   the program with no save question, exit code 0, the user's file unchanged.
# Usage: gui_help.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf
[ -f "$sample" ] || { echo "no sample $sample"; exit 77; }
mkdir -p "$work/bin"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >> "%s"\n' "$work/opened.log" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
printf '[Machine]\nTutorialsAddress=https://help.invalid/tutorials\nFAQAddress=https://help.invalid/questions\n' >> "$work/config/tarvo/profile.ini"
cp "$sample" "$work/user.pdf"
before=$(sha256sum < "$work/user.pdf")

: > "$TARVO_EVENT_LOG"
TARVO_TEST_CRASH=unsaved-exit "$tarvo" "$work/user.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus "user.pdf - Tarvo"
settle_draw
# help_item KEY ADDRESS: the Help menu's item of that mnemonic hands the address over.
help_item() {
  xdotool key alt+h sleep 0.5 key "$1"
  wait_for "^launch $2\$" || fail "Help > $1 did not open $2"
}
help_item o https://help.invalid/tutorials
help_item f https://help.invalid/questions
for _ in $(seq 1 50); do [ "$(wc -l < "$work/opened.log" 2>/dev/null)" = 2 ] && break; sleep 0.1; done
[ "$(cat "$work/opened.log" 2>/dev/null)" = "$(printf 'https://help.invalid/tutorials\nhttps://help.invalid/questions')" ] ||
  fail "xdg-open got '$(cat "$work/opened.log" 2>/dev/null)'"

# An edit, then the exit without saving: no question, the file as it was.
focus "user.pdf - Tarvo"
locate
click_after_lorem "$work/user.pdf"
wait_for '^text-open page=1' || fail "the click did not open the line"
xdotool type --delay 50 " Zanzibar"
wait_for '^exit-without-saving$' || fail "the exit without saving was not reached"
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "the program did not close without saving"; kill -9 "$pid"; fi
wait "$pid"; rc=$?; pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the exit without saving"
grep -q '^alert ' "$TARVO_EVENT_LOG" && fail "a question was shown: $(grep '^alert ' "$TARVO_EVENT_LOG")"
[ "$(sha256sum < "$work/user.pdf")" = "$before" ] || fail "the exit without saving changed the file"
[ "$failures" -eq 0 ]
