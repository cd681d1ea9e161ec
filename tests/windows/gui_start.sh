#!/usr/bin/env bash
# Start-up requests of the command line under a virtual X server (run by xvfb-run): two files
# named start without a document and reach the view as a drop of two files; /newDoc makes an
# untitled document of the asked pages; a picture makes a one-page document of it; preferences
# whose language is the placeholder "KESTU" ask for a language once, and the choice is saved.
# Every wait polls the program's event log with a bound; nothing depends on timing.
# Usage: gui_start.sh TARVO CORPUS
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
cp "$sample" "$work/one.pdf"
cp "$sample" "$work/two.pdf"

# run ARGS...: starts the program and waits until start-up has finished.
run() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$@" &
  pid=$!
  wait_for '^ready' || fail "start-up with $* did not finish"
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=; }

# Two files: the several-files choice (whole); Join opens the join dialog with both listed
# (pages 1-4 and 5-8), which is left; on a second start Compare finds them the same.
run "$work/one.pdf" "$work/two.pdf"
wait_for '^dropped count=2 pictures=0' || fail "two files were not handed to the view"
grep -q '^loaded ' "$TARVO_EVENT_LOG" && fail "two files opened a document"
if wait_for '^dialog-shown DropFileMulti ' 1 60; then
  grep -q '^dialog-shown DropFileMulti .*cut=0' "$TARVO_EVENT_LOG" || fail "the several-files choice is cut: $(grep '^dialog-shown DropFileMulti' "$TARVO_EVENT_LOG")"
  grep -q '^drop-multi-dialog compare=1 checked=4669' "$TARVO_EVENT_LOG" || fail "two PDFs of one page count on an empty window: $(grep '^drop-multi-dialog' "$TARVO_EVENT_LOG")"
  sleep 0.5; xdotool key Return
  wait_for '^multifile ranges=1-4,5-8' 1 30 || fail "Join did not list both files: $(grep '^multifile' "$TARVO_EVENT_LOG")"
  sleep 0.5; xdotool key Escape
  sleep 0.5
  grep -q '^loaded ' "$TARVO_EVENT_LOG" && fail "leaving the join dialog opened a document"
else
  fail "two files did not ask what to do"
fi
stop
run "$work/one.pdf" "$work/two.pdf"
if wait_for '^dialog-shown DropFileMulti ' 1 60; then
  sleep 0.5; xdotool key alt+s; sleep 0.3; xdotool key Return
  wait_for '^alert The files are the same\.' 1 60 || fail "Compare of two copies did not find them the same"
else
  fail "two files did not ask what to do the second time"
fi
stop

run /newDoc=1 /width=300 /height=400 /numNewPages=2
wait_for '^loaded  pages=2$' || fail "/newDoc did not make a two-page untitled document"
wait_for '^draw page=1 ' || fail "the new document's page was not drawn"
stop

if convert -size 40x20 xc:red "$work/red.png" 2>/dev/null; then
  run "$work/red.png"
  wait_for '^loaded  pages=1$' || fail "a picture did not make a one-page document"
  stop
fi

# The preferences name no language yet: the language question comes once, Return takes the
# first (British English) and the settings file keeps it.
mkdir -p "$work/data/tarvo"
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nLanguage =KESTU;\n[-- END --]\n' > "$work/data/tarvo/Tarvo.cfg"
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/one.pdf" &
pid=$!
wait_for '^language-dialog shown count=29' || fail "the language question was not asked"
focus 'Language'
xdotool key Return
wait_for '^language-dialog chosen=en_GB' || fail "the language was not chosen"
wait_for '^ready' || fail "start-up did not finish after the language question"
grep -q '^Language *=en_GB;' "$work/data/tarvo/Tarvo.cfg" || fail "the chosen language was not saved"
stop
run "$work/one.pdf"
grep -q '^language-dialog' "$TARVO_EVENT_LOG" && fail "the language question came again"
stop

echo "failures: $failures"
[ "$failures" -eq 0 ]
