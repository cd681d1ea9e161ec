#!/usr/bin/env bash
# Typing in a long chain: the program (Release) under a virtual X server opens a 40-page
# chain of linked text boxes (made here with ipdtool type: one box a page, each with a page of
# text, linked in page order), a click opens page 1's box and 500 characters are typed with
# `xdotool type --delay 0`. The program logs "paint ms=T keys=N" for each paint that shows typed
# characters; printed: their median and 95th percentile, and peak RSS (the process's VmHWM)
# against a run that only opens the file. Peer: `mutool draw -r R` of page 1 (R = the logged
# zoom x 72), 20 runs, median and 95th percentile of the wall time.
# With --save FILE: 200 fixed characters typed into page 1's box, Ctrl+S, the saved file copied
# to FILE and nothing measured (two builds' saves compared by bench/typing/compare.sh).
# Usage: bench/typing/run.sh BUILD-RELEASE [--save FILE] (run under xvfb-run -a)
set -u
build=$(cd "$1" && pwd)
save=
[ "${2:-}" = --save ] && save=$(realpath -m "$3")
ipdtool=$build/bin/ipdtool
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=/dev/null
# shellcheck source=../gui_bench_lib.sh
source "$root/bench/gui_bench_lib.sh"

# The fixture: 40 US Letter pages, one box each (72 pt margins), linked.
python3 - "$work/blank.pdf" <<'PY'
import sys
n = 40
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (3 + i) for i in range(n)), n)]
objs += ["<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"] * n
out = bytearray(b"%PDF-1.4\n")
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode())
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for off in offsets:
    out += b"%010d 00000 n \n" % off
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
words=$(tr -s ' \n' ' ' < "$root/README.md" | head -c 2600)
args=()
for p in $(seq 1 40); do args+=(--box "$p" 72 72 540 720 "$p. $words"); done
# (About 15 s in Release.)
timeout 600 "$ipdtool" type "$work/blank.pdf" "$work/chain.pdf" "${args[@]}" --chain > /dev/null ||
  { echo "fixture failed or took over 10 minutes"; exit 1; }

# run TYPED: the program on the chain; with TYPED 1 the 500 characters go into page 1's box.
# Prints the peak RSS in kB (read before the program is ended).
run() {
  : > "$TARVO_EVENT_LOG"
  cp "$work/chain.pdf" "$work/in.pdf"
  # The program's output stays off the caller's command substitution (which would otherwise
  # wait for it).
  "$tarvo" "$work/in.pdf" /view=Width > "$work/tarvo.out" 2>&1 &
  pid=$!
  wait_for '^draw page=1 ' 1 60 > /dev/null || return 1
  settle_draw
  focus 'in.pdf - Tarvo' || return 1
  if [ "$1" = 1 ]; then
    xdotool key t
    wait_for '^mode 10$' > /dev/null || return 1
    xdotool mousemove "$(sx 80)" "$(sy 84)" sleep 0.5 click 1
    wait_for '^text-open page=1 ' > /dev/null || return 1
    local count=500
    if [ -n "$save" ]; then
      count=200
      text=$(python3 -c 'import string; s = string.ascii_lowercase * 8; print(" ".join(s[i:i + 7] for i in range(0, 182, 7))[:200])')
    else
      text=$(head -c 100000 /dev/urandom | tr -dc 'a-z' | head -c 500 | sed -E 's/(.{7})/\1 /g' | head -c 500)
    fi
    xdotool type --delay 0 "$text"
    for _ in $(seq 1 1200); do
      n=$(awk '/^paint ms=/ { sub(/.*keys=/, ""); s += $0 } END { print s + 0 }' "$TARVO_EVENT_LOG")
      [ "$n" -ge "$count" ] && break
      sleep 0.1
    done
    if [ -n "$save" ]; then
      xdotool key Escape ctrl+s
      wait_for "^saved " 1 120 > /dev/null || return 1
      cp "$work/in.pdf" "$save"
    fi
  fi
  hwm_kb "$pid"
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
}

if [ -n "$save" ]; then
  run 1 > /dev/null || { echo "typing run failed"; exit 1; }
  echo "saved $save"
  exit 0
fi
# (Run in this shell, not a command substitution: the zoom found by settle_draw is kept.)
run 0 > "$work/rss0" || { echo "open-only run failed"; exit 1; }
zoom=$z
run 1 > "$work/rss1" || { echo "typing run failed"; exit 1; }
open_rss=$(cat "$work/rss0")
typed_rss=$(cat "$work/rss1")
grep '^paint ms=' "$TARVO_EVENT_LOG" > "$work/paints.txt"
keys=$(awk '{ sub(/.*keys=/, ""); s += $0 } END { print s + 0 }' "$work/paints.txt")
res=$(awk -v z="$zoom" 'BEGIN { printf "%d", z * 72 + 0.5 }')
for _ in $(seq 1 20); do
  s=$(date +%s.%N)
  mutool draw -r "$res" -o /dev/null "$work/chain.pdf" 1 2> /dev/null
  e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.2f\n", (e - s) * 1000 }'
done > "$work/mutool.txt"
stats() {  # median and 95th percentile of a column of numbers
  sort -n | awk '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.95 + 0.999)]; printf "%.2f %.2f", m, p }'
}
read -r pm pp <<< "$(sed -E 's/paint ms=([0-9.]+).*/\1/' "$work/paints.txt" | stats)"
read -r mm mp <<< "$(stats < "$work/mutool.txt")"
echo "paints: $(wc -l < "$work/paints.txt") showing $keys typed chars, zoom $zoom (mutool -r $res)"
echo "paint ms: median $pm, p95 $pp; mutool draw ms: median $mm, p95 $mp; p95 ratio $(awk -v a="$pp" -v b="$mp" 'BEGIN { printf "%.2f", a / b }')"
echo "peak RSS kB: open only $open_rss, typing $typed_rss, growth $(awk -v a="$typed_rss" -v b="$open_rss" 'BEGIN { printf "%.1f%%", (a - b) * 100 / b }')"
