#!/usr/bin/env bash
# Text > Character Palette... on screen, under a virtual X server (run by xvfb-run):
# - with the caret after a word of a groff page (an embedded Type 1 subset), the palette opens
#   on the caret's font, whole; a search for "g" finds the one cell of the subset that shows g;
#   Insert types it at the caret, and the saved page reads the word with a g added;
# - the same on a word processor's page whose TrueType subset numbers its glyphs from 1 (codes
#   below 32 are the font's letters, not control characters): the saved page reads "Loremo";
# - Text > Remap fonts... on a groff page whose ToUnicode reads every letter one too far ("Uif
#   dbu"): "T" typed into the T's cell and hex 68 given to the h's cell, OK and Ctrl+S: the
#   page reads "Thf dbu"; the same edits cancelled leave the file identical and no font map of
#   the font in the settings file, and the dialog opened again shows the same cells;
# - at 1.5x text the palette is whole too.
# Usage: gui_charpalette.sh TARVO CORPUS
set -u
tarvo=$1
corpus=${2:-}
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v groff >/dev/null && command -v ps2pdf >/dev/null || { echo "no groff or ghostscript"; exit 77; }

printf '.nh\n.ps 14\nAlpha beta gamma\n' > "$work/page.ms"
groff -Tps -P-pletter "$work/page.ms" > "$work/page.ps" && ps2pdf "$work/page.ps" "$work/groff.pdf" || { echo "groff failed"; exit 77; }

# open_page FILE: starts the program on FILE at page width with a fresh event log; returns once
# page 1 is drawn, the window focused and the page located.
open_page() {
  local name; name=$(basename "$1")
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$1" /view=Width &
  pid=$!
  wait_for '^draw page=1 ' || { fail "$name: page 1 not drawn"; return 1; }
  sleep 0.2
  focus "$name - Tarvo" || { fail "$name: no main window"; return 1; }
  locate
}

