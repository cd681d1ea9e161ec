#!/usr/bin/env bash
# The page view under a virtual X server (run by xvfb-run): a document opens at fit width
# showing page 1 from its top; the mouse wheel scrolls by lines
# (three notches of three lines: one line, one line, two lines, the rest kept between
# notches), a resized window at fit width computes its zoom again and keeps its relative
# scroll position, and Ctrl+wheel zooms by 1.1 a step to the point under the pointer, which
# comes to the window's centre. Every wait polls the program's event log with a bound.
# Usage: gui_view.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# view N: field N of the latest drawing's client area "x,y,width,height" (screen pixels).
view() { last_draw | sed -E "s/.* view=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+).*/\\$1/"; }
# wait_draw FIELD OLD: until the latest drawing of page 1 has another FIELD (30 s at most).
wait_draw() {
  for _ in $(seq 1 300); do
    local v
    v=$(last_draw | field "$1")
    [ -n "$v" ] && [ "$v" != "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }'; }

cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/view.pdf"
"$tarvo" "$work/view.pdf" /view=Width &
pid=$!
wait_for '^status Ready' || fail "no document shown"
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus 'view.pdf - Tarvo'
locate
cx=$(view 1); cy=$(view 2); cw=$(view 3); ch=$(view 4)
line=$(( ch / 3 * 2 / 10 ))
# The start view shows page 1 from its top, 15 pixels below the view's top edge.
[ "$py" = $(( cy + 15 )) ] || fail "start: page 1's top at $py, expected $(( cy + 15 ))"

# Wheel: three notches down with the pointer on the page.
xdotool mousemove $(( cx + cw / 2 )) $(( cy + ch / 2 ))
for _ in 1 2 3; do xdotool click 5; done
wait_for '^wheel ' 3 || fail "no wheel events"
wheel=$(grep -E '^wheel ' "$TARVO_EVENT_LOG")
lines=$(echo "$wheel" | sed -E 's/.* scroll=([-0-9]+).*/\1/' | paste -sd+ | bc)
if echo "$wheel" | grep -qvE '^wheel delta=-120 lines=3 '; then
  echo "note: the toolkit gave other wheel steps: $(echo "$wheel" | tr '\n' ';')"
else
  [ "$(echo "$wheel" | sed -E 's/.* scroll=([-0-9]+).*/\1/' | paste -sd,)" = "1,1,2" ] ||
    fail "three notches of 120 at three lines scrolled $(echo "$wheel" | tr '\n' ';'), expected 1, 1, 2 lines"
fi
[ "${lines:-0}" -ge 1 ] || fail "the wheel scrolled nothing"
expected=$(( py - lines * line ))
for _ in $(seq 1 300); do [ "$(last_draw | field y)" = "$expected" ] && break; sleep 0.1; done
[ "$(last_draw | field y)" = "$expected" ] || fail "wheel: page top at $(last_draw | field y), expected $expected ($lines lines of $line)"

# Resize at fit width: the page fills 95 % of the new width, the reading position stays.
locate
h=$(last_draw | field h)
scroll=$(( cy + 15 - py ))
total=$(( 4 * h + 120 ))
frame=$(xdotool search --onlyvisible --limit 1 --name 'view.pdf - Tarvo')
xdotool windowsize "$frame" $(( cw * 3 / 4 + 40 )) $(( ch * 3 / 4 + 100 ))
wait_draw zoom "$z" || fail "no drawing at another zoom after the resize"
for _ in $(seq 1 50); do  # the last of the resize's layout passes
  w2=$(view 3); [ "$w2" != "$cw" ] && break; sleep 0.1
done
locate
cw2=$(view 3); cy2=$(view 2)
w=$(last_draw | field w); h2=$(last_draw | field h)
near "$w" "$(awk -v c="$cw2" 'BEGIN { print c * 0.95 }')" 2 || fail "resize: page width $w in a view $cw2 wide, expected 95 %"
scroll2=$(( cy2 + 15 - py ))
total2=$(( 4 * h2 + 120 ))
near "$scroll2" "$(awk -v s="$scroll" -v t="$total" -v t2="$total2" 'BEGIN { print s / t * t2 }')" 3 ||
  fail "resize: scrolled to $scroll2 of $total2, expected the fraction $scroll of $total"

# Ctrl+wheel forward: one step of 1.1 per 90 of delta at three lines; the page point under the
# pointer comes to the centre of the view (vertically; the page fits the width).
cx=$(view 1); cy=$(view 2); cw=$(view 3); ch=$(view 4)
my=$(( cy + ch * 3 / 4 ))
u=$(awk -v m="$my" -v p="$py" -v z="$z" 'BEGIN { print (m - p) / z }')
n=$(grep -c -E '^wheel ' "$TARVO_EVENT_LOG")
xdotool mousemove $(( cx + cw / 2 )) "$my" keydown ctrl click 4 keyup ctrl
wait_for '^wheel ' $(( n + 1 )) || fail "no Ctrl+wheel event"
steps=$(grep -E '^wheel ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* zoom=([-0-9]+).*/\1/')
[ "${steps:-0}" -ge 1 ] || fail "Ctrl+wheel forward zoomed $steps steps"
wait_draw zoom "$z" || fail "no drawing at the wheel's zoom"
z0=$z
locate
near "$z" "$(awk -v z="$z0" -v n="$steps" 'BEGIN { print z * 1.1 ^ n }')" 0.002 || fail "Ctrl+wheel: zoom $z0 became $z, expected x1.1^$steps"
# (The centre of the view as it is after the zoom: a horizontal scroll bar may have come.)
centre=$(( $(view 2) + $(view 4) / 2 ))
at=$(awk -v p="$py" -v u="$u" -v z="$z" 'BEGIN { print p + u * z }')
near "$at" "$centre" 2 || fail "Ctrl+wheel: the point under the pointer went to $at, not the view's centre $centre"

xdotool key ctrl+q
wait "$pid"; rc=$?; pid=
[ "$rc" = 0 ] || fail "exit code $rc"
echo "failures: $failures"
[ "$failures" = 0 ]
