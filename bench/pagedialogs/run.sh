#!/usr/bin/env bash
# Page dialogs: the program (Release) under a virtual X server on texlive-base's luatex.pdf (324
# pages). Each dialog's time from its command to its first showing: the key that opens it to
# the "dialog-shown NAME ms=T" line (wall, polled every 10 ms) and T (from the dialog's making).
# Then a one-page watermark on the odd pages, saved: the program's CPU time from Apply to the
# saved file shown (utime + stime of all its threads from /proc; both ends taken once the
# program is idle, its CPU time unchanged for 300 ms, so that neither the typing before nor
# the drawing of the saved file after falls in or out by chance) and its peak resident set
# (VmHWM; also once page 1 is shown, the window program's own share), against
# `qpdf IN --overlay WM.pdf --to=1-z:odd --repeat=1 -- OUT` under GNU time -v. ROUNDS rounds
# (3 unless given), each a fresh start of the program and then one qpdf run, interleaved so
# that both see the same load; every round's figures, then the medians and the worst round's
# ratio. Last, an empty window of the widget library, the floor any program on it starts from.
# Usage: bench/pagedialogs/run.sh BUILD-RELEASE [ROUNDS] (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../gui_bench_lib.sh
source "$root/bench/gui_bench_lib.sh"
input=/usr/share/doc/texlive-doc/luatex/base/luatex.pdf
[ -f "$input" ] || { echo "no luatex.pdf (texlive-base)"; exit 1; }
printf '%%!PS\n<< /PageSize [200 100] >> setpagedevice /Helvetica findfont 40 scalefont setfont 20 35 moveto (DRAFT) show showpage\n' > "$work/wm.ps"
ps2pdf "$work/wm.ps" "$work/wm.pdf"
printf '[Watermark dialog]\ntranny=2\ninitEvenOdd=2\ninitPageRangeRadio=1\ninitAtBack=0\n' >> "$work/config/tarvo/profile.ini"
# One run over the whole file (no batch saves), as qpdf does it.
mkdir -p "$work/data/tarvo"
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nNum Batch Pages =1000;\n[-- END --]\n' > "$work/data/tarvo/Tarvo.cfg"
# Every round starts from these settings (the watermark file history would fill the field).
cp -a "$work/config" "$work/config.start"
cp -a "$work/data" "$work/data.start"
rounds=${2:-3}

# idle_cpu_ms: waits until the program's CPU time stays the same over three polls 100 ms apart
# (30 s at most) and prints it.
idle_cpu_ms() {
  local last now quiet=0
  last=$(cpu_ms "$pid")
  for _ in $(seq 1 300); do
    sleep 0.1
    now=$(cpu_ms "$pid")
    if [ "$now" = "$last" ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 3 ] && break
    else
      quiet=0
      last=$now
    fi
  done
  echo "$last"
}

# round N: one start of the program (the dialogs timed in the first round), the watermark run
# and the save; then qpdf. Appends "tarvo_ms tarvo_kB shown_kB qpdf_ms qpdf_kB" to rounds.txt.
round() {
  rm -rf "$work/config" "$work/data"
  cp -a "$work/config.start" "$work/config"
  cp -a "$work/data.start" "$work/data"
  : > "$TARVO_EVENT_LOG"
  cp "$input" "$work/luatex.pdf"
  cp "$input" "$work/qin.pdf"
  "$tarvo" "$work/luatex.pdf" &
  pid=$!
  wait_for '^draw page=1 ' 1 120 > /dev/null || { echo "page 1 not drawn"; exit 1; }
  sleep 1
  focus 'luatex.pdf - Tarvo' || { echo "no window"; exit 1; }
  local shown_rss
  shown_rss=$(hwm_kb "$pid")
  if [ "$1" -eq 1 ]; then
    echo "dialog            wall-ms  shown-ms"
    printf '%-17s %s\n' Watermark "$(shown_once WatermarkDialog 'luatex.pdf - Tarvo' key alt+d sleep 0.2 key m sleep 0.2 key a)"
    printf '%-17s %s\n' Resample "$(shown_once DownsampleImgDlg 'luatex.pdf - Tarvo' key alt+o sleep 0.3 key m sleep 0.3 key Right sleep 0.3 key m)"
  fi

  # The watermark run, saved.
  local dialogs
  dialogs=$(grep -c '^dialog-shown WatermarkDialog ' "$TARVO_EVENT_LOG")
  xdotool key alt+d sleep 0.2 key m sleep 0.2 key a
  wait_for '^dialog-shown WatermarkDialog ' $((dialogs + 1)) 30 > /dev/null || { echo "no watermark dialog"; exit 1; }
  xdotool type --delay 5 "$work/wm.pdf"
  local before after hwm
  before=$(idle_cpu_ms)
  xdotool key Return
  wait_for '^watermark-done ' 1 600 > /dev/null || { echo "the watermark run did not end"; exit 1; }
  focus 'luatex.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $work/luatex.pdf" 1 600 > /dev/null || { echo "the save did not end"; exit 1; }
  after=$(idle_cpu_ms)
  hwm=$(hwm_kb "$pid")
  quit_with_ctrl_q

  peer_time "$work/qpdf" qpdf "$work/qin.pdf" --overlay "$work/wm.pdf" --to=1-z:odd --repeat=1 -- "$work/qout.pdf"
  echo "$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }') $hwm $shown_rss $peer_ms $peer_kb" >> "$work/rounds.txt"
}

for n in $(seq 1 "$rounds"); do round "$n"; done
echo "watermark odd pages, saved (CPU ms, peak RSS kB):"
awk '{ printf "round %d: tarvo cpu %d, rss %d (%d with page 1 shown); qpdf cpu %d, rss %d; ratios cpu %.2fx, rss %.2fx\n", NR, $1, $2, $3, $4, $5, $1 / $4, $2 / $5 }' "$work/rounds.txt"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
t_med=$(awk '{ print $1 }' "$work/rounds.txt" | median)
r_med=$(awk '{ print $2 }' "$work/rounds.txt" | median)
q_med=$(awk '{ print $4 }' "$work/rounds.txt" | median)
k_med=$(awk '{ print $5 }' "$work/rounds.txt" | median)
worst=$(awk '{ print $1 / $4 }' "$work/rounds.txt" | sort -n | tail -1)
echo "medians of $rounds rounds: tarvo cpu $t_med ms, peak rss $r_med kB; qpdf cpu $q_med ms, peak rss $k_med kB"
awk -v t="$t_med" -v q="$q_med" -v r="$r_med" -v s="$k_med" -v w="$worst" \
  'BEGIN { printf "ratios: cpu %.2fx (worst round %.2fx), rss %.2fx\n", t / q, w, r / s }'
hwm=$r_med
q_kb=$k_med
# The widget library's floor: an empty window of it, built here, its peak once shown (without
# the GL driver, which the program does not load either).
if c++ -O2 -o "$work/empty_window" "$root/bench/pagedialogs/empty_window.cpp" $(wx-config --cxxflags --libs core,base) 2> /dev/null; then
  floor=$(GDK_GL=disable "$work/empty_window" 2> /dev/null | awk '{ print $1 }')
  awk -v f="$floor" -v s="$q_kb" -v r="$hwm" 'BEGIN { printf "empty window of the widget library: peak rss %d kB (%.2fx qpdf); tarvo above it: %d kB\n", f, f / s, r - f }'
fi
