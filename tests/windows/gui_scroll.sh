#!/usr/bin/env bash
# Drawing while scrolling, under a virtual X server (run by xvfb-run), on texlive-base's LuaTeX
# manual (over 300 pages) at a small zoom: PageDown from page 1 to the end draws every page
# ("draw page=N" for each); ten pages drawn on the way match poppler's rendering at the same
# size within 2% of their pixels; the program's memory at the end stays under 1.5 times what
# it held with the first screen drawn (pages leaving the view are given back).
# Every wait polls the program's event log with a bound.
# Usage: gui_scroll.sh TARVO
set -u
tarvo=$1
manual=/usr/share/doc/texlive-doc/luatex/base/luatex.pdf
[ -f "$manual" ] || { echo "skipped: texlive-base's $manual is missing"; exit 77; }
for p in pdftoppm pdfinfo convert compare xdotool; do
  command -v "$p" > /dev/null || { echo "skipped: missing $p"; exit 77; }
done
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# Freed blocks wait in the address sanitizer's quarantine (256 MB unless told): kept small,
# so that the memory measured is what the program holds.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:quarantine_size_mb=1:thread_local_quarantine_size_kb=64"
pages=$(pdfinfo "$manual" | sed -n 's/^Pages: *//p')
cp "$manual" "$work/manual.pdf"
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

# settle: until no page has been drawn for half a second (10 s at most).
settle() {
  local before now
  before=$(grep -c -E '^draw page=' "$TARVO_EVENT_LOG")
  for _ in $(seq 1 20); do
    sleep 0.5
    now=$(grep -c -E '^draw page=' "$TARVO_EVENT_LOG")
    [ "$now" = "$before" ] && return
    before=$now
  done
}
# draws_past N: until the log holds more than N drawings (20 s at most), polled every 20 ms:
# each PageDown waits for its drawing, and a coarser poll adds its half period to every press.
draws_past() {
  local n
  for _ in $(seq 1 1000); do
    n=$(grep -c -E '^draw page=' "$TARVO_EVENT_LOG")
    [ "$n" -gt "$1" ] && return 0
    sleep 0.02
  done
  return 1
}
# The drawings of the latest drawing pass (the last run of "draw" lines in the log).
last_pass() { awk '/^draw page=/ { if (!run) n = 0; lines[n++] = $0; run = 1; next } { run = 0 } END { for (i = 0; i < n; i++) print lines[i] }' "$TARVO_EVENT_LOG"; }
"$tarvo" "$work/manual.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
wait_for '^bar-controls ' || fail "the navigation toolbar's boxes are not on the screen"
zoom_list=$(grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*zoom-list=([0-9]+,[0-9]+).*/\1/')
focus 'manual.pdf - Tarvo'
# 30% of actual size: a few pages a screen.
type_into "$zoom_list" 30
wait_for "^zoom-list 0.30$" || fail "the zoom list did not take 30"
xdotool key ctrl+Home
settle
first=$(rss)

# compare_shown: every page wholly on the screen now (from its latest drawing) against
# pdftoppm's rendering of it at the scale drawn; the share of differing pixels is logged.
compared=0
compare_shown() {
  import -window root "$work/shot.png"
  local line n x y w h vx vy vw vh
  while read -r line; do
    n=$(echo "$line" | sed -E 's/^draw page=([0-9]+) .*/\1/')
    read -r x y w h <<< "$(echo "$line" | sed -E 's/.* x=([-0-9]+) y=([-0-9]+) w=([0-9]+) h=([0-9]+) .*/\1 \2 \3 \4/')"
    IFS=, read -r vx vy vw vh <<< "$(echo "$line" | sed -E 's/.* view=([-0-9,]+) .*/\1/')"
    [ "$y" -ge "$vy" ] && [ $((y + h)) -le $((vy + vh)) ] && [ "$x" -ge "$vx" ] || continue
    grep -q -x "$n" "$work/compared" 2>/dev/null && continue
    convert "$work/shot.png" -crop "${w}x${h}+${x}+${y}" +repage "$work/ours.png"
    # At the scale drawn (not stretched to the rounded height: a baseline near the foot would
    # move by a fraction of a row), cut or padded to the drawn size.
    local pw
    pw=$(pdfinfo -f "$n" -l "$n" "$manual" | awk '/^Page +[0-9]+ size:/ { print $4; exit }')
    pdftoppm -f "$n" -l "$n" -r "$(awk -v w="$w" -v p="$pw" 'BEGIN { printf "%.4f", w * 72 / p }')" \
             -singlefile -png "$manual" "$work/theirs"
    convert "$work/theirs.png" -background white -extent "${w}x${h}" "$work/theirs.png"
    local diff
    diff=$(compare -metric AE -fuzz 25% "$work/ours.png" "$work/theirs.png" null: 2>&1)
    diff=${diff%% *}
    awk -v d="$diff" -v w="$w" -v h="$h" -v n="$n" 'BEGIN { printf "page %d: %.2f%% of %dx%d pixels differ\n", n, 100 * d / (w * h), w, h; exit !(d <= 0.02 * w * h) }' ||
      fail "page $n as drawn differs from poppler's rendering in more than 2% of its pixels"
    echo "$n" >> "$work/compared"
    compared=$((compared + 1))
    [ "$compared" -ge 10 ] && return
  done <<< "$(last_pass)"
}

compare_shown
# PageDown to the end: each press scrolls two thirds of the window.
for _ in $(seq 1 400); do
  grep -q -E "^draw page=$pages " "$TARVO_EVENT_LOG" && break
  kill -0 "$pid" 2>/dev/null || { fail "the program ended while scrolling"; break; }
  before=$(grep -c -E '^draw page=' "$TARVO_EVENT_LOG")
  xdotool key Next
  draws_past "$before" || break
  [ "$compared" -lt 10 ] && { settle; compare_shown; }
done
wait_for "^draw page=$pages " || fail "the last page ($pages) was never drawn"
settle
last=$(rss)
missing=$(comm -23 <(seq 1 "$pages" | sort) <(grep -o -E '^draw page=[0-9]+' "$TARVO_EVENT_LOG" | sed 's/.*=//' | sort -u))
[ -z "$missing" ] || fail "pages never drawn on the way down: $(echo $missing | cut -c1-200)"
[ "$compared" -ge 10 ] || fail "only $compared pages could be compared with poppler's rendering"
echo "memory: ${first} kB with the first screen, ${last} kB at the end"
awk -v a="${first:-0}" -v b="${last:-0}" 'BEGIN { exit !(a > 0 && b < 1.5 * a) }' || fail "memory grew from $first kB to $last kB while scrolling"
quit_with_ctrl_q
[ "$failures" -eq 0 ] || exit 1
echo "drawing while scrolling: ok"
