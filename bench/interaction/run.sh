#!/usr/bin/env bash
# Mouse interaction cost: the program (Release) under a virtual X server shows the GeoTopo
# sample's page 1 at page width; in the link tool a band is dragged through 300 pointer moves,
# then in the object tool an object is selected and dragged through 300 moves. For each drag:
# the program's CPU time over the moves (utime + stime from /proc) and the page renders it
# logged meanwhile (a drag should re-render no page); then the CPU over 5 idle seconds with the
# selection held, and the resident set after the first drawing and at the end (VmHWM). Peer
# bound: the CPU time of one `ipdtool render` of page 1 at the logged zoom (dpi = zoom x 72).
# Usage: bench/interaction/run.sh BUILD-RELEASE CORPUS (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
corpus=$2
tarvo=$build/bin/tarvo
ipdtool=$build/bin/ipdtool
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../tests/windows/gui_lib.sh
source "$root/tests/windows/gui_lib.sh"
hz=$(getconf CLK_TCK)
cpu_ms() { awk -v hz="$hz" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }
renders() { grep -c -E '^render page=' "$TARVO_EVENT_LOG"; }
# drag X0 Y0 X1 Y1: press at the first page point, 300 moves to the second, release.
drag() {
  local args
  # 300 screen points from the first page point to the second (page points x zoom + origin).
  read -r -a args <<< "$(awk -v x0="$1" -v y0="$2" -v x1="$3" -v y1="$4" -v px="$px" -v py="$py" -v z="$z" 'BEGIN {
    for (i = 1; i <= 300; i++)
      printf "mousemove %d %d ", px + (x0 + (x1 - x0) * i / 300) * z + 0.5, py + (y0 + (y1 - y0) * i / 300) * z + 0.5 }')"
  xdotool mousemove "$(sx "$1")" "$(sy "$2")" sleep 0.3 mousedown 1 sleep 0.2
  local before_cpu before_renders
  before_cpu=$(cpu_ms "$pid"); before_renders=$(renders)
  xdotool "${args[@]}"
  sleep 0.5  # the last moves' paints
  echo "$(awk -v a="$before_cpu" -v b="$(cpu_ms "$pid")" 'BEGIN { print b - a }') $(($(renders) - before_renders))"
  xdotool mouseup 1
}

sample=$corpus/samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf
cp "$sample" "$work/geo.pdf"
"$tarvo" "$work/geo.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' 1 120 > /dev/null || { echo "page 1 not drawn"; exit 1; }
settle_draw
focus 'geo.pdf - Tarvo' || { echo "no window"; exit 1; }
first_rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")

xdotool key l
wait_for '^mode 6$' > /dev/null || { echo "no link tool"; exit 1; }
read -r link_ms link_renders <<< "$(drag 100 150 400 500)"
sleep 1
xdotool key Escape  # the link editor the band opened
sleep 0.5
focus 'geo.pdf - Tarvo'
xdotool key v
wait_for '^mode 12$' > /dev/null || { echo "no object tool"; exit 1; }
settle_draw  # the link editor's pane moved the page
# A word of page 1 (the title's "Geometrie"; the page has 13 words): a click selects its
# object, then it is dragged. A word not found stops the run (a click beside the page would
# measure a selection band instead).
read -r wx wy <<< "$(pdftotext -bbox -f 1 -l 1 "$sample" - |
  sed -n -E 's/.*xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">Geometrie<.*/\1 \2/p' | head -1)"
[ -n "$wx" ] || { echo "the word to drag is not on page 1"; exit 1; }
wx=$(awk -v x="$wx" 'BEGIN { print x + 1 }'); wy=$(awk -v y="$wy" 'BEGIN { print y - 3 }')
xdotool mousemove "$(sx "$wx")" "$(sy "$wy")" sleep 0.6 click 1
what="object drag"
wait_for "^select count=[1-9]" 1 5 > /dev/null || what="object tool drag (the click selected nothing: a selection band)"
read -r drag_ms drag_renders <<< "$(drag "$wx" "$wy" "$(awk -v x="$wx" 'BEGIN { print x + 40 }')" "$(awk -v y="$wy" 'BEGIN { print y + 60 }')")"
sleep 1
idle_before=$(cpu_ms "$pid")
sleep 5
idle_ms=$(awk -v a="$idle_before" -v b="$(cpu_ms "$pid")" 'BEGIN { print b - a }')
peak_rss=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
kill "$pid"; wait "$pid" 2>/dev/null; pid=

dpi=$(awk -v z="$z" 'BEGIN { printf "%d", z * 72 + 0.5 }')
/usr/bin/time -f '%U %S' -o "$work/render.time" "$ipdtool" render --dpi "$dpi" --page 1 "$sample" "$work/p1.png" > /dev/null
bound_ms=$(awk '{ print ($1 + $2) * 1000 }' "$work/render.time")
echo "zoom $z (render at $dpi dpi): one ipdtool render of page 1 = ${bound_ms} ms CPU"
echo "link band, 300 moves: ${link_ms} ms CPU, $link_renders page renders, ratio to the bound $(awk -v a="$link_ms" -v b="$bound_ms" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
echo "$what, 300 moves: ${drag_ms} ms CPU, $drag_renders page renders, ratio to the bound $(awk -v a="$drag_ms" -v b="$bound_ms" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
echo "idle 5 s with the selection: ${idle_ms} ms CPU ($(awk -v a="$idle_ms" 'BEGIN { printf "%.2f", a / 50 }') %)"
echo "RSS: first drawing ${first_rss} kB, peak ${peak_rss} kB (+$(( (peak_rss - first_rss) / 1024 )) MB)"
