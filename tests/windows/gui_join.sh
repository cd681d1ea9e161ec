#!/usr/bin/env bash
# File > Join... on screen, under a virtual X server and a private session bus (the dialog is
# judged whole through the accessibility tree):
# - with the desktop's Documents folder at docs/ (user-dirs.dirs) the first chooser starts there;
# - sample 026 (3 pages), a 300x200 red PNG and pages 1-2 of sample 004 are added, the last row
#   moved up twice: the ranges read 1-2, 3-5, 6-6;
# - a copy with an owner password, a text file named .docx and an input chosen as the output are
#   refused, each message naming the file;
# - "out/joined" gives out/joined.pdf: qpdf finds no fault, 6 pages, pages 1-5 read as the
#   inputs' pages do, page 6 is red;
# - started again (at 1.5x text), the chooser starts in out/ and the dialog is whole; a folder
#   tree 70 deep is searched 64 folders down only.
# Usage: xvfb-run -a dbus-run-session -- bash gui_join.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in qpdf pdftotext pdftoppm convert; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
[ -d "$corpus/samples" ] || { echo "no corpus"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
whole() { timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$1" < /dev/null || fail "the dialog '$1' is not whole"; }

docs=$work/docs
mkdir -p "$docs" "$work/out"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$docs" > "$work/config/user-dirs.dirs"
cp "$corpus/samples/026-latex-multicolumn_multicolumn.pdf" "$docs/multi.pdf"
qpdf "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" --pages . 1-2 -- "$docs/two.pdf"
convert -size 300x200 xc:red "$docs/red.png"
qpdf --encrypt "" owner 256 -- "$docs/two.pdf" "$docs/locked.pdf"
echo "not a document" > "$docs/notes.docx"
sums=$(cd "$docs" && md5sum ./*)

# dismiss PATTERN: waits for an alert matching it and closes it.
dismiss() {
  wait_for "^alert .*$1" || return 1
  sleep 0.4
  xdotool key Return
  wait_for '^alert-answer ' "$(grep -c '^alert ' "$TARVO_EVENT_LOG")"
}
open_join() {
  wait_for '^ready' || return 1
  focus 'Tarvo' || return 1
  xdotool key alt+f; sleep 0.4; xdotool key j
  wait_for '^dialog-shown JoinFiles ' && focus 'Join Files'
}

"$tarvo" 2>> "$work/stderr.log" &
pid=$!
if open_join; then
  xdotool key alt+a
  wait_for '^open-dialog ' || fail "Add Files showed no chooser"
  grep -q "^open-dialog folder=$docs\$" "$TARVO_EVENT_LOG" ||
    fail "the first chooser did not start in Documents: $(grep '^open-dialog' "$TARVO_EVENT_LOG")"
  choose_path "$docs/multi.pdf"
  wait_for '^multifile ranges=1-3$' || fail "sample 026 not listed"
  add_file "$docs/red.png"
  wait_for '^multifile ranges=1-3,4-4$' || fail "the picture not listed as one page"
  add_file "$docs/two.pdf"
  wait_for '^multifile ranges=1-3,4-4,5-6$' || fail "pages 1-2 of 004 not listed"
  # The list (before Add Files in the tab order), its last row, Up twice.
  sleep 0.4
  xdotool key shift+Tab; sleep 0.2; xdotool key End; sleep 0.3
  xdotool key alt+u; sleep 0.3; xdotool key alt+u
  wait_for '^multifile ranges=1-2,3-5,6-6$' || fail "moving the last row up twice gave $(grep '^multifile ranges' "$TARVO_EVENT_LOG" | tail -1)"
  whole 'Join Files'
  # Refusals, each naming its file.
  add_file "$docs/locked.pdf"
  dismiss "Encrypted file.*$docs/locked.pdf" || fail "the owner-password copy was not refused by name"
  add_file "$docs/notes.docx"
  dismiss "Cannot add document: $docs/notes.docx" || fail "the text file named .docx was not refused by name"
  grep -q '^multifile ranges=1-2,3-5,6-6$' "$TARVO_EVENT_LOG" || fail "a refused file changed the list"
  # An input as the output: refused, nothing written.
  xdotool key alt+j
  wait_for '^save-dialog Merged Document.pdf ' || fail "Join asked for no output"
  sleep 0.6
  xdotool key ctrl+a; xdotool type --delay 15 "$docs/multi.pdf"; xdotool key Return
  # The chooser asks before replacing the file.
  sleep 1; xdotool key alt+r; sleep 0.3
  wait_for "^join refused output=$docs/multi.pdf" || fail "an input chosen as the output was not refused"
  dismiss "$docs/multi.pdf" || fail "the refusal did not name the input"
  # The join itself.
  xdotool key alt+j
  wait_for '^save-dialog Merged Document.pdf ' 2 || fail "Join asked for no output the second time"
  sleep 0.6
  xdotool key ctrl+a; xdotool type --delay 15 "$work/out/joined"; xdotool key Return
  wait_for "^join done rc=0 files=3 output=$work/out/joined.pdf" 1 60 || fail "the join did not finish"
  # Not opened: the question answered No, the dialog stays; then closed.
  wait_for '^alert Document creation complete' && sleep 0.4 && xdotool key Escape
  sleep 0.5; xdotool key Escape
  focus 'Tarvo' && quit_with_ctrl_q
else
  fail "File > Join... showed no dialog"
fi

out=$work/out/joined.pdf
if [ -f "$out" ]; then
  qpdf --check "$out" > "$work/check.txt" 2>&1 || fail "qpdf finds faults: $(tail -3 "$work/check.txt")"
  pages=$(qpdf --show-npages "$out")
  [ "$pages" = 6 ] || fail "joined.pdf has $pages pages, not 6"
  for k in 1 2 3 4 5; do
    if [ "$k" -le 2 ]; then src=$docs/two.pdf; p=$k; else src=$docs/multi.pdf; p=$((k - 2)); fi
    cmp -s <(pdftotext -f "$k" -l "$k" "$out" -) <(pdftotext -f "$p" -l "$p" "$src" -) ||
      fail "page $k does not read as page $p of $(basename "$src")"
  done
  pdftoppm -r 20 -f 6 -l 6 -png "$out" "$work/last"
  centre=$(convert "$work"/last*.png -gravity center -crop 1x1+0+0 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
  read -r r g b <<< "$centre"
  [ "$r" -ge 200 ] && [ "$g" -le 60 ] && [ "$b" -le 60 ] || fail "page 6 is not red: $centre"
else
  fail "no out/joined.pdf"
fi
[ "$(cd "$docs" && md5sum ./*)" = "$sums" ] || fail "an input was changed"

# Started again at 1.5x text: the chooser starts where the output went.
: > "$TARVO_EVENT_LOG"
GDK_DPI_SCALE=1.5 "$tarvo" 2>> "$work/stderr.log" &
pid=$!
deep=$work/tree
for i in $(seq 1 70); do deep=$deep/d$i; done
mkdir -p "$deep"
cp "$docs/two.pdf" "$work/tree/top.pdf"
cp "$docs/two.pdf" "$deep/deep.pdf"
if open_join; then
  whole 'Join Files'
  xdotool key alt+a
  wait_for '^open-dialog ' || fail "Add Files showed no chooser after the restart"
  grep -q "^open-dialog folder=$work/out\$" "$TARVO_EVENT_LOG" ||
    fail "the chooser did not start in out/ after the restart: $(grep '^open-dialog' "$TARVO_EVENT_LOG")"
  xdotool key Escape; sleep 0.5
  # A folder tree 70 deep: the search stops 64 folders down, the top file is listed.
  xdotool key alt+d
  if wait_for '^folder-dialog '; then
    sleep 0.5; xdotool key ctrl+l; sleep 0.3; xdotool type --delay 15 "$work/tree/"; xdotool key Return; sleep 0.5
    grep -q '^multifile too-deep' "$TARVO_EVENT_LOG" || xdotool key alt+s
    wait_for '^multifile too-deep ' || fail "the folder search went below 64 folders"
    wait_for '^multifile ranges=1-2$' || fail "the top file of the tree was not listed"
    grep -q '^multifile ranges=1-2,' "$TARVO_EVENT_LOG" && fail "the file below 64 folders was listed"
  else
    fail "Add Folder showed no chooser"
  fi
  xdotool key Escape
  focus 'Tarvo' && quit_with_ctrl_q
else
  fail "the join dialog did not open after the restart"
fi

[ "$failures" -eq 0 ] && echo "join dialog checks passed"
exit $((failures > 0))
