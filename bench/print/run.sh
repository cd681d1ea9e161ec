#!/usr/bin/env bash
# Printing: "tarvo /p" of 20 pages of a texlive-base manual to the PDF queue of a private print
# server (tests/windows/print_server.sh; stripes at the program's 300 dpi) against Ghostscript
# making a 300-dpi image PDF of the same pages (gs -sDEVICE=pdfimage24 -r300), ROUNDS rounds
# taken in turn: CPU (user + system) and peak RSS of the program's own process (the queue's
# work after the job is handed over is the print server's). The widget library's floor: a
# program of it that starts and ends without a window, one that prints a page of one rectangle
# through its print system to the same queue (no dialog, no window: what printing itself
# costs), and one that shows an empty window, all without the GL driver (the program turns it
# off as they do). Then, on 300 pages of
# luatex.pdf, each dialog's time from its command's keys to its showing, median of 5: Delete
# Pages (Ctrl+Delete), Print (Ctrl+P: the printers are listed first, so the wall time from the
# keys is judged) and Compare PDFs (File menu: its own making time).
# Usage, in a Release build, as root, under a display:
#   xvfb-run -a bash bench/print/run.sh build-release [ROUNDS] [MANUAL.pdf]
set -u
build=$(cd "$1" && pwd)
rounds=${2:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../gui_bench_lib.sh
source "$root/bench/gui_bench_lib.sh"
manual=${3:-$(dpkg -L texlive-base 2>/dev/null | grep '/dvips\.pdf$' | head -1)}
[ -f "$manual" ] || { echo "no manual (dpkg -L texlive-base)"; exit 1; }
# shellcheck source=../../tests/windows/print_server.sh
source "$root/tests/windows/print_server.sh"
trap 'stop_print_server; cleanup' EXIT
start_print_server "$work" || exit 1
qpdf --empty --pages "$manual" 1-20 -- "$work/twenty.pdf"
# line NAME STATS: the time -f "%e %U %S %M" line as a row.
line() { read -r wall user sys rss < "$2"; printf '%-8s wall %6.2f s  cpu %6.2f s  peak RSS %7d KiB\n' "$1" "$wall" \
  "$(echo "$user + $sys" | bc)" "$rss"; }
echo "20 pages of $(basename "$manual") at 300 dpi"
for round in $(seq 1 "$rounds"); do
  rm -f "$cups/out"/*.pdf
  # As a user starts it: no event log, font examples allowed (a print run makes none).
  env -u TARVO_EVENT_LOG -u TARVO_NO_FONT_EXAMPLES /usr/bin/time -o "$work/tarvo.time" -f "%e %U %S %M" \
    "$tarvo" /p "$work/twenty.pdf" > /dev/null 2>&1
  status=$?
  for _ in $(seq 1 600); do [ "$(lpstat -o 2>/dev/null | wc -l)" -eq 0 ] && break; sleep 0.1; done
  printed=$(find "$cups/out" -name '*.pdf' | head -1)
  pages=$([ -n "$printed" ] && pdfinfo "$printed" | sed -n 's/^Pages: *//p')
  /usr/bin/time -o "$work/gs.time" -f "%e %U %S %M" gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfimage24 -r300 \
    -o "$work/gs.pdf" "$work/twenty.pdf" > /dev/null 2>&1
  echo "round $round (tarvo exit $status, ${pages:-no} pages printed)"
  line tarvo "$work/tarvo.time"
  line gs "$work/gs.time"
done
# The widget library's floors, built here.
read -r _ _ _ rss < "$work/tarvo.time"
for floor in no_window:"$root/bench/print/no_window.cpp" one_page:"$root/bench/print/one_page.cpp" empty_window:"$root/bench/pagedialogs/empty_window.cpp"; do
  if c++ -O2 -o "$work/${floor%%:*}" "${floor#*:}" $(wx-config --cxxflags --libs core,base) 2> /dev/null; then
    kb=$(GDK_GL=disable "$work/${floor%%:*}" 2> /dev/null | awk '{ print $1 }')
    echo "${floor%%:*} of the widget library: peak RSS $kb KiB; tarvo above it: $((rss - kb)) KiB"
  fi
done

# The dialogs on 300 pages.
qpdf --empty --pages /usr/share/texlive/texmf-dist/doc/luatex/base/luatex.pdf 1-300 -- "$work/t300.pdf" ||
  { echo "no luatex.pdf (texlive-base)"; exit 1; }
title='t300.pdf - Tarvo'
start_program "$work/t300.pdf" "$title"
shown_header
shown_median DeletePages "$title" 5 key ctrl+Delete
shown_median '^dialog Print cut=' "$title" 5 key ctrl+p
shown_median CompareFiles "$title" 5 key alt+f sleep 0.3 key m
quit_with_ctrl_q
