#!/usr/bin/env bash
# The page thumbnails pane under a virtual X server (run by xvfb-run with a tall screen), on an
# 11-page file whose pages read "Original page N": F8 shows the pane, whose pictures the worker
# renders (each close to poppler's at the same size); cell 3, Shift+cell 4, dragged onto cell 7
# move those pages after page 7 (cell 6 then shows old page 3's picture) and the save keeps that
# order; Delete on two cells, Yes, deletes them; Delete on every cell is refused; a PDF file
# named in capitals, dropped on the pane from another program, goes in through the Insert Pages
# dialog and its pages are drawn from that file. Every wait polls the program's event log.
# Usage: gui_thumbs.sh TARVO CORPUS [--full]  (--full: also the first 20 pages of a TeX Live
# manual, each thumbnail against poppler's)
tarvo=$1
corpus=$2
full=$3
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v compare >/dev/null && command -v pdftoppm >/dev/null || { echo "compare or pdftoppm missing"; exit 77; }

# The list's screen place and the centre of cell N (from 1) while the list is not scrolled.
cell() {
  local l; l=$(grep -E '^thumbs list at=' "$TARVO_EVENT_LOG" | tail -1)
  local x y
  x=$(echo "$l" | sed -E 's/.* at=([0-9]+),([0-9]+).*/\1/'); y=$(echo "$l" | sed -E 's/.* at=([0-9]+),([0-9]+).*/\2/')
  echo $((x + 75)) $((y + ($1 - 1) * 150 + 75))
}
# Cells A to B selected: a click on A, Shift+click on B.
select_cells() {
  # shellcheck disable=SC2046
  xdotool mousemove $(cell "$1") click 1 sleep 0.3 mousemove $(cell "$2") keydown shift click 1 keyup shift sleep 0.3
}
# The thumbnail of page N as last rendered.
thumb_of() { grep -E "^thumb $1 /" "$TARVO_EVENT_LOG" | tail -1 | cut -d' ' -f3; }
# close_to PICTURE PDF PAGE: the picture is within 2% RMSE of poppler's rendering at 120 pixels.
close_to() {
  pdftoppm -f "$3" -l "$3" -singlefile -scale-to 120 -png "$2" "$work/ref" || return 1
  local e
  e=$(compare -metric RMSE "$1" "$work/ref.png" null: 2>&1 | sed -E 's/.*\(([0-9.e-]+)\).*/\1/')
  awk -v e="$e" 'BEGIN { exit !(e + 0 <= 0.02) }' || { echo "RMSE $e"; return 1; }
}
# The page texts of a PDF, one line each.
pages_of() {
  local n i; n=$(qpdf --show-npages "$1")
  for i in $(seq 1 "$n"); do pdftotext -f "$i" -l "$i" "$1" - | tr -d '\f' | tr -s '\n ' ' ' | sed -E 's/ +$//'; echo; done
}

start() {
  "$tarvo" "$1" &
  pid=$!
  wait_for '^draw page=1 ' || fail "page 1 not drawn"
  focus "$(basename "$1") - Tarvo"
  frame=$(xdotool search --onlyvisible --limit 1 --name "Tarvo$"); xdotool windowmove "$frame" 0 0 windowsize "$frame" 1100 1950
  sleep 0.5
}

if [ "$full" = "--full" ]; then
  manual=/usr/share/texlive/texmf-dist/doc/luatex/base/luatex.pdf
  qpdf --empty --pages "$manual" 1-20 -- "$work/manual.pdf" || fail "manual pages not taken"
  start "$work/manual.pdf"
  xdotool key F8
  wait_for '^thumbs done' 1 120 || fail "the thumbnails were not all made"
  for n in $(seq 1 20); do
    f=$(thumb_of "$n")
    [ -n "$f" ] && close_to "$f" "$work/manual.pdf" "$n" || fail "thumbnail $n differs from poppler's"
  done
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
  : > "$TARVO_EVENT_LOG"
fi

cp "$corpus/qpdf/11-pages.pdf" "$work/pages.pdf"
start "$work/pages.pdf"
xdotool key F8
wait_for '^pane thumbnails shown' || fail "F8 did not show the thumbnails"
wait_for '^thumbs done' 1 60 || fail "the thumbnails were not all made"
[ "$(grep -c -E '^thumb [0-9]+ /' "$TARVO_EVENT_LOG")" -eq 11 ] || fail "not one picture for each of the 11 pages"
for n in 1 6 11; do
  f=$(thumb_of "$n")
  [ -n "$f" ] && close_to "$f" "$work/pages.pdf" "$n" || fail "thumbnail $n differs from poppler's"
