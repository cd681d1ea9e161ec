#!/usr/bin/env bash
# Find and replace: the program (Release) under a virtual X server. Ctrl+F, Ctrl+H,
# Ctrl+Shift+H and Ctrl+Alt+R on texlive-base's luatex.pdf (324 pages): the wall time from the
# key to the window's "shown" line, median of 5 (the find windows are made once and shown again).
# Find All "font" (case, whole words) over the folder of the 20 largest texlive-base manuals in
# Find & Replace in Files: the program's CPU from Find All to the run's end (utime + stime, from
# /proc) and its resident set's growth, against the summed `pdftotext F - | grep -cw font` and
# the largest of its peaks. Replace All "node" -> "deno" (case, whole words, the line refitted)
# on pages 1-200 of luatex.pdf in one run, then saved, against
# `ipdtool replace --case --word --fit line` of the same pages. One run.
# Usage: bench/findreplace/run.sh BUILD-RELEASE (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../gui_bench_lib.sh
source "$root/bench/gui_bench_lib.sh"
ipdtool=$build/bin/ipdtool
manual=/usr/share/texlive/texmf-dist/doc/luatex/base/luatex.pdf
docs=/usr/share/doc/texlive-doc
[ -f "$manual" ] || { echo "no luatex.pdf (texlive-base)"; exit 1; }
cp "$manual" "$work/luatex.pdf"
qpdf --empty --pages "$manual" 1-200 -- "$work/lua200.pdf"
mkdir -p "$work/files"
mapfile -t manuals < <(find -L "$docs" -name '*.pdf' -printf '%s %p\n' | sort -rn | head -20 | cut -d' ' -f2-)
cp "${manuals[@]}" "$work/files/"
# One run over the whole file: no page batches, so no backup question.
mkdir -p "$work/data/tarvo"
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nNum Batch Pages =1000;\n[-- END --]\n' > "$work/data/tarvo/Tarvo.cfg"

title='luatex.pdf - Tarvo'
start_program "$work/luatex.pdf" "$title"
shown_header
shown_median '^find-dialog shown' "$title" 5 key ctrl+f
shown_median '^replace-dialog shown' "$title" 5 key ctrl+h
shown_median '^files-dialog shown' "$title" 5 key ctrl+shift+h
shown_median '^redact-dialog shown' "$title" 5 key ctrl+alt+r

