#!/usr/bin/env bash
# Printing: "tarvo /p" of 20 pages of a texlive-base manual to the PDF queue of a private print
# server (tests/windows/print_server.sh; stripes at the program's 300 dpi) against Ghostscript
# making a 300-dpi image PDF of the same pages (gs -sDEVICE=pdfimage24 -r300). One run each:
# CPU (user + system) and peak RSS of the program's own process (the queue's work after the
# job is handed over is the print server's), and the widget library's own floor (an empty window).
# Usage, in a Release build, as root, under a display:
#   TARVO_HOME=resources xvfb-run -a bash bench/print/run.sh build-release/bin/tarvo [MANUAL.pdf]
set -u
tarvo=$1
here=$(cd "$(dirname "$0")" && pwd)
manual=${2:-$(dpkg -L texlive-base 2>/dev/null | grep '/dvips\.pdf$' | head -1)}
[ -f "$manual" ] || { echo "no manual (dpkg -L texlive-base)"; exit 1; }
work=$(mktemp -d)
# shellcheck source=../../tests/windows/print_server.sh
source "$here/../../tests/windows/print_server.sh"
trap 'stop_print_server; rm -rf "$work"' EXIT
start_print_server "$work" || exit 1
qpdf --empty --pages "$manual" 1-20 -- "$work/twenty.pdf"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$XDG_CONFIG_HOME/tarvo"
printf '[GeneralInfo]\nUserName=Bench\n' > "$XDG_CONFIG_HOME/tarvo/profile.ini"
# line NAME STATS: the time -f "%e %U %S %M" line as a row.
line() { read -r wall user sys rss < "$2"; printf '%-8s wall %6.2f s  cpu %6.2f s  peak RSS %7d KiB\n' "$1" "$wall" \
  "$(echo "$user + $sys" | bc)" "$rss"; }
/usr/bin/time -o "$work/tarvo.time" -f "%e %U %S %M" "$tarvo" /p "$work/twenty.pdf" >/dev/null 2>&1
status=$?
for _ in $(seq 1 600); do [ "$(lpstat -o 2>/dev/null | wc -l)" -eq 0 ] && break; sleep 0.1; done
printed=$(find "$cups/out" -name '*.pdf' | head -1)
pages=$([ -n "$printed" ] && pdfinfo "$printed" | sed -n 's/^Pages: *//p')
/usr/bin/time -o "$work/gs.time" -f "%e %U %S %M" gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfimage24 -r300 \
  -o "$work/gs.pdf" "$work/twenty.pdf" >/dev/null 2>&1
echo "20 pages of $(basename "$manual") at 300 dpi (tarvo exit $status, ${pages:-no} pages printed)"
line tarvo "$work/tarvo.time"
line gs "$work/gs.time"
# The widget library's floor: an empty window of it, built here, its peak once shown.
if c++ -O2 -o "$work/empty_window" "$here/../pagedialogs/empty_window.cpp" $(wx-config --cxxflags --libs core,base) 2>/dev/null; then
  floor=$("$work/empty_window" 2>/dev/null | awk '{ print $1 }')
  read -r _ _ _ rss < "$work/tarvo.time"
  echo "empty window of the widget library: peak RSS $floor KiB; tarvo above it: $((rss - floor)) KiB"
fi
