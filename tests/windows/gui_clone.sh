#!/usr/bin/env bash
# Objects cloned across pages, under a virtual X server (run by xvfb-run), on ghostscript
# files whose page 1 holds an image: Edit > Copy Across Pages... over 10 pages, odd pages
# only, undone with one Ctrl+Z and done again, then saved: pdfimages counts 2, 0, 1, 0, ...
# With "Num Batch Pages" 4 on cl-3.pdf beside an existing cl-04.pdf: the backup question, the
# batches saved to cl-05.pdf, cl-04.pdf unchanged. Escape once "Cloning to page 5" of 120 shows:
# the run stops there, later pages get none, and the saved file is clean for qpdf --check.
# Whole at 1.5x, where Edit > Delete Across Pages... then deletes the image and its copies on
# every page.
# Usage: gui_clone.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

command -v qpdf >/dev/null && command -v pdfimages >/dev/null || { echo "no qpdf or pdfimages"; exit 77; }
# make_doc PAGES FILE: 300 x 300 pt pages "Pk" over 40 lines of small text, page 1 with an
# 8 x 8 image at 50..150 pt.
make_doc() {
  {
    echo '%!PS'
    echo '<< /PageSize [300 300] >> setpagedevice /Helvetica findfont 40 scalefont setfont'
    echo 'gsave 50 50 translate 100 100 scale 8 8 8 [8 0 0 -8 0 8] {<00ff00ff00ff00ff>} image grestore'
    echo '/lines { /Helvetica findfont 6 scalefont setfont 0 1 39 { 10 exch 7 mul 5 add moveto (filler text line) show } for'
    echo '  /Helvetica findfont 40 scalefont setfont } def'
    for k in $(seq 1 "$1"); do echo "lines 200 250 moveto (P$k) show showpage"; done
  } > "$work/make.ps"
  ps2pdf "$work/make.ps" "$2"
}
make_doc 10 "$work/ten.pdf" || { echo "no ghostscript"; exit 77; }
# Images per page, one count a line.
per_page() {
  local n; n=$(qpdf --show-npages "$1")
  pdfimages -list "$1" | awk -v n="$n" 'NR > 2 { c[$1]++ } END { for (p = 1; p <= n; p++) print c[p] + 0 }'
}

# start FILE: the program on the file, fitted, with the image selected by the object tool.
start() {
  [ -n "${KEEPLOG:-}" ] && cat "$TARVO_EVENT_LOG" >> "$KEEPLOG"
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$1" /view=Fit &
  pid=$!
  wait_for '^draw page=1 ' || { fail "page 1 of $1 not drawn"; return 1; }
  settle_draw
  focus "$(basename "$1") - Tarvo" || return 1
  xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
  xdotool mousemove "$(sx 100)" "$(sy 200)" sleep 0.6 click 1
  wait_for '^select count=[1-9]' || { fail "the click on the image selected nothing"; return 1; }
}
# Edit > Copy Across Pages... by keys: the Signature submenu's mnemonic, back, two items up.
open_clone() {
  local before; before=$(grep -c '^dialog-shown CloneAcrossPages ' "$TARVO_EVENT_LOG")
  xdotool key alt+e sleep 0.4 key g sleep 0.3 key Left sleep 0.2 key Up sleep 0.1 key Up sleep 0.1 key Return
  wait_for '^dialog-shown CloneAcrossPages ' $((before + 1)) 10
}
# Clone (Enter) and the question whether to proceed (Enter).
run_clone() {
  local runs; runs=$(grep -c '^across-pages-done ' "$TARVO_EVENT_LOG")
  xdotool key Return
  wait_for '^alert Are you sure you want to proceed' $((runs + 1)) 10 && xdotool key Return
  [ -z "${1:-}" ] || { wait_for '^alert Please ensure you have a backup' 1 10 && xdotool key Return; }
  wait_for '^across-pages-done ' $((runs + 1)) 60
}
# Screen centre of the clone dialog's control n (1 the restriction list, 2 Clone).
at() { grep '^clone-dialog at=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=//' | tr ';' '\n' | sed -n "$1p"; }
# Odd pages only: the restriction list opened with a click, two entries down; the focus back on
# Clone (the default button) with a click there that only presses it down and a key up.
odd_only() {
  local p; p=$(at 1)
  xdotool mousemove "${p%,*}" "${p#*,}" click 1 sleep 0.6 key Down sleep 0.2 key Down sleep 0.2 key Return sleep 0.3
  wait_for '^across-pages-restriction 2$' 1 5 || fail "odd pages only could not be chosen"
  p=$(at 2)
  xdotool mousemove "${p%,*}" "${p#*,}" mousedown 1 sleep 0.2 mousemove 0 0 sleep 0.1 mouseup 1 sleep 0.3
}

