#!/usr/bin/env bash
# Page thumbnails: the program (Release) under a virtual X server on texlive-base's luatex.pdf
# (324 pages). F8 shows the thumbnails pane, whose worker renders every page's picture: the
# program's CPU from F8 to "thumbs done" (utime + stime of all its threads, from /proc) and its
# resident set's growth over the open file's, against GNU time -v
# `pdftoppm -scale-to 120 -png` of the whole file. Also the wall time from F8 to the pane's list
# being placed. One run.
# Usage: bench/thumbnails/run.sh BUILD-RELEASE (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../gui_bench_lib.sh
source "$root/bench/gui_bench_lib.sh"
manual=/usr/share/texlive/texmf-dist/doc/luatex/base/luatex.pdf
[ -f "$manual" ] || { echo "no luatex.pdf (texlive-base)"; exit 1; }
cp "$manual" "$work/luatex.pdf"
title='luatex.pdf - Tarvo'
start_program "$work/luatex.pdf" "$title"
sleep 1
open_kb=$(rss_kb "$pid"); open_hwm=$(hwm_kb "$pid")
before=$(cpu_ms "$pid"); start=$(now_ms)
xdotool key F8
wait_for '^thumbs list at=' 1 60 > /dev/null && listed=$(($(now_ms) - start))
wait_for '^thumbs done' 1 900 > /dev/null || { echo "the thumbnails were not all made"; exit 1; }
after=$(cpu_ms "$pid"); wall=$(($(now_ms) - start))
hwm=$(hwm_kb "$pid")
made=$(grep -c '^thumb [0-9]* /' "$TARVO_EVENT_LOG")
quit_with_ctrl_q
cpu=$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')
mkdir -p "$work/ref"
peer_time "$work/pdftoppm" pdftoppm -scale-to 120 -png "$work/luatex.pdf" "$work/ref/p"
echo "F8 to the pane's list: ${listed:--} ms"
echo "thumbnails: tarvo $made pictures, cpu $cpu ms (wall $wall ms), peak rss $hwm kB, grew $((hwm - open_hwm)) kB over the open file's $open_kb kB;" \
  "pdftoppm $(ls "$work/ref" | wc -l) pictures, cpu $peer_ms ms, peak rss $peer_kb kB"
echo "ratios: cpu $(ratio "$cpu" "$peer_ms"), rss growth over pdftoppm's peak $(ratio "$((hwm - open_hwm))" "$peer_kb")"
