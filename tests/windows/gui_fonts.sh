#!/usr/bin/env bash
# The font browser (on demand, not a CTest entry: the installed fonts' list takes a while under
# the sanitizers): opened at start, it lists the document's and the installed families with a
# large preview of the chosen variation and small example images in the rows in view (the
# document's families rendered into the user data folder's "font-example"); a typed filter
# narrows the families and Return uses the chosen variation (no text selected: the text format
# bar shows it). A second opening loads the example images again without rendering them anew.
# Usage: TARVO_HOME=resources LSAN_OPTIONS=suppressions=tests/windows/gui_leaks.supp \
#   xvfb-run -a dbus-run-session -- bash tests/windows/gui_fonts.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/f.pdf"
TARVO_TEST_DIALOG=fonts "$tarvo" "$work/f.pdf" &
pid=$!
wait_for '^font-browser families=[1-9]' 1 120 || fail "the font browser lists no family"
wait_for '^font-browser row-images loaded=[1-9]' 1 60 || fail "no family row got its example image"
examples=$(find "$work/data" -path '*/font-example/*.png' | wc -l)
[ "$examples" -ge 1 ] || fail "no example image in the user data folder's font-example"
focus 'Font Browser' || fail "no font browser window"
xdotool type --delay 20 "dejavu sans"
wait_for '^font-browser variation="DejaVu Sans[^"]*" label="[^"]*" preview=1' 1 60 ||
  fail "no large preview of a DejaVu Sans family"
xdotool key Return
wait_for '^font-browser use "DejaVuSans[^"]*" to=bar' 1 60 || fail "the chosen font was not used"
wait_for '^test-dialog-done fonts' || fail "the browser did not close"
focus 'f.pdf - Tarvo' && xdotool key ctrl+q
wait "$pid" || fail "the program ended with $?"
pid=
# Again: the example files (dated back) are loaded as they are, not rendered anew.
find "$work/data" -path '*/font-example/*.png' -exec touch -d 2000-01-01 {} +
: > "$TARVO_EVENT_LOG"
TARVO_TEST_DIALOG=fonts "$tarvo" "$work/f.pdf" &
pid=$!
wait_for '^font-browser row-images loaded=[1-9]' 1 120 || fail "the second opening loaded no example image"
[ "$(find "$work/data" -path '*/font-example/*.png' -newermt 2000-01-02 | wc -l)" = 0 ] ||
  fail "example images were rendered again though their files existed"
focus 'Font Browser' && xdotool key Escape
wait_for '^test-dialog-done fonts' || fail "the browser did not close"
focus 'f.pdf - Tarvo' && xdotool key ctrl+q
wait "$pid" || fail "the program ended with $?"
pid=
[ "$failures" -eq 0 ] && echo "gui_fonts: ok"
exit "$failures"