# Odd pages of ten, undone, done again.
if start "$work/ten.pdf"; then
  if open_clone; then
    shown=$(grep '^dialog-shown CloneAcrossPages ' "$TARVO_EVENT_LOG" | tail -1)
    [[ "$shown" == *" cut=0"* ]] || fail "controls of the clone dialog are cut: $shown"
    odd_only
    run_clone || fail "the clone run did not end"
    grep '^across-pages-run ' "$TARVO_EVENT_LOG" | tail -1 | grep -q 'restriction=2 pages=5 batch=$' ||
      fail "clone run: $(grep '^across-pages-run ' "$TARVO_EVENT_LOG" | tail -1)"
    focus 'ten.pdf - Tarvo'
    xdotool key ctrl+z
    sleep 1
    xdotool key v; sleep 0.3
    xdotool mousemove "$(sx 100)" "$(sy 200)" sleep 0.6 click 1
    wait_for '^select count=[1-9]' 2 || fail "the image could not be selected again"
    if open_clone; then
      odd_only
      run_clone || fail "the second clone run did not end"
    else
      fail "the clone dialog did not open again"
    fi
  else
    fail "Edit > Copy Across Pages... showed no dialog"
  fi
  focus 'ten.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $work/ten.pdf" || fail "save did not finish"
  quit_with_ctrl_q
  [ "$(per_page "$work/ten.pdf" | tr '\n' ' ')" = "2 0 1 0 1 0 1 0 1 0 " ] ||
    fail "images per page after clone, undo, clone: $(per_page "$work/ten.pdf" | tr '\n' ' ')"
fi

# Batches of 4 on cl-3.pdf: cl-04.pdf is someone else's and stays.
cp "$work/ten.pdf" "$work/ten-saved.pdf"
make_doc 10 "$work/cl-3.pdf"
cp "$work/ten-saved.pdf" "$work/cl-04.pdf"
before=$(md5sum < "$work/cl-04.pdf")
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nNum Batch Pages =4;\n[-- END --]\n' > "$work/data/tarvo/Tarvo.cfg"
if start "$work/cl-3.pdf"; then
  if open_clone; then
    run_clone backup || fail "the batch clone run did not end"
    grep -q "^across-pages-batch-saved $work/cl-05.pdf ok=1" "$TARVO_EVENT_LOG" ||
      fail "no batch saved to cl-05.pdf: $(grep '^across-pages-' "$TARVO_EVENT_LOG" | tr '\n' '|')"
  else
    fail "no clone dialog on cl-3.pdf"
  fi
  focus 'cl-05.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $work/cl-05.pdf" || fail "the last batch was not saved"
  quit_with_ctrl_q
fi
[ "$(md5sum < "$work/cl-04.pdf")" = "$before" ] || fail "cl-04.pdf was overwritten"
[ -f "$work/cl-05.pdf" ] && { qpdf --check "$work/cl-05.pdf" >/dev/null 2>&1 || fail "cl-05.pdf is not clean"; }
rm -f "$work/data/tarvo/Tarvo.cfg"

