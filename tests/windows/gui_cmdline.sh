#!/usr/bin/env bash
# The command line under a virtual X server (run by xvfb-run): /page=3 /view=Width opens page 3
# fitted to the width (the event log's first drawing, and the screen: the page's white spans
# the view); a missing file and a text file are each named in a message while the program
# stays up and ends with 0; a later start with a second file hands it to the program already
# running, which opens it, and ends at once with 0. (Several files at once: gui_start.sh.)
# Usage: gui_cmdline.sh TARVO CORPUS
set -u
tarvo=$(realpath "$1")
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/four.pdf"
cp "$corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf" "$work/two.pdf"
printf 'just some text\n' > "$work/notes.txt"
cd "$work" || exit 1

start() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$@" &
  pid=$!
  wait_for '^ready' || fail "start-up with $* did not finish"
}

# Page 3 fitted to the width: the first page drawn is page 3, as wide as the view less its
# margins, and the screen shows white page across the middle of the view.
start /page=3 /view=Width four.pdf
wait_for '^draw page=' || fail "nothing drawn"
first=$(grep -m1 '^draw page=' "$TARVO_EVENT_LOG")
[[ "$first" == "draw page=3 "* ]] || fail "the first drawing is not of page 3: $first"
w=$(echo "$first" | field w)
read -r vx vy vw vh <<< "$(echo "$first" | sed -E 's/.* view=([0-9]+),([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3 \4/')"
[ "$w" -ge $((vw * 9 / 10)) ] && [ "$w" -le "$vw" ] || fail "page 3 is $w pixels wide in a view of $vw"
sleep 0.5
if import -window root "$work/screen.png" 2>/dev/null; then
  # One row across the middle of the view: nearly all of it white (the page's margin band).
  row=$((vy + vh / 2))
  white=$(convert "$work/screen.png" -crop "${vw}x1+${vx}+${row}" -threshold 97% -format '%[fx:mean]' info:)
  awk -v m="$white" 'BEGIN { exit !(m > 0.6) }' || fail "the screen row across the view is not page white ($white)"
fi
# A later start hands its file over and ends at once.
: > "$work/second.log"
timeout 30 "$tarvo" two.pdf > "$work/second.out" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the later start ended with $rc"
wait_for "^handed-over $work/two.pdf" || fail "the running program did not take the file"
wait_for "^loaded $work/two.pdf pages=1" || fail "the handed-over file did not open in the running program"
kill -0 "$pid" 2>/dev/null || fail "the running program ended"
# While a dialog is open a handed-over file waits for it to close.
focus 'two.pdf - Tarvo'
xdotool key ctrl+o
wait_for '^open-dialog' || fail "Ctrl+O showed no open dialog"
sleep 1
timeout 30 "$tarvo" four.pdf > /dev/null 2>&1 || fail "the later start during a dialog did not end with 0"
sleep 1
grep -q "^loaded $work/four.pdf" "$TARVO_EVENT_LOG" && fail "a handed-over file opened under a dialog"
xdotool key Escape
wait_for "^loaded $work/four.pdf pages=4" || fail "the file handed over during a dialog did not open after it"
focus 'four.pdf - Tarvo'
quit_with_ctrl_q

# A missing file and a text file: a message naming each, the program stays up, exit code 0.
for arg in "$work/missing.pdf" notes.txt; do
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$arg" &
  pid=$!
  wait_for "^alert Cannot open PDF file: \"$arg\"" || fail "no message naming $arg"
  xdotool key Return
  wait_for '^ready' || fail "start-up did not finish after the message on $arg"
  kill -0 "$pid" 2>/dev/null || fail "the program ended after $arg"
  focus 'Tarvo'
  quit_with_ctrl_q
done

# "/p FILE": the file opens and goes to the print command; nothing is handed over. Without a
# print server (its socket does not exist) there is no printer: "Printing failed", and the
# program ends by itself with exit code 1.
export CUPS_SERVER=$work/no-print-server.sock
start /p four.pdf
wait_for '^print-request file=four.pdf ' || fail "/p did not ask for printing"
grep -q '^handed-over' "$TARVO_EVENT_LOG" && fail "/p was handed over"
wait_for '^alert Printing failed' 1 60 || fail "/p without a printer did not say 'Printing failed'"
# The run's window stays hidden: the alert, titled as the program, takes the key.
focus '^Tarvo$'; xdotool key Return
wait_exit
[ "$rc" -eq 1 ] || fail "exit code $rc after a failed /p"

echo "failures: $failures"
[ "$failures" -eq 0 ]
