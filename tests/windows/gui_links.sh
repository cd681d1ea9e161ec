#!/usr/bin/env bash
# Links that leave the program, under a virtual X server (run by xvfb-run), with a recording
# "xdg-open" first on PATH:
# - sample 016's web link, clicked with the hand tool, asks first, naming the address; the
#   question is whole (no control cut) at the default font and at GDK_DPI_SCALE=1.5
#   (screenshots kept in TARVO_SCREENSHOTS when set). No starts nothing; Yes hands that
#   address, alone, to xdg-open.
# - the same link made a /Launch of an executable script beside the file: the program says
#   it starts no programs, and nothing is started (neither the script nor xdg-open).
# Usage: gui_links.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/016-libre-office-link_libre-office-link.pdf
[ -f "$sample" ] || { echo "no sample $sample"; exit 77; }
command -v qpdf >/dev/null || { echo "no qpdf"; exit 77; }

mkdir -p "$work/bin"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >> "%s"\n' "$work/opened.log" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
cp "$sample" "$work/link.pdf"
# The same page with its link turned into a /Launch of a script that would leave a mark.
qpdf --qdf --object-streams=disable "$sample" "$work/qdf.pdf"
sed -e 's|/S /URI|/S /Launch|' -e 's|/URI (https://martin-thoma.com/)|/F (run.sh)|' "$work/qdf.pdf" > "$work/launch-qdf.pdf"
fix-qdf "$work/launch-qdf.pdf" > "$work/launch.pdf" 2>/dev/null || { echo "no fix-qdf"; exit 77; }
printf '#!/bin/sh\ntouch "%s"\n' "$work/ran" > "$work/run.sh"
chmod +x "$work/run.sh"

# click_link FILE: opens the file and clicks the middle of its link (92..218 x 771..785 pt,
# 57..70 pt from the top of an 842 pt page) with the hand tool.
click_link() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$1" &
  pid=$!
  wait_for '^draw page=1 ' || { fail "$(basename "$1") not drawn"; return 1; }
  focus "$(basename "$1") - Tarvo"
  settle_draw
  xdotool key h
  wait_for '^mode 0' || { fail "no hand tool"; return 1; }
  settle_draw
  xdotool mousemove "$(sx 155)" "$(sy 64)" sleep 0.5 click 1
}
# question SCALE: the question about the link is shown and whole; a screenshot is kept.
question() {
  wait_for "^alert This link opens 'https://martin-thoma.com/' outside Tarvo\." ||
    { fail "the link did not ask first"; return 1; }
  wait_for '^dialog Tarvo cut=' || { fail "the question's fit was not logged"; return 1; }
  grep -q '^dialog Tarvo cut=0' "$TARVO_EVENT_LOG" ||
    fail "the question is cut at scale $1: $(grep '^dialog Tarvo cut=' "$TARVO_EVENT_LOG")"
  sleep 0.5
  if [ -n "${TARVO_SCREENSHOTS:-}" ]; then
    mkdir -p "$TARVO_SCREENSHOTS"
    import -window root "$TARVO_SCREENSHOTS/link-question-$1.png" 2>/dev/null
  fi
}

# No: nothing starts.
if click_link "$work/link.pdf" && question 1; then
  xdotool key Escape
  wait_for '^alert-answer 7' || fail "Escape did not answer No"
  sleep 1
  [ -s "$work/opened.log" ] && fail "No still opened: $(cat "$work/opened.log")"
fi
focus 'link.pdf - Tarvo' && quit_with_ctrl_q

# Yes, at one and a half times the text size: the address alone goes to xdg-open.
if GDK_DPI_SCALE=1.5 click_link "$work/link.pdf" && question 1.5; then
  xdotool key alt+y
  wait_for '^launch https://martin-thoma.com/$' || fail "Yes did not hand the address over"
  for _ in $(seq 1 50); do [ -s "$work/opened.log" ] && break; sleep 0.1; done
  [ "$(cat "$work/opened.log" 2>/dev/null)" = "https://martin-thoma.com/" ] ||
    fail "xdg-open got '$(cat "$work/opened.log" 2>/dev/null)'"
fi
focus 'link.pdf - Tarvo' && quit_with_ctrl_q

# A /Launch of a program: refused, nothing started.
: > "$work/opened.log"
if click_link "$work/launch.pdf"; then
  wait_for "^alert The link '$work/run.sh' starts a program\." || fail "the program link was not refused"
  xdotool key Return
  sleep 1
  grep -q '^launch ' "$TARVO_EVENT_LOG" && fail "the program link was handed over"
  [ -s "$work/opened.log" ] && fail "xdg-open got $(cat "$work/opened.log")"
  [ -e "$work/ran" ] && fail "the script of the link ran"
fi
focus 'launch.pdf - Tarvo' && quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "link checks passed"
exit $((failures > 0))
