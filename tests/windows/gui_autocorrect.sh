#!/usr/bin/env bash
# Auto Correct in the remapping of a document's fonts, on screen under a virtual X server (run
# by xvfb-run): a groff page (an embedded Type 1 subset) whose ToUnicode reads every letter one
# too far; Text > Remap fonts..., Auto Correct, its confirmation answered with Enter (Continue),
# OK and Ctrl+S: the saved page's text is close to the true text (difflib ratio at
# least 0.90) and the file is clean. Over a text selection (the text tool, Ctrl+A, Text > Remap
# Selected Text...), Auto Correct reads the selected lines without asking first; OK and Ctrl+S
# give the same closeness, a clean file, and a page drawn exactly as before (a filled square
# beside the text too): only the fonts' mappings changed. Stop in the run's progress window ends
# it part way. With TESSDATA_PREFIX on an empty
# folder the run is refused with a message naming the recognition data's package, and the
# file stays as it was.
# Usage: gui_autocorrect.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v groff >/dev/null && command -v ps2pdf >/dev/null || { echo "no groff or ghostscript"; exit 77; }

printf '.nh\n.ps 14\nThe quick brown fox jumps over the lazy dog.\n.br\nPack my box with five dozen liquor jugs, 1972.\n.sp 2\n\\D'"'"'P 72p 0 0 36p -72p 0'"'"'\n' > "$work/page.ms"
groff -Tps -P-pletter "$work/page.ms" > "$work/page.ps" && ps2pdf "$work/page.ps" "$work/page.pdf" || { echo "groff failed"; exit 77; }
shift_tounicode "$work/page.pdf" "$work/shifted.pdf" || { echo "pikepdf failed"; exit 77; }
ratio() {
  /usr/bin/python3 -c 'import difflib, sys; print("%.3f" % difflib.SequenceMatcher(None, " ".join(open(sys.argv[1]).read().split()), " ".join(open(sys.argv[2]).read().split())).ratio())' "$1" "$2"
}
pdftotext -raw "$work/page.pdf" "$work/truth.txt"
pdftotext -raw "$work/shifted.pdf" "$work/before.txt"
echo "before: $(head -1 "$work/before.txt") (ratio $(ratio "$work/truth.txt" "$work/before.txt"))"

open_page() {
  local name; name=$(basename "$1")
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$1" /view=Width &
  pid=$!
  wait_for '^draw page=1 ' || { fail "$name: page 1 not drawn"; return 1; }
  sleep 0.2
  focus "$name - Tarvo" || { fail "$name: no main window"; return 1; }
}
stop_program() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=; }
# auto_correct FILE: opens FILE, the remapping of its fonts and Auto Correct.
auto_correct() {
  local name; name=$(basename "$1")
  open_page "$1" || return 1
  xdotool key alt+t r
  wait_for '^dialog-shown FontEncodingDlg ' || { fail "$name: no remapping dialog"; return 1; }
  sleep 0.5
  xdotool key alt+u
  # The confirmation: Enter continues.
  wait_for '^prompt Auto Correct Encoding Auto Correcting a whole font' || { fail "$name: no confirmation of Auto Correct"; return 1; }
  sleep 0.5
  xdotool key Return
  wait_for '^prompt-answer 1$' || { fail "$name: Enter did not continue: $(grep '^prompt-answer' "$TARVO_EVENT_LOG")"; return 1; }
}

# ok_and_save FILE TITLE TEXT: OK in the remapping dialog titled TITLE, Ctrl+S and the program
# ended; FILE is clean, its text goes to TEXT and its closeness to the truth to `r`.
ok_and_save() {
  local name; name=$(basename "$1")
  read -r bx by bw bh <<< "$(sed -n -E 's/^charpalette button ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)/\1 \2 \3 \4/p' "$TARVO_EVENT_LOG" | tail -1)"
  xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
  wait_for '^remap update font=.* rc=0' || fail "$name: OK wrote no font's encoding"
  window_gone "^$2\$" 100
  focus "$name - Tarvo" && xdotool key ctrl+s
  wait_for "^saved $1" || fail "$name: the corrected page was not saved"
  stop_program
  qpdf --check "$1" > /dev/null || fail "$name: the corrected file is not clean"
  pdftotext -raw "$1" "$3"
  r=$(ratio "$work/truth.txt" "$3")
}

cp "$work/shifted.pdf" "$work/remap.pdf"
if auto_correct "$work/remap.pdf"; then
  if wait_for '^remap autocorrect cells=' 1 60; then
    grep '^remap autocorrect cells=' "$TARVO_EVENT_LOG"
    ok_and_save "$work/remap.pdf" 'Remap Font' "$work/after.txt"
    echo "after: $(head -1 "$work/after.txt") (ratio $r)"
    awk -v r="$r" 'BEGIN { exit !(r >= 0.90) }' || fail "the corrected page's text is $r like the truth, want 0.90: $(tr '\n' ' ' < "$work/after.txt")"
  else
    fail "Auto Correct did not run: $(grep '^remap autocorrect' "$TARVO_EVENT_LOG")"
    [ -n "${TARVO_SCREENSHOTS:-}" ] && import -window root "$TARVO_SCREENSHOTS/autocorrect-failed.png"
  fi
fi
stop_program