# palette_insert FILE WORD SEARCH: opens FILE, puts the caret after WORD (pdftotext's word
# box), opens the palette from the Text menu, searches for SEARCH, inserts the first hit, closes
# the palette and saves.
palette_insert() {
  local file=$1 word=$2 search=$3 name wx wy
  name=$(basename "$file")
  open_page "$file" || return 1
  read -r wx wy <<< "$(pdftotext -bbox -f 1 -l 1 "$file" - |
    sed -n -E "s/.*xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">$word<.*/\1 \2/p" | head -1)"
  xdotool key t; wait_for '^mode 10$' || { fail "$name: text tool not selected"; return 1; }
  xdotool mousemove "$(sx "$(awk -v x="$wx" 'BEGIN { print x + 0.6 }')")" "$(sy "$(awk -v y="$wy" 'BEGIN { print y - 4 }')")" \
    sleep 0.6 click 1
  wait_for "^text-open page=1 .*$word" || { fail "$name: the click did not open the line of '$word'"; return 1; }
  # Text: "&Character Palette..." shares its key with "Special &Characters..." after it, so C
  # picks it without choosing it (counting Down presses over the enabled items broke whenever
  # another item of the menu became enabled).
  xdotool key alt+t
  sleep 0.5
  xdotool key c Return
  wait_for '^dialog-shown InsertCharDialog ' || { fail "$name: no character palette"; return 1; }
  local shown; shown=$(grep '^dialog-shown InsertCharDialog ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "$name: controls of the palette are cut: $shown"
  grep -q '^charpalette font=.* chars=[1-9]' "$TARVO_EVENT_LOG" || fail "$name: the palette shows no font's characters"
  xdotool key alt+d; xdotool type "$search"; xdotool key alt+s
  wait_for '^charpalette search hits=' || { fail "$name: the search did not run"; return 1; }
  grep -q '^charpalette search hits=1$' "$TARVO_EVENT_LOG" || fail "$name: '$search' found $(grep '^charpalette search' "$TARVO_EVENT_LOG")"
  xdotool key alt+i
  wait_for '^charpalette insert code=[0-9]+ rc=0' || { fail "$name: Insert typed nothing"; return 1; }
  xdotool key Escape
  sleep 0.5
  xdotool key ctrl+s
  wait_for "^saved $file" || { fail "$name: save did not finish"; return 1; }
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
  qpdf --check "$file" > /dev/null || fail "$name: the saved file is not clean"
}

cp "$work/groff.pdf" "$work/type1.pdf"
if palette_insert "$work/type1.pdf" Alpha g; then
  line=$(pdftotext -raw "$work/type1.pdf" - | head -1)
  [[ "$line" == "Alphag beta gamma"* ]] || fail "groff page reads '$line', want 'Alphag beta gamma'"
fi

sample=$corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf
if [ -f "$sample" ]; then
  cp "$sample" "$work/subset.pdf"
  if palette_insert "$work/subset.pdf" Lorem o; then
    line=$(pdftotext -raw "$work/subset.pdf" - | head -1)
    [[ "$line" == "Loremo ipsum"* ]] || fail "the word processor's page reads '$line', want 'Loremo ipsum'"
  fi
fi

# A groff page "The cat" with every code's ToUnicode one letter on.
printf '.nh\n.ps 14\nThe cat\n' > "$work/cat.ms"
groff -Tps -P-pletter "$work/cat.ms" > "$work/cat.ps" && ps2pdf "$work/cat.ps" "$work/cat.pdf" || { echo "groff failed"; exit 77; }
shift_tounicode "$work/cat.pdf" "$work/shifted.pdf" || { echo "pikepdf failed"; exit 77; }
shifted=$(pdftotext -raw "$work/shifted.pdf" - | head -1)
[[ "$shifted" == "Uif dbu"* ]] || fail "the shifted page reads '$shifted' before any remapping, want 'Uif dbu'"
# remap_edits FILE: opens FILE, the remapping of its fonts from the Text menu, T typed into the
# T's cell (the cells in code order: space, T, a, c, e, h, t) and hex 68 given to the h's.
remap_edits() {
  local name; name=$(basename "$1")
  open_page "$1" || return 1
  xdotool key alt+t r
  wait_for '^dialog-shown FontEncodingDlg ' || { fail "$name: no remapping dialog"; return 1; }
  shown=$(grep '^dialog-shown FontEncodingDlg ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "$name: controls of the remapping dialog are cut: $shown"
  sleep 0.5
  read -r gx gy gw gh <<< "$(sed -n -E 's/^charpalette grid ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)/\1 \2 \3 \4/p' "$TARVO_EVENT_LOG" | tail -1)"
  xdotool mousemove $((gx + gw * 3 / 10)) $((gy + gh / 6)) click 1
  sleep 0.3
  xdotool type T
  xdotool mousemove $((gx + gw / 10)) $((gy + gh / 2)) click 1
  sleep 0.3
  xdotool key alt+h ctrl+a; xdotool type 68; xdotool key Tab
  wait_for '^remap export code=104' || { fail "$name: the hex field remapped nothing"; return 1; }
}
stop_program() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=; }
cp "$work/shifted.pdf" "$work/remap.pdf"
if ! remap_edits "$work/remap.pdf"; then
  [ -n "${TARVO_SCREENSHOTS:-}" ] && import -window root "$TARVO_SCREENSHOTS/remap-failed.png"
  stop_program
else
  read -r bx by bw bh <<< "$(sed -n -E 's/^charpalette button ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)/\1 \2 \3 \4/p' "$TARVO_EVENT_LOG" | tail -1)"
  xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
  wait_for '^remap update font=.* rc=0' || fail "OK wrote no font's encoding"
  # The save key goes to the main window once the dialog has closed (sent while it was still
  # up, the key was lost under load).
  window_gone '^Remap Font$' 100
  focus 'remap.pdf - Tarvo' && xdotool key ctrl+s
  wait_for "^saved $work/remap.pdf" || fail "the remapped page was not saved"
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
  qpdf --check "$work/remap.pdf" > /dev/null || fail "the remapped file is not clean"
  line=$(pdftotext -raw "$work/remap.pdf" - | head -1)
  [[ "$line" == "Thf dbu"* ]] || fail "the remapped page reads '$line', want 'Thf dbu'"
fi
cp "$work/shifted.pdf" "$work/cancel.pdf"
if ! remap_edits "$work/cancel.pdf"; then
  stop_program
else
  xdotool key Escape
  # Opened again, the kept dialog shows the font afresh: the same cells, whole, from the
  # cancelled dialog's place.
  window_gone '^Remap Font$' 100
  focus 'cancel.pdf - Tarvo' && xdotool key alt+t r
  if wait_for '^dialog-shown FontEncodingDlg ' 2; then
    shown=$(grep '^dialog-shown FontEncodingDlg ' "$TARVO_EVENT_LOG" | tail -1)
    [[ "$shown" == *" cut=0"* ]] || fail "shown again, the remapping dialog's controls are cut: $shown"
    cells=$(grep -E '^charpalette font=' "$TARVO_EVENT_LOG" | sed -E 's/.* chars=//')
    [ "$(echo "$cells" | wc -l)" -ge 2 ] && [ "$(echo "$cells" | head -1)" = "$(echo "$cells" | tail -1)" ] ||
      fail "shown again, the remapping dialog's cells differ: $(echo "$cells" | tr '\n' ' ')"
    [ "$(grep -c '^charpalette grid ' "$TARVO_EVENT_LOG")" -ge 2 ] || fail "shown again, the remapping dialog placed no grid"
    xdotool key Escape
    window_gone '^Remap Font$' 100
  else
    fail "the remapping dialog did not open again"
  fi
  focus 'cancel.pdf - Tarvo'
  sleep 0.5
  xdotool key ctrl+q
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
  cmp -s "$work/shifted.pdf" "$work/cancel.pdf" || fail "Cancel changed the file"
  if grep -rqs 'FONT MAP:.*Times' "$work/data" "$work/config"; then fail "Cancel left a font map in the settings"; fi
fi

# Whole at one and a half times the text size.
cp "$work/groff.pdf" "$work/large.pdf"
export GDK_DPI_SCALE=1.5
if open_page "$work/large.pdf"; then
  read -r wx wy <<< "$(pdftotext -bbox -f 1 -l 1 "$work/large.pdf" - |
    sed -n -E 's/.*xMax="([0-9.]+)" yMax="([0-9.]+)">beta<.*/\1 \2/p' | head -1)"
  xdotool key t; wait_for '^mode 10$'
  xdotool mousemove "$(sx "$wx")" "$(sy "$(awk -v y="$wy" 'BEGIN { print y - 4 }')")" sleep 0.6 click 1
  wait_for '^text-open page=1' && { xdotool key alt+t; sleep 0.5; xdotool key c Return; }
  if wait_for '^dialog-shown InsertCharDialog '; then
    shown=$(grep '^dialog-shown InsertCharDialog ' "$TARVO_EVENT_LOG" | tail -1)
    [[ "$shown" == *" cut=0"* ]] || fail "at 1.5x the palette's controls are cut: $shown"
    xdotool key Escape
    sleep 0.5
    xdotool key alt+t r
    if wait_for '^dialog-shown FontEncodingDlg '; then
      shown=$(grep '^dialog-shown FontEncodingDlg ' "$TARVO_EVENT_LOG" | tail -1)
      [[ "$shown" == *" cut=0"* ]] || fail "at 1.5x the remapping dialog's controls are cut: $shown"
      xdotool key Escape
    else
      fail "no remapping dialog at 1.5x"
    fi
  else
    fail "no character palette at 1.5x"
  fi
fi
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=

echo "character palette: $failures failure(s)"
[ "$failures" -eq 0 ]
