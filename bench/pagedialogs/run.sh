#!/usr/bin/env bash
# Page dialogs: the program (Release) under a virtual X server on texlive-base's luatex.pdf (324
# pages). Each dialog's time from its command to its first showing: the key that opens it to
# the "dialog-shown NAME ms=T" line (wall, polled every 10 ms) and T (from the dialog's making).
# Then a one-page watermark on the odd pages, saved: the program's CPU time from Apply to the
# saved file (utime + stime from /proc) and its peak resident set (VmHWM; also once page 1 is
# shown, the window program's own share), against
# `qpdf IN --overlay WM.pdf --to=1-z:odd --repeat=1 -- OUT` under GNU time -v. One run. Last, an
# empty window of the widget library, the floor any program on it starts from.
# Usage: bench/pagedialogs/run.sh BUILD-RELEASE (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
tarvo=$build/bin/tarvo
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../tests/windows/gui_lib.sh
source "$root/tests/windows/gui_lib.sh"
input=/usr/share/doc/texlive-doc/luatex/base/luatex.pdf
[ -f "$input" ] || { echo "no luatex.pdf (texlive-base)"; exit 1; }
cp "$input" "$work/luatex.pdf"
cp "$input" "$work/qin.pdf"
printf '%%!PS\n<< /PageSize [200 100] >> setpagedevice /Helvetica findfont 40 scalefont setfont 20 35 moveto (DRAFT) show showpage\n' > "$work/wm.ps"
ps2pdf "$work/wm.ps" "$work/wm.pdf"
export TARVO_HOME=$root/resources
hz=$(getconf CLK_TCK)
cpu_ms() { awk -v hz="$hz" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }
now_ms() { date +%s%3N; }
# shown NAME KEYS...: sends the keys, waits for the dialog; prints "wall_ms dialog_ms", closes it
# (wall includes the pauses between the menu keys).
shown() {
  local name=$1 before start t
  shift
  before=$(grep -c "^dialog-shown $name " "$TARVO_EVENT_LOG")
  start=$(now_ms)
  xdotool "$@"
  for _ in $(seq 1 1000); do
    [ "$(grep -c "^dialog-shown $name " "$TARVO_EVENT_LOG")" -gt "$before" ] && break
    sleep 0.01
  done
  t=$(now_ms)
  echo "$((t - start)) $(grep "^dialog-shown $name " "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* ms=([0-9]+).*/\1/')"
  xdotool key Escape; sleep 0.5
  focus 'luatex.pdf - Tarvo'
}

printf '[Watermark dialog]\ntranny=2\ninitEvenOdd=2\ninitPageRangeRadio=1\ninitAtBack=0\n' >> "$work/config/tarvo/profile.ini"
# One run over the whole file (no batch saves), as qpdf does it.
mkdir -p "$work/data/tarvo"
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nNum Batch Pages =1000;\n[-- END --]\n' > "$work/data/tarvo/Tarvo.cfg"
"$tarvo" "$work/luatex.pdf" &
pid=$!
wait_for '^draw page=1 ' 1 120 > /dev/null || { echo "page 1 not drawn"; exit 1; }
sleep 1
focus 'luatex.pdf - Tarvo' || { echo "no window"; exit 1; }
shown_rss=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
echo "dialog            wall-ms  shown-ms"
printf '%-17s %s\n' Watermark "$(shown WatermarkDialog key alt+d sleep 0.2 key m sleep 0.2 key a)"
printf '%-17s %s\n' Resample "$(shown DownsampleImgDlg key alt+o sleep 0.3 key m sleep 0.3 key Right sleep 0.3 key m)"

# The watermark run, saved.
xdotool key alt+d sleep 0.2 key m sleep 0.2 key a
wait_for '^dialog-shown WatermarkDialog ' 2 30 > /dev/null || { echo "no watermark dialog"; exit 1; }
xdotool type --delay 5 "$work/wm.pdf"
sleep 0.3
before=$(cpu_ms "$pid")
xdotool key Return
wait_for '^watermark-done ' 1 600 > /dev/null || { echo "the watermark run did not end"; exit 1; }
focus 'luatex.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/luatex.pdf" 1 600 > /dev/null || { echo "the save did not end"; exit 1; }
after=$(cpu_ms "$pid")
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
tarvo_ms=$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')
quit_with_ctrl_q

/usr/bin/time -v qpdf "$work/qin.pdf" --overlay "$work/wm.pdf" --to=1-z:odd --repeat=1 -- "$work/qout.pdf" 2> "$work/qpdf.time"
q_ms=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print (u + s) * 1000 }' "$work/qpdf.time")
q_kb=$(awk -F': ' '/Maximum resident/ { print $2 }' "$work/qpdf.time")
echo "watermark odd pages, saved: tarvo cpu ${tarvo_ms} ms, peak rss ${hwm} kB (${shown_rss} kB with page 1 shown);" \
  "qpdf cpu ${q_ms} ms, peak rss ${q_kb} kB"
awk -v t="$tarvo_ms" -v q="$q_ms" -v r="$hwm" -v s="$q_kb" 'BEGIN { printf "ratios: cpu %.2fx, rss %.2fx\n", t / q, r / s }'
# The widget library's floor: an empty window of it, built here, its peak once shown.
if c++ -O2 -o "$work/empty_window" "$root/bench/pagedialogs/empty_window.cpp" $(wx-config --cxxflags --libs core,base) 2> /dev/null; then
  floor=$("$work/empty_window" 2> /dev/null | awk '{ print $1 }')
  awk -v f="$floor" -v s="$q_kb" -v r="$hwm" 'BEGIN { printf "empty window of the widget library: peak rss %d kB (%.2fx qpdf); tarvo above it: %d kB\n", f, f / s, r - f }'
fi