# Over the selection of the page's text.
cp "$work/shifted.pdf" "$work/selection.pdf"
if open_page "$work/selection.pdf"; then
  settle_draw
  read -r wx wy <<< "$(pdftotext -bbox -f 1 -l 1 "$work/shifted.pdf" - |
    sed -n -E 's/.*xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">.*/\1 \2/p' | head -1)"
  xdotool key t; wait_for '^mode 10$' || fail "text tool not selected"
  xdotool mousemove "$(sx "$(awk -v x="$wx" 'BEGIN { print x + 1 }')")" "$(sy "$(awk -v y="$wy" 'BEGIN { print y - 4 }')")" \
    sleep 0.6 click 1
  wait_for '^text-open page=1 ' || fail "the click opened no text"
  sleep 0.3
  xdotool key ctrl+a
  sleep 0.5
  xdotool key alt+t r
  if wait_for '^dialog-shown FontEncodingDlg '; then
    sleep 0.5
    xdotool key alt+u
    if wait_for '^remap autocorrect selection ' 1 60; then
      grep -E '^remap autocorrect (selection|line)' "$TARVO_EVENT_LOG"
      grep -q '^prompt Auto Correct Encoding' "$TARVO_EVENT_LOG" && fail "Auto Correct over a selection asked for confirmation"
      ok_and_save "$work/selection.pdf" 'Remap selected characters' "$work/selection.txt"
      echo "selection: $(tr "\n" " " < "$work/selection.txt") (ratio $r)"
      echo "truth: $(tr "\n" " " < "$work/truth.txt")"
      awk -v r="$r" 'BEGIN { exit !(r >= 0.90) }' ||
        fail "the page corrected over the selection is $r like the truth, want 0.90: $(tr '\n' ' ' < "$work/selection.txt")"
      # Read in their lines, the glyphs come out right (the serif l too, and the first cell
      # remapped keeps its character); the fi ligature, read as two letters, is left for review
      # as it was, which compatibility normalisation passes over.
      /usr/bin/python3 -c 'import sys, unicodedata; a, b = (unicodedata.normalize("NFKC", " ".join(open(f).read().split())) for f in sys.argv[1:]); sys.exit(a != b)' \
        "$work/truth.txt" "$work/selection.txt" || fail "the text corrected over the selection is not the truth"
      pdftoppm -r 72 -gray -singlefile "$work/shifted.pdf" "$work/before" &&
        pdftoppm -r 72 -gray -singlefile "$work/selection.pdf" "$work/after" || fail "pdftoppm failed"
      ae=$(compare -metric AE "$work/before.pgm" "$work/after.pgm" null: 2>&1)
      [ "$ae" = 0 ] || fail "the page corrected over the selection is drawn differently: $ae pixels differ"
    else
      fail "Auto Correct over the selection did not run: $(grep -E '^(remap autocorrect|alert)' "$TARVO_EVENT_LOG")"
      [ -n "${TARVO_SCREENSHOTS:-}" ] && import -window root "$TARVO_SCREENSHOTS/autocorrect-selection-failed.png"
    fi
  else
    fail "no remapping dialog over the selection"
  fi
fi
stop_program

# Stopped: the progress window's Stop (Escape) ends the run part way; what was read stays in the
# grid, Cancel keeps the file as it was.
cp "$work/shifted.pdf" "$work/stopped.pdf"
if auto_correct "$work/stopped.pdf"; then
  if wait_for '^progress Auto Correct$' 1 30; then
    focus '^Auto Correct$' && xdotool key Escape
    wait_for '^remap autocorrect stopped at=' || fail "Escape did not stop Auto Correct"
    wait_for '^remap autocorrect cells=' || fail "the stopped run did not end"
    grep '^remap autocorrect cells=' "$TARVO_EVENT_LOG"
    left=$(grep '^remap autocorrect cells=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*cells=([0-9]+) changed=([0-9]+).*/\1 \2/')
    # shellcheck disable=SC2086
    set -- $left
    [ "${2:-0}" -lt "${1:-0}" ] || fail "the stopped run read every cell: $left"
    focus '^Remap Font$' && xdotool key Escape
    window_gone '^Remap Font$' 100 || fail "Escape did not close the remapping dialog"
  else
    fail "Auto Correct showed no progress window with Stop"
  fi
fi
stop_program
cmp -s "$work/shifted.pdf" "$work/stopped.pdf" || fail "the stopped Auto Correct changed the file"

# Without recognition data: refused, the package named, the file unchanged.
mkdir -p "$work/emptydata"
cp "$work/shifted.pdf" "$work/nodata.pdf"
if TESSDATA_PREFIX=$work/emptydata auto_correct "$work/nodata.pdf"; then
  if wait_for '^alert .*tesseract-ocr-eng' 1 20; then
    xdotool key Return
    sleep 0.3
    xdotool key Escape
    sleep 0.5
    xdotool key ctrl+q
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  else
    fail "no message naming tesseract-ocr-eng: $(grep -E '^(alert|remap autocorrect)' "$TARVO_EVENT_LOG")"
  fi
  grep -q '^remap update font=' "$TARVO_EVENT_LOG" && fail "a font was updated without recognition data"
fi
stop_program
cmp -s "$work/shifted.pdf" "$work/nodata.pdf" || fail "the refused Auto Correct changed the file"

echo "auto correct: $failures failure(s)"
[ "$failures" -eq 0 ]