done
wait_for '^thumbs list at=' || fail "the list's place is not known"
old3=$(thumb_of 3)

# Cells 3 and 4 onto cell 7.
select_cells 3 4
read -r x4 y4 <<< "$(cell 4)"
read -r x7 y7 <<< "$(cell 7)"
xdotool mousemove "$x4" "$y4" mousedown 1 sleep 0.2 mousemove "$x4" $((y4 + 20)) sleep 0.2 \
  mousemove "$x7" $((y7 - 40)) sleep 0.2 mousemove "$x7" "$y7" sleep 0.3 mouseup 1
wait_for '^thumbs drag from=4 count=2' || fail "the drag of two cells did not start"
wait_for '^thumbs moved to=7' || fail "the dropped cells did not move the pages"
grep -q "^thumb-cell 6 $old3\$" "$TARVO_EVENT_LOG" || fail "cell 6 does not hold old page 3's picture"
focus 'pages.pdf - Tarvo'
xdotool key ctrl+s
wait_for '^saved ' || fail "the reordered file was not saved"
want=$(for n in 1 2 5 6 7 3 4 8 9 10 11; do echo "Original page $n"; done)
[ "$(pages_of "$work/pages.pdf")" = "$want" ] || fail "saved page order: $(pages_of "$work/pages.pdf" | tr '\n' ,)"
wait_for '^thumbs done' 2 60 || fail "the thumbnails were not made again after the save"

# Delete on cells 1 and 2, Yes.
select_cells 1 2
xdotool key Delete
wait_for '^alert Are you sure that you want to delete the selected page' || fail "Delete did not ask"
xdotool key Return
wait_for '^pages-deleted count=2 pages=9' || fail "Delete, Yes did not delete the two pages"

# Every cell: refused.
wait_for '^thumbs done' 3 60 || fail "the thumbnails were not restarted after the deletion"
select_cells 1 9
xdotool key Delete
wait_for '^alert Are you sure' 2 || fail "Delete on every cell did not ask"
xdotool key Return
wait_for '^thumbs delete refused' || fail "deleting every page was not refused"
wait_for '^alert You cannot delete all pages in the document' || fail "the refusal was not told"
xdotool key Return
sleep 0.3

# A PDF dropped from another program (its name in capitals, kept as given).
mkdir -p "$work/Drop Folder"
qpdf --empty --pages "$corpus/qpdf/11-pages.pdf" 1-2 -- "$work/Drop Folder/Two PAGES.PDF"
if /usr/bin/python3 -c 'import gi' 2>/dev/null; then
  /usr/bin/python3 "$here/drag_source.py" "$work/Drop Folder/Two PAGES.PDF" 1150 60 &
  src=$!
  wait_for_window() { timeout 20 xdotool search --sync --onlyvisible --name "drag source" >/dev/null; }
  if wait_for_window; then
    read -r xd yd <<< "$(cell 3)"
    xdotool mousemove 1180 90 sleep 0.3 mousedown 1 sleep 0.2 mousemove 1170 100 sleep 0.2 mousemove 900 200 \
      sleep 0.2 mousemove "$xd" "$yd" sleep 0.3 mousemove $((xd + 2)) $((yd + 2)) sleep 0.3 mouseup 1
    wait_for "^thumbs drop $work/Drop Folder/Two PAGES.PDF\$" || fail "the dropped file was not taken as named"
    if wait_for '^dialog-shown InsertPages'; then
      xdotool key Return
      wait_for '^pages-inserted at=[0-9]+ count=2 pages=11' || fail "the dropped file's two pages did not go in"
      wait_for '^thumbs done' 4 60 || fail "the inserted pages' pictures were not made"
    fi
  else
    fail "the drag source did not show"
  fi
  kill "$src" 2>/dev/null; wait "$src" 2>/dev/null
fi

kill "$pid"; wait "$pid" 2>/dev/null; pid=
[ "$failures" -eq 0 ] && echo "gui thumbs: all passed"
exit "$failures"
