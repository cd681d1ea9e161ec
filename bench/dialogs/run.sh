#!/usr/bin/env bash
# Document dialogs: the program (Release) under a virtual X server. On texlive-base's
# luatex.pdf (324 pages) with a text field on every page: each dialog's time from its keys to
# its first showing (document, page and signature dialogs), median of 5 (the dialog's own
# "dialog-shown NAME ms=T" and the wall time from the keys, polled every 10 ms); the resident
# set after PageDown through every page against the one with page 1 shown. Then the thumbnails
# of a portfolio of 20 PDF files (the corpus's first unencrypted samples): the program's CPU
# (utime + stime of all its threads, from /proc, in 10 ms ticks) and peak RSS until its 20
# member thumbnails are made, less those of a portfolio of the first member alone, against
# GNU time -v `pdftoppm -f 1 -l 1 -scale-to 105 -png` of the other 19 (CPU summed, the largest
# peak). One run.
# Usage: bench/dialogs/run.sh BUILD-RELEASE [CORPUS] (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${2:-$root/../shared/corpus}
# shellcheck source=../gui_bench_lib.sh
source "$root/bench/gui_bench_lib.sh"
ipdtool=$build/bin/ipdtool
manual=/usr/share/texlive/texmf-dist/doc/luatex/base/luatex.pdf
[ -f "$manual" ] || { echo "no luatex.pdf (texlive-base)"; exit 1; }
# A text field on every page, added by the engine's own field maker.
adds=()
for n in $(seq 1 "$(qpdf --show-npages "$manual")"); do adds+=(--add text "$n" 72,72,216,90); done
"$ipdtool" fill "$manual" "$work/luatex.pdf" "${adds[@]}" > /dev/null || { echo "fields not added"; exit 1; }
title='luatex.pdf - Tarvo'
start_program "$work/luatex.pdf" "$title"
shown_header
shown_median DocProps "$title" 5 key alt+d sleep 0.3 key t
shown_median UserRestrictions "$title" 5 key alt+d sleep 0.3 key u
shown_median PageLabels "$title" 5 key alt+p sleep 0.3 key l
shown_median RotatePages "$title" 5 key alt+p sleep 0.3 key r
shown_median JoinFiles "$title" 5 key alt+f sleep 0.3 key j
shown_median BatesFiles "$title" 5 key alt+f sleep 0.3 key b
shown_median GoToPage "$title" 5 key alt+e sleep 0.3 key t
shown_median DigitalSigTrustMan "$title" 5 key alt+e sleep 0.4 key g sleep 0.3 key m
# The fields' controls: made for the pages in view only, so the resident set stays flat while
# PageDown goes through every page (each holds a field).
first_kb=$(rss_kb "$pid")
for _ in $(seq 1 "$(qpdf --show-npages "$work/luatex.pdf")"); do xdotool key Next; sleep 0.02; done
sleep 2
echo "paging through every page with a field each: rss $first_kb kB with page 1 shown, $(rss_kb "$pid") kB at the end ($(ratio "$(rss_kb "$pid")" "$first_kb"))"
quit_with_ctrl_q

# The portfolio.
members=()
while IFS=$'\t' read -r path _ _ _ encrypted _; do
  case $path in samples/*.pdf) ;; *) continue ;; esac
  [ "$encrypted" = no ] || continue
  qpdf --check "$corpus/$path" > /dev/null 2>&1 || continue
  members+=("$corpus/$path")
  [ ${#members[@]} -eq 20 ] && break
done < "$corpus/manifest.tsv"
# run_portfolio FILE N: the program on the portfolio FILE until N member thumbnails are made;
# prints its CPU since it started (utime + stime, all threads), its peak RSS and the wall ms.
run_portfolio() {
  local start made=0 t
  start=$(now_ms)
  "$tarvo" "$1" &
  pid=$!
  for _ in $(seq 1 3000); do
    made=$(grep -o "^portfolio-thumb [0-9]* file=" "$TARVO_EVENT_LOG" | sort -u | wc -l)
    [ "$made" -ge "$2" ] && break
    sleep 0.02
  done
  t=$(now_ms)
  echo "$(cpu_ms "$pid") $(hwm_kb "$pid") $((t - start)) $made"
  kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null; pid=
  : > "$TARVO_EVENT_LOG"
}
# The thumbnails' share: a portfolio of the first member alone against one of all 20; the
# peer renders the other 19 members' first pages.
"$ipdtool" portfolio "$work/one.pdf" "${members[0]}" > /dev/null || { echo "no portfolio"; exit 1; }
"$ipdtool" portfolio "$work/folder.pdf" "${members[@]}" > /dev/null || { echo "no portfolio"; exit 1; }
: > "$TARVO_EVENT_LOG"
read -r cpu1 hwm1 wall1 _ <<< "$(run_portfolio "$work/one.pdf" 1)"
read -r cpu20 hwm20 wall20 made <<< "$(run_portfolio "$work/folder.pdf" ${#members[@]})"
peer_sum=0 peer_top=0
for m in "${members[@]:1}"; do
  peer_time "$work/ppm" pdftoppm -f 1 -l 1 -scale-to 105 -png "$m" "$work/ppm"
  peer_sum=$(awk -v a="$peer_sum" -v b="$peer_ms" 'BEGIN { print a + b }')
  [ "$peer_kb" -gt "$peer_top" ] && peer_top=$peer_kb
done
cpu=$(awk -v a="$cpu1" -v b="$cpu20" 'BEGIN { print b - a }')
echo "portfolio of ${#members[@]}: $made member thumbnails, cpu $cpu20 ms (wall $wall20 ms), peak rss $hwm20 kB; of its first member alone: cpu $cpu1 ms (wall $wall1 ms), peak rss $hwm1 kB;" \
  "the other $((${#members[@]} - 1)): tarvo cpu $cpu ms, rss +$((hwm20 - hwm1)) kB; pdftoppm x$((${#members[@]} - 1)) cpu $peer_sum ms, largest peak rss $peer_top kB"
echo "ratios: cpu $(ratio "$cpu" "$peer_sum"), rss growth over pdftoppm's peak $(ratio "$((hwm20 - hwm1))" "$peer_top")"
