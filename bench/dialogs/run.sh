#!/usr/bin/env bash
# Document dialogs: the program (Release) under a virtual X server. On texlive-base's
# luatex.pdf (324 pages) with a text field on every page: each dialog's time from its keys to
# its first showing (document, page and signature dialogs), median of 5 (the dialog's own
# "dialog-shown NAME ms=T" and the wall time from the keys, polled every 10 ms); the resident
# set after PageDown through every page with the hand tool against the one with page 1 shown,
# after a second pass, and on the file without fields. Then the dialogs
# that need something on the page: Sign Document (a signature field dragged out), Link
# Properties (a link dragged out with the link tool), a text field's properties sheet (a
# double click with the text-field tool) and the signature name (Define..., a picture
# chosen), timed from the step that opens them (the drag's release, the second click, the
# chooser's Return); Delete Signatures over two stored signatures of the run's own home.
# Then the thumbnails of a portfolio of 20 PDF files (the corpus's first unencrypted
# samples): the program's CPU (all its threads, as the kernel counts it when the run is
# ended) and peak RSS until its 20 member thumbnails are made, less those of a portfolio of
# the first member alone, against `pdftoppm -f 1 -l 1 -scale-to 105 -png` of the other 19
# (CPU summed, the largest peak); ROUNDS rounds (3 unless given), alternating, each printed,
# the ratios of the medians last.
# Usage: bench/dialogs/run.sh BUILD-RELEASE [CORPUS] [ROUNDS] (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=${2:-$root/../shared/corpus}
rounds=${3:-3}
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
# The form tools' bar shown (hidden in the default profile); two stored signatures.
profile=$work/config/tarvo/profile.ini
sed -i 's/^\[Settings\]$/[Settings]\nShownToolbars=NavBar,PagesBar,StdBar,TextFormatBar,ToolBar,FormBar/' "$profile"
sed -i 's/^\[TaskDialog\]$/[FirstBoot]\nRestToolbars=0\n[TaskDialog]/' "$profile"
mkdir -p "$work/data/tarvo/signatures"
for name in Alpha Beta; do
  cp "$root/resources/sigtemp/Standard.pdf" "$work/data/tarvo/signatures/$name.pdf"
  printf 'id-%s\n1.00\n0.00\n0.00\n1.00\n' "$name" > "$work/data/tarvo/signatures/$name.txt"
done
convert -size 120x40 xc:white -fill blue -draw 'rectangle 10,10 110,30' "$work/pic.png"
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
shown_median DeleteSignatures "$title" 5 key alt+e sleep 0.4 key g sleep 0.3 key t
# The fields' controls: made for the pages in view only, so the resident set stays flat while
# PageDown goes through every page (each holds a field). The first pass also reads every font
# of the document and its largest display list (the engine keeps both); a second pass from
# page 1 shows what paging itself keeps, and the same pass over the file without fields
# (below) the fields' share.
pages=$(qpdf --show-npages "$work/luatex.pdf")
page_through() {
  for _ in $(seq 1 "$pages"); do xdotool key Next; sleep 0.02; done
  sleep 2
}
# The hand tool: the fields' controls are shown (other tools keep them hidden).
hand_tool() {
  xdotool key alt+v h
  wait_for '^mode 0$' > /dev/null || echo "no hand tool"
  sleep 1
}
hand_tool
first_kb=$(rss_kb "$pid")
page_through
last_kb=$(rss_kb "$pid")
xdotool key ctrl+Home; sleep 1
page_through
again_kb=$(rss_kb "$pid")
echo "paging through every page with a field each: rss $first_kb kB with page 1 shown, $last_kb kB at the end ($(ratio "$last_kb" "$first_kb")), $again_kb kB after a second pass ($(ratio "$again_kb" "$last_kb") of the first)"
# Back on page 1, shown whole, for the dialogs that need a place on it.
xdotool key ctrl+Home ctrl+0
sleep 1
settle_draw
height=$(pdfinfo "$work/luatex.pdf" | sed -n -E 's/^Page size: *[0-9.]+ x ([0-9.]+).*/\1/p' | cut -d. -f1)
# A drag over page points (from the top) held before its release: the timed step is "mouseup 1".
drag_to() {
  xdotool mousemove "$(sx "$1")" "$(sy "$2")" sleep 0.3 mousedown 1 sleep 0.2 \
    mousemove "$(sx $((($1 + $3) / 2)))" "$(sy $((($2 + $4) / 2)))" sleep 0.2 mousemove "$(sx "$3")" "$(sy "$4")" sleep 0.3
}
sign_prep() { xdotool key shift+j; sleep 0.3; drag_to 300 300 480 350; }
link_prep() { xdotool key l; sleep 0.3; drag_to 300 400 480 430; }
# The text-field tool (on the form bar) and the first click on page 1's field (72,72-216,90
# from the bottom); the second click is timed.
tool_at() { grep '^bar-tools' "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.* $1=([0-9]+),([0-9]+).*/\1 \2/"; }
field_prep() {
  # shellcheck disable=SC2046
  xdotool mousemove $(tool_at 40149) sleep 0.3 click 1 sleep 0.3 \
    mousemove "$(sx 144)" "$(sy $((height - 81)))" sleep 0.3 click 1
}
define_prep() {
  local n; n=$(grep -c '^open-dialog ' "$TARVO_EVENT_LOG")
  xdotool key alt+e sleep 0.4 key g sleep 0.3 key d
  wait_for '^open-dialog ' $((n + 1)) > /dev/null || return 1
  sleep 0.5; xdotool key ctrl+l; sleep 0.3
  xdotool type --delay 15 "$work/pic.png"; sleep 0.3
}
shown_prep=sign_prep shown_median DigitalSig "$title" 5 mouseup 1
shown_prep=link_prep shown_median LinkProperties "$title" 5 mouseup 1
shown_prep=field_prep shown_median WidgetPrefs "$title" 5 click 1
shown_prep=define_prep shown_median SignatureName "$title" 5 key Return
# The drawn fields and links are not kept.
kill "$pid"; wait "$pid" 2> /dev/null; pid=
# The same pass over the file without fields.
cp "$manual" "$work/plain.pdf"
start_program "$work/plain.pdf" 'plain.pdf - Tarvo'
hand_tool
plain_kb=$(rss_kb "$pid")
page_through
plain_last_kb=$(rss_kb "$pid")
quit_with_ctrl_q
echo "the same without fields: rss $plain_kb kB with page 1 shown, $plain_last_kb kB at the end ($(ratio "$plain_last_kb" "$plain_kb")); growth with fields $((last_kb - first_kb)) kB, without $((plain_last_kb - plain_kb)) kB"

