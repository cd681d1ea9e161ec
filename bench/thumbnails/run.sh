#!/usr/bin/env bash
# Page thumbnails and the comment panes and dialogs: the program (Release) under a virtual X
# server. On texlive-base's luatex.pdf (324 pages): F8 shows the thumbnails pane, whose worker
# renders every page's picture: the program's CPU from F8 to "thumbs done" (utime + stime of
# all its threads, from /proc) and its resident set's growth over the open file's, against GNU
# time -v `pdftoppm -scale-to 120 -png` of the whole file. The wall time from F8 to the pane's
# list being placed (the log polled every 10 ms, and the program's own time from the command to
# the list's placing), then Ctrl+F9's to the comments pane's filled list. Then on the
# four-page sample, drawing with no user name stored: the User Name dialog, the note's text
# dialog, and the Note, Square and Stamp Properties dialogs (median of 5), each from its keys
# to its showing. One run.
# Usage: bench/thumbnails/run.sh BUILD-RELEASE [CORPUS] (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${2:-$root/../shared/corpus}
# shellcheck source=../gui_bench_lib.sh
source "$root/bench/gui_bench_lib.sh"
manual=/usr/share/texlive/texmf-dist/doc/luatex/base/luatex.pdf
[ -f "$manual" ] || { echo "no luatex.pdf (texlive-base)"; exit 1; }
# logged_ms PATTERN: the ms until the log holds one more line matching PATTERN than before the
# keys that follow (xdotool arguments) were sent, polled every 10 ms; "-" after 60 s.
logged_ms() {
  local pattern=$1 before start
  shift
  before=$(grep -cE "$pattern" "$TARVO_EVENT_LOG")
  start=$(now_ms)
  xdotool "$@"
  for _ in $(seq 1 6000); do
    [ "$(grep -cE "$pattern" "$TARVO_EVENT_LOG")" -gt "$before" ] && { echo $(($(now_ms) - start)); return; }
    sleep 0.01
  done
  echo -
}
verdict() { [ "$1" != - ] && [ "$1" -le 150 ] && echo ok || echo over; }

cp "$manual" "$work/luatex.pdf"
title='luatex.pdf - Tarvo'
start_program "$work/luatex.pdf" "$title"
sleep 1
open_kb=$(rss_kb "$pid"); open_hwm=$(hwm_kb "$pid")
before=$(cpu_ms "$pid"); start=$(now_ms)
listed=$(logged_ms '^thumbs list at=' key F8)
own=$(grep -E '^thumbs list at=' "$TARVO_EVENT_LOG" | tail -1 | sed -n -E 's/.* ms=([0-9]+).*/\1/p')
wait_for '^thumbs done' 1 900 > /dev/null || { echo "the thumbnails were not all made"; exit 1; }
after=$(cpu_ms "$pid"); wall=$(($(now_ms) - start))
hwm=$(hwm_kb "$pid")
made=$(grep -c '^thumb [0-9]* /' "$TARVO_EVENT_LOG")
focus "$title" > /dev/null
comments=$(logged_ms '^pane comments items=' key ctrl+F9)
quit_with_ctrl_q
cpu=$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')
mkdir -p "$work/ref"
peer_time "$work/pdftoppm" pdftoppm -scale-to 120 -png "$work/luatex.pdf" "$work/ref/p"
echo "F8 to the pane's list: $listed ms (the program's own ${own:--} ms) $(verdict "$listed")"
echo "Ctrl+F9 to the comments pane's list: $comments ms $(verdict "$comments")"
echo "thumbnails: tarvo $made pictures, cpu $cpu ms (wall $wall ms), peak rss $hwm kB, grew $((hwm - open_hwm)) kB over the open file's $open_kb kB;" \
  "pdftoppm $(ls "$work/ref" | wc -l) pictures, cpu $peer_ms ms, peak rss $peer_kb kB"
echo "ratios: cpu $(ratio "$cpu" "$peer_ms"), rss growth over pdftoppm's peak $(ratio "$((hwm - open_hwm))" "$peer_kb")"