# Escape at page 5 of 120: the run holds at that line until the key comes, however late a
# loaded machine starts xdotool.
make_doc 120 "$work/long.pdf"
export TARVO_TEST_PROGRESS_HOLD="Cloning to page 5"
if start "$work/long.pdf"; then
  if open_clone; then
    xdotool key Return
    wait_for '^alert Are you sure you want to proceed' 1 10 && xdotool key Return
    wait_for '^page-range-progress held text=Cloning to page 5$' 1 60 || fail "the run never reached page 5"
    focus '^Clone Across Pages$'
    xdotool key Escape
    wait_for '^across-pages-done ' 1 60 || fail "the long clone run did not end"
  else
    fail "no clone dialog on the long file"
  fi
  done_line=$(grep '^across-pages-done ' "$TARVO_EVENT_LOG" | tail -1)
  stopped=$(echo "$done_line" | sed -E 's/.* pages=([0-9]+).*/\1/')
  [[ "$done_line" == *" cancelled=1 "* ]] || fail "Escape did not stop the run: $done_line"
  focus 'long.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $work/long.pdf" || fail "save of the stopped run did not finish"
  quit_with_ctrl_q
  qpdf --check "$work/long.pdf" >/dev/null 2>&1 || fail "qpdf --check finds faults after the stopped run"
  counts=$(per_page "$work/long.pdf" | tr '\n' ' ')
  # Page 1 has its own and a copy; pages 2 .. stopped-1 one copy each; the rest none.
  want="2 $(for p in $(seq 2 120); do [ "$p" -lt "${stopped:-0}" ] && printf '1 ' || printf '0 '; done)"
  [ "${stopped:-0}" -ge 5 ] && [ "${stopped:-0}" -lt 120 ] || fail "stopped after $stopped pages"
  [ "$counts" = "$want" ] || fail "images per page after Escape (stopped at $stopped): $counts"
fi
unset TARVO_TEST_PROGRESS_HOLD

# Whole at 1.5x text scale too; then Edit > Delete Across Pages... takes the image and its
# copies away from every page.
export GDK_DPI_SCALE=1.5
if start "$work/ten-saved.pdf"; then
  if open_clone; then
    shown=$(grep '^dialog-shown CloneAcrossPages ' "$TARVO_EVENT_LOG" | tail -1)
    [[ "$shown" == *" cut=0"* ]] || fail "controls of the clone dialog are cut at 1.5x: $shown"
    xdotool key Escape
  else
    fail "no clone dialog at 1.5x"
  fi
  focus 'ten-saved.pdf - Tarvo'
  xdotool key v; sleep 0.3
  xdotool mousemove "$(sx 100)" "$(sy 200)" sleep 0.6 click 1
  wait_for '^select count=[1-9]' 2 || fail "the image could not be selected for the deletion"
  xdotool key alt+e sleep 0.4 key g sleep 0.3 key Left sleep 0.2 key Up sleep 0.1 key Return
  if wait_for '^dialog-shown DeleteAcrossPages ' 1 10; then
    shown=$(grep '^dialog-shown DeleteAcrossPages ' "$TARVO_EVENT_LOG" | tail -1)
    [[ "$shown" == *" cut=0"* ]] || fail "controls of the delete dialog are cut at 1.5x: $shown"
    run_clone || fail "the delete run did not end"
  else
    fail "Edit > Delete Across Pages... showed no dialog"
  fi
  focus 'ten-saved.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $work/ten-saved.pdf" || fail "save after the deletion did not finish"
  quit_with_ctrl_q
  [ "$(per_page "$work/ten-saved.pdf" | tr '\n' ' ')" = "0 0 0 0 0 0 0 0 0 0 " ] ||
    fail "images per page after Delete Across Pages: $(per_page "$work/ten-saved.pdf" | tr '\n' ' ')"
fi

[ "$failures" -eq 0 ] && echo "clone checks passed"
exit $((failures > 0))