# The portfolio.
members=()
while IFS=$'\t' read -r path _ _ _ encrypted _; do
  case $path in samples/*.pdf) ;; *) continue ;; esac
  [ "$encrypted" = no ] || continue
  qpdf --check "$corpus/$path" > /dev/null 2>&1 || continue
  members+=("$corpus/$path")
  [ ${#members[@]} -eq 20 ] && break
done < "$corpus/manifest.tsv"
# run_portfolio FILE N: the program on the portfolio FILE until N member thumbnails are made,
# then ended; prints its CPU ms (all threads, from its start), its peak RSS kB, the wall ms
# and the thumbnails seen.
run_portfolio() {
  local start made=0 t
  : > "$TARVO_EVENT_LOG"
  usage_start "$work/portfolio.usage" "$tarvo" "$1" > /dev/null
  start=$(now_ms)
  for _ in $(seq 1 3000); do
    made=$(grep -o "^portfolio-thumb [0-9]* file=" "$TARVO_EVENT_LOG" | sort -u | wc -l)
    [ "$made" -ge "$2" ] && break
    sleep 0.02
  done
  t=$(now_ms)
  kill -KILL "$pid" 2> /dev/null; wait "$waiter"; pid=
  echo "$(cat "$work/portfolio.usage") $((t - start)) $made"
}
# The thumbnails' share: a portfolio of the first member alone against one of all 20; the
# peer renders the other 19 members' first pages.
"$ipdtool" portfolio "$work/one.pdf" "${members[0]}" > /dev/null || { echo "no portfolio"; exit 1; }
"$ipdtool" portfolio "$work/folder.pdf" "${members[@]}" > /dev/null || { echo "no portfolio"; exit 1; }
: > "$work/rounds.txt"
for round in $(seq 1 "$rounds"); do
  read -r cpu1 hwm1 wall1 _ <<< "$(run_portfolio "$work/one.pdf" 1)"
  read -r cpu20 hwm20 wall20 made <<< "$(run_portfolio "$work/folder.pdf" ${#members[@]})"
  peer_sum=0 peer_top=0
  for m in "${members[@]:1}"; do
    peer_time "$work/ppm" pdftoppm -f 1 -l 1 -scale-to 105 -png "$m" "$work/ppm"
    peer_sum=$(awk -v a="$peer_sum" -v b="$peer_ms" 'BEGIN { print a + b }')
    [ "$peer_kb" -gt "$peer_top" ] && peer_top=$peer_kb
  done
  cpu=$(awk -v a="$cpu1" -v b="$cpu20" 'BEGIN { printf "%.1f", b - a }')
  echo "round $round: portfolio of ${#members[@]}: $made member thumbnails, cpu $cpu20 ms (wall $wall20 ms), peak rss $hwm20 kB;" \
    "of its first member alone: cpu $cpu1 ms (wall $wall1 ms), peak rss $hwm1 kB;" \
    "the other $((${#members[@]} - 1)): tarvo cpu $cpu ms, rss +$((hwm20 - hwm1)) kB; pdftoppm x$((${#members[@]} - 1)) cpu $peer_sum ms, largest peak rss $peer_top kB" \
    "(cpu $(ratio "$cpu" "$peer_sum"))"
  echo "$cpu $((hwm20 - hwm1)) $peer_sum $peer_top" >> "$work/rounds.txt"
done
cpu=$(cut -d' ' -f1 "$work/rounds.txt" | median)
growth=$(cut -d' ' -f2 "$work/rounds.txt" | median)
peer=$(cut -d' ' -f3 "$work/rounds.txt" | median)
peer_kb=$(cut -d' ' -f4 "$work/rounds.txt" | median)
echo "medians of $rounds: tarvo cpu $cpu ms, rss +$growth kB; pdftoppm cpu $peer ms, largest peak rss $peer_kb kB"
echo "ratios: cpu $(ratio "$cpu" "$peer"), rss growth over pdftoppm's peak $(ratio "$growth" "$peer_kb")"
