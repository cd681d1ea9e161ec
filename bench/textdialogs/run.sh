#!/usr/bin/env bash
# Text dialogs: the program (Release) under a virtual X server on 300 pages of texlive-base's
# luatex.pdf. Each dialog's time from its keys to its first showing, median of 5 (the dialog's
# own "dialog-shown NAME ms=T" and the wall time from the keys, polled every 10 ms): the ones a
# shown page opens, then the text ones with the text tool's caret in page 1's first word, then
# the object ones with that word selected. Then Document > Word Count... of every page: the
# program's CPU from OK to the count (utime + stime from /proc), its peak resident set and the
# set's growth over the count, against `pdftotext F - | wc -w` under GNU time -v; on the 300
# pages and on the corpus's GeoTopo sample. One run.
# Usage: bench/textdialogs/run.sh BUILD-RELEASE [CORPUS] (run under xvfb-run -a); with
# TEXTDIALOGS_COUNT_ONLY=1 only the word counts are measured.
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${2:-$root/../shared/corpus}
# shellcheck source=../gui_bench_lib.sh
source "$root/bench/gui_bench_lib.sh"
manual=/usr/share/texlive/texmf-dist/doc/luatex/base/luatex.pdf
[ -f "$manual" ] || { echo "no luatex.pdf (texlive-base)"; exit 1; }
qpdf --empty --pages "$manual" 1-300 -- "$work/t300.pdf"
title='t300.pdf - Tarvo'
start_program "$work/t300.pdf" "$title"

count_only=${TEXTDIALOGS_COUNT_ONLY:-0}
if [ "$count_only" != 1 ]; then
shown_header
shown_median Preferences "$title" 5 key ctrl+k
shown_median FontReportDialog "$title" 5 key alt+f sleep 0.2 key r
shown_median DocumentFonts "$title" 5 key alt+d sleep 0.2 key f
shown_median WordCount "$title" 5 key alt+d sleep 0.2 key w
shown_median ChangeLog "$title" 5 key alt+d sleep 0.2 key c
shown_median FontSubs "$title" 5 key alt+r sleep 0.3 key l sleep 0.2 key f

# Page 1's first word (pdftotext's box, points from the top-left).
read -r x0 y0 x1 y1 <<< "$(pdftotext -bbox -f 1 -l 1 "$work/t300.pdf" - |
  sed -n -E 's/.*xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">[A-Za-z].*/\1 \2 \3 \4/p' | head -1)"
locate
cx=$(awk -v a="$x0" -v b="$x1" 'BEGIN { print (a + b) / 2 }')
cy=$(awk -v a="$y0" -v b="$y1" 'BEGIN { print (a + b) / 2 }')
xdotool key t; wait_for '^mode 10$' 1 20 > /dev/null
xdotool mousemove "$(sx "$cx")" "$(sy "$cy")" sleep 0.5 click 1
if wait_for '^text-open page=1 ' 1 30 > /dev/null; then
  xdotool key --delay 60 shift+Right shift+Right
  shown_median TextSpacing "$title" 5 key alt+t sleep 0.3 key Return
  shown_median TextRise "$title" 5 key alt+t sleep 0.3 key s
  shown_median HorizScale "$title" 5 key alt+t sleep 0.3 key h
  shown_median Decoration "$title" 5 key alt+t sleep 0.3 key u
  shown_median InsertCharDialog "$title" 5 key alt+t sleep 0.3 key c sleep 0.1 key Return
  shown_median FontEncodingDlg "$title" 5 key alt+t sleep 0.3 key r
  shown_median SpellCheckDialog "$title" 5 key F7
  xdotool key Escape; sleep 0.3
else
  echo "the click opened no text: text dialogs not measured"
fi
xdotool key v; wait_for '^mode 12$' 1 20 > /dev/null
xdotool mousemove "$(sx "$cx")" "$(sy "$cy")" sleep 0.5 click 1
if wait_for '^select count=[1-9]' 1 30 > /dev/null; then
  shown_median Opacity "$title" 5 key alt+o sleep 0.4 key o
else
  echo "the click selected nothing: object dialogs not measured"
fi
fi

# count FILE TITLE: Word Count of every page of the open file; prints "cpu_ms peak_kb growth_kb words".
count() {
  local before_cpu before_rss after_cpu n
  n=$(grep -c '^word-count words=' "$TARVO_EVENT_LOG")
  xdotool key alt+d sleep 0.2 key w
  wait_for '^dialog-shown WordCount ' "$(($(grep -c '^dialog-shown WordCount ' "$TARVO_EVENT_LOG") + 1))" 30 > /dev/null ||
    { echo "no word count dialog"; return 1; }
  sleep 0.5
  before_cpu=$(cpu_ms "$pid"); before_rss=$(rss_kb "$pid")
  xdotool key Return
  wait_for '^word-count words=' $((n + 1)) 600 > /dev/null || { echo "the count did not end"; return 1; }
  after_cpu=$(cpu_ms "$pid")
  local words; words=$(grep '^word-count words=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*words=([0-9]+).*/\1/')
  echo "$(awk -v a="$before_cpu" -v b="$after_cpu" 'BEGIN { print b - a }') $(hwm_kb "$pid") $(($(hwm_kb "$pid") - before_rss)) $words"
  xdotool key Escape; sleep 0.3
}
report() {
  local name=$1 file=$2 cpu peak growth words
  read -r cpu peak growth words <<< "$3"
  # The pipe's CPU and largest peak (GNU time counts the shell's waited-for children).
  peer_time "$work/pt" sh -c "pdftotext '$file' - | wc -w"
  local pw; pw=$(tr -d ' ' < "$work/pt.out")
  echo "word count, $name: tarvo $words words, cpu $cpu ms, peak rss $peak kB (grew $growth kB);" \
    "pdftotext | wc -w $pw words, cpu $peer_ms ms, peak rss $peer_kb kB"
  echo "ratios: cpu $(ratio "$cpu" "$peer_ms"), peak rss $(ratio "$peak" "$peer_kb"), growth over pdftotext's peak $(ratio "$growth" "$peer_kb")"
}
focus "$title" > /dev/null
report "300 pages" "$work/t300.pdf" "$(count)"
quit_with_ctrl_q

geotopo=$(ls "$corpus"/samples/*geotopo*.pdf 2> /dev/null | head -1)
if [ -n "$geotopo" ]; then
  cp "$geotopo" "$work/geotopo.pdf"
  start_program "$work/geotopo.pdf" 'geotopo.pdf - Tarvo'
  report GeoTopo "$work/geotopo.pdf" "$(count)"
  quit_with_ctrl_q
fi