# at LINE NAME: the screen centre NAME=X,Y logged in LINE.
at() { echo "$1" | sed -E "s/.* $2=([0-9]+),([0-9]+).*/\1 \2/"; }
click() {
  # shellcheck disable=SC2046
  xdotool mousemove $(at "$1" "$2") sleep 0.3 click 1
}
xdotool key ctrl+shift+h
wait_for '^files-dialog shown' 6 30 > /dev/null || { echo "no files dialog"; exit 1; }
places=$(grep -E '^files-dialog places ' "$TARVO_EVENT_LOG" | tail -1)
focus 'Find & Replace in Files' > /dev/null
click "$places" find; xdotool key ctrl+a; xdotool type --delay 5 "font"
click "$places" case
click "$places" words
click "$places" ignore
click "$places" folder
wait_for '^folder-dialog ' 1 30 > /dev/null || { echo "Add Folder showed no chooser"; exit 1; }
sleep 0.5
xdotool key ctrl+l; sleep 0.3
xdotool type --delay 15 "$work/files/"; sleep 0.3
xdotool key Return; sleep 0.5
xdotool search --onlyvisible --name 'Add a folder' > /dev/null 2>&1 && xdotool key alt+s
focus 'Find & Replace in Files' > /dev/null
wait_for "^files-added .* rows=${#manuals[@]}\$" 1 60 > /dev/null || { echo "the folder's files were not listed"; exit 1; }
sleep 0.5
before=$(cpu_ms "$pid"); before_kb=$(rss_kb "$pid"); before_hwm=$(hwm_kb "$pid")
click "$places" findall
wait_for '^files-run find ' 1 1800 > /dev/null || { echo "Find All in files did not end"; exit 1; }
after=$(cpu_ms "$pid"); hwm=$(hwm_kb "$pid")
found=$(grep -E '^files-row ' "$TARVO_EVENT_LOG" | sed -n -E 's/.* count=([0-9]+).*/\1/p' | awk '{ s += $1 } END { print s + 0 }')
xdotool key Escape; sleep 0.5
focus "$title" > /dev/null
peer_sum=0 peer_top=0 peer_found=0
for m in "$work"/files/*.pdf; do
  peer_time "$work/pt" sh -c "pdftotext '$m' - | grep -ow font | wc -l"
  peer_sum=$(awk -v a="$peer_sum" -v b="$peer_ms" 'BEGIN { print a + b }')
  [ "$peer_kb" -gt "$peer_top" ] && peer_top=$peer_kb
  peer_found=$((peer_found + $(cat "$work/pt.out")))
done
cpu=$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')
growth=$((hwm > before_hwm ? hwm - before_kb : 0))
echo "find all \"font\" in ${#manuals[@]} manuals: tarvo $found hits, cpu $cpu ms, peak rss $hwm kB, grew $growth kB;" \
  "pdftotext | grep $peer_found hits, cpu $peer_sum ms, largest peak rss $peer_top kB"
echo "ratios: cpu $(ratio "$cpu" "$peer_sum"), rss growth over pdftotext's peak $(ratio "$growth" "$peer_top")"
quit_with_ctrl_q

# Replace All on 200 pages.
title='lua200.pdf - Tarvo'
start_program "$work/lua200.pdf" "$title"
xdotool key ctrl+h
wait_for '^replace-dialog shown' 1 30 > /dev/null || { echo "no replace dialog"; exit 1; }
shown=$(grep -E '^replace-dialog shown ' "$TARVO_EVENT_LOG" | tail -1)
focus 'Replace' > /dev/null
xdotool type --delay 5 "node"
click "$shown" replace
xdotool type --delay 5 "deno"
click "$shown" case
click "$shown" words
click "$shown" format
wait_for '^dialog-focus ReplaceFormat id=1218' 1 30 > /dev/null || { echo "no replace format dialog"; exit 1; }
focus 'Replace Format' > /dev/null
xdotool key Up sleep 0.3 key Tab Tab sleep 0.2 key Return
wait_for '^replace-format reflow=1 ' 1 30 > /dev/null || { echo "the reflow did not become Containing Line"; exit 1; }
focus '^Replace$' > /dev/null
sleep 0.5
before=$(cpu_ms "$pid"); before_kb=$(rss_kb "$pid")
click "$shown" all
wait_for '^replace-all total=' 1 1800 > /dev/null || { echo "Replace All did not end"; exit 1; }
total=$(grep -E '^replace-all total=' "$TARVO_EVENT_LOG" | tail -1 | field total)
wait_for '^alert Replaced [0-9]+ occurrences' 1 60 > /dev/null && { focus '^Tarvo$' > /dev/null; xdotool key Return; }
focus '^Replace$' > /dev/null && xdotool key Escape
focus "$title" > /dev/null
xdotool key ctrl+s
wait_for "^saved $work/lua200.pdf" 1 600 > /dev/null || echo "the save did not end"
after=$(cpu_ms "$pid"); hwm=$(hwm_kb "$pid")
quit_with_ctrl_q
peer_time "$work/rep" "$ipdtool" replace --case --word --fit line "$manual" "$work/rep.pdf" node deno --pages 1-200
cpu=$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')
echo "replace all node -> deno, 200 pages, saved: tarvo $total changes, cpu $cpu ms, peak rss $hwm kB (grew $((hwm - before_kb)) kB);" \
  "ipdtool replace: $(tr '\n' ' ' < "$work/rep.out")cpu $peer_ms ms, peak rss $peer_kb kB"
echo "ratios: cpu $(ratio "$cpu" "$peer_ms"), peak rss $(ratio "$hwm" "$peer_kb")"