# ---- the comment dialogs, drawing on the four-page sample ----
profile=$work/config/tarvo/profile.ini
sed -i '/^UserName=/d' "$profile"
# The annotation bar shown (the square tool has no key).
sed -i 's/^\[Settings\]$/[Settings]\nShownToolbars=NavBar,PagesBar,StdBar,TextFormatBar,ToolBar,AnnotBar/' "$profile"
sed -i 's/^\[TaskDialog\]$/[FirstBoot]\nRestToolbars=0\n[TaskDialog]/' "$profile"
src="$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"
cp "$src" "$work/draw.pdf"
height=$(pdfinfo "$src" | sed -n -E 's/^Page size: *[0-9.]+ x ([0-9.]+).*/\1/p' | cut -d. -f1)
py() { sy "$((height - $1))"; }
title='draw.pdf - Tarvo'
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/draw.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' 1 120 > /dev/null || { echo "page 1 not drawn"; exit 1; }
focus "$title" > /dev/null
settle_draw
wait_for '^bar-tools' > /dev/null || { echo "the comment tools are not on the bars"; exit 1; }
# own_ms NAME: the dialog's own making time of its latest showing.
own_ms() { grep -E "^dialog-shown $1 " "$TARVO_EVENT_LOG" | tail -1 | sed -n -E 's/.* ms=([0-9]+).*/\1/p'; }
drag() {
  xdotool mousemove "$(sx "$1")" "$(py "$2")" sleep 0.3 mousedown 1 sleep 0.2 \
    mousemove "$(sx $((($1 + $3) / 2)))" "$(py $((($2 + $4) / 2)))" sleep 0.2 mousemove "$(sx "$3")" "$(py "$4")" \
    sleep 0.3 mouseup 1
}
xdotool key s
wait_for '^mode 22$' > /dev/null
xdotool mousemove "$(sx 300)" "$(py 700)" sleep 0.3
shown_header
w=$(logged_ms '^dialog-shown UserName ' click 1)
d=$(own_ms UserName)
printf '%-18s %8s %9s %7s  %s\n' UserName "$w" "${d:--}" "${d:--}" "$(verdict "${d:-$w}")"
focus '^User Name$' > /dev/null
xdotool key ctrl+a type "Ann Author"
xdotool key Return
wait_for '^username-stored ' > /dev/null
focus "$title" > /dev/null
w=$(logged_ms '^dialog-shown TreeNodeText ' mousemove "$(sx 300)" "$(py 700)" sleep 0.3 click 1)
d=$(own_ms TreeNodeText)
printf '%-18s %8s %9s %7s  %s\n' TreeNodeText "$w" "${d:--}" "${d:--}" "$(verdict "${d:-$w}")"
xdotool type "Bench note"
xdotool key Return
wait_for '^annot-contents page=1' > /dev/null
focus "$title" > /dev/null
# Properties of the annotation at a page point: the second entry of its menu.
props() { echo mousemove "$(sx "$1")" "$(py "$2")" sleep 0.3 click 3 sleep 0.6 key Down Down Return; }
# shellcheck disable=SC2046
shown_median NoteDialog "$title" 5 $(props 300 700)
tool() { grep '^bar-tools' "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.* $1=([0-9]+),([0-9]+).*/\1 \2/"; }
# shellcheck disable=SC2046
xdotool mousemove $(tool 3426) sleep 0.3 click 1
wait_for '^mode 31$' > /dev/null
drag 72 500 216 600
wait_for '^annot-made mode=31' > /dev/null || echo "no square drawn"
# shellcheck disable=SC2046
shown_median NoteShapeDialog "$title" 5 $(props 144 600)
xdotool key m
wait_for '^mode 36$' > /dev/null
drag 300 420 444 390
wait_for '^annot-made mode=36' > /dev/null || echo "no stamp placed"
# shellcheck disable=SC2046
shown_median StampDialog "$title" 5 $(props 372 405)
# The drawn file is not saved.
kill "$pid"; wait "$pid" 2> /dev/null; pid=
