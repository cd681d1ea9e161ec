#!/usr/bin/env bash
# Time to the first page: the program started on the 117-page GeoTopo sample at fit width and
# ended once its first page is drawn (TARVO_EXIT_AFTER_FIRST_PAGE=1), one run in one virtual X
# server, against the floor `mutool draw -r R -o OUT.png FILE 1` with R = the program's
# logged zoom x 72. Reports wall time and peak RSS of both (/usr/bin/time -v) and the ratio.
# Usage: bench/firstpage/run.sh TARVO CORPUS   (TARVO from a Release build)
set -euo pipefail
tarvo=$(realpath "$1")
corpus=$(realpath "$2")
file="$corpus/samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/inner.sh" <<INNER
export TARVO_EVENT_LOG=$work/events.log XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export TARVO_EXIT_AFTER_FIRST_PAGE=1
/usr/bin/time -v -o $work/tarvo.time "$tarvo" "$file" /view=Width > /dev/null 2>&1
INNER
timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/inner.sh"
zoom=$(grep -E '^draw page=1 ' "$work/events.log" | head -1 | sed -E 's/.* zoom=([0-9.]+).*/\1/')
res=$(awk -v z="$zoom" 'BEGIN { printf "%d", z * 72 + 0.5 }')
/usr/bin/time -v -o "$work/mutool.time" mutool draw -q -r "$res" -o "$work/out.png" "$file" 1 > /dev/null 2>&1
secs() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$1"; }
rss() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
t1=$(secs "$work/tarvo.time"); t2=$(secs "$work/mutool.time")
printf 'tarvo : %6.2f s  %8d KiB peak  (zoom %s)\n' "$t1" "$(rss "$work/tarvo.time")" "$zoom"
printf 'floor : %6.2f s  %8d KiB peak  (mutool draw -r %s)\n' "$t2" "$(rss "$work/mutool.time")" "$res"
awk -v a="$t1" -v b="$t2" 'BEGIN { printf "ratio : %.2f   difference: %+.2f s (goal: at most +0.5 s)\n", (b > 0 ? a / b : 0), a - b }'
