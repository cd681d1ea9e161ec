# Shared part of the program benchmarks (sourced after `build` and `root` are set, under a
# virtual X server): the program checks' scratch folder and waits (tests/windows/gui_lib.sh),
# a process's CPU time and peak resident set from /proc, a dialog's time from its keys to its
# showing (median of several), and a command's CPU and peak RSS from the kernel's count once it
# ends (a peer's, or the program's over a whole run).
tarvo=$build/bin/tarvo
# shellcheck source=../tests/windows/gui_lib.sh
source "$root/tests/windows/gui_lib.sh"
export TARVO_HOME=$root/resources
hz=$(getconf CLK_TCK)
cpu_ms() { awk -v hz="$hz" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }
hwm_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
now_ms() { date +%s%3N; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# start_program FILE TITLE: the program on FILE, page 1 drawn, its window focused (sets pid).
start_program() {
  "$tarvo" "$1" &
  pid=$!
  wait_for '^draw page=1 ' 1 120 > /dev/null || { echo "page 1 not drawn"; exit 1; }
  sleep 1
  focus "$2" || { echo "no window"; exit 1; }
}

# shown_once NAME TITLE KEYS...: sends the keys (xdotool arguments), waits for the dialog's
# "dialog-shown NAME" line (or, for a NAME starting with "^", a line matching it: a modeless
# window shown again logs no making time), prints "wall_ms dialog_ms" (wall includes the pauses
# between menu keys; "-" where no time is logged), closes it with Escape and focuses the window
# titled TITLE again. A command named by shown_prep runs first, outside the time (the steps
# before the timed one: a drag up to its release, a chooser up to its Return).
shown_once() {
  local name=$1 title=$2 pattern before start t
  shift 2
  pattern="^dialog-shown $name "
  [ "${name:0:1}" = "^" ] && pattern=$name
  if [ -n "${shown_prep:-}" ]; then $shown_prep; fi
  before=$(grep -cE "$pattern" "$TARVO_EVENT_LOG")
  start=$(now_ms)
  xdotool "$@"
  for _ in $(seq 1 1000); do
    [ "$(grep -cE "$pattern" "$TARVO_EVENT_LOG")" -gt "$before" ] && break
    sleep 0.01
  done
  t=$(now_ms)
  if [ "$(grep -cE "$pattern" "$TARVO_EVENT_LOG")" -gt "$before" ]; then
    local ms; ms=$(grep -E "$pattern" "$TARVO_EVENT_LOG" | tail -1 | sed -n -E 's/.* ms=([0-9]+).*/\1/p')
    echo "$((t - start)) ${ms:--}"
  else
    echo "- -"
  fi
  xdotool key Escape; sleep 0.5
  focus "$title" > /dev/null
}

# shown_median NAME TITLE N KEYS...: shown_once N times; prints the row "NAME wall dialog max"
# with the medians and the largest dialog time, and "over" when the median passes 150 ms.
shown_median() {
  local name=$1 title=$2 n=$3 walls=() dialogs=() w d i
  shift 3
  for i in $(seq 1 "$n"); do
    read -r w d <<< "$(shown_once "$name" "$title" "$@")"
    walls+=("$w"); dialogs+=("$d")
  done
  w=$(printf '%s\n' "${walls[@]}" | grep -v -- - | median)
  d=$(printf '%s\n' "${dialogs[@]}" | grep -v -- - | median)
  # The largest time: the dialog's own, else the wall time (the first showing makes the window).
  local top; top=$(printf '%s\n' "${dialogs[@]}" | grep -v -- - | sort -n | tail -1)
  [ -z "$top" ] && top=$(printf '%s\n' "${walls[@]}" | grep -v -- - | sort -n | tail -1)
  # Without a logged making time the wall time is judged (it holds the menu pauses, if any).
  local judged=${d:-$w} verdict=ok
  [ -z "$judged" ] && verdict="not shown"
  [ -n "$judged" ] && [ "$judged" -gt 150 ] && verdict=over
  printf '%-18s %8s %9s %7s  %s\n' "${name#^}" "${w:--}" "${d:--}" "${top:--}" "$verdict"
}
shown_header() { printf '%-18s %8s %9s %7s\n' dialog wall-ms shown-ms max-ms; }

# usage_run OUT COMMAND...: runs the command as the only child of a small waiter that, once
# the command ends (or is killed), writes "cpu_ms peak_kb" to OUT: the user + system time of
# all its threads, those that ended too, and of the processes it waited for, as the kernel
# counts it (microseconds: cpu_ms above and GNU time give 10 ms steps, too coarse for runs of
# a few milliseconds), and its peak resident set.
cat > "$work/usage.py" <<'PY'
import os, subprocess, sys
child = subprocess.Popen(sys.argv[2:])
with open(sys.argv[1] + ".pid", "w") as out:
    out.write("%d\n" % child.pid)
_, _, use = os.wait4(child.pid, 0)
with open(sys.argv[1], "w") as out:
    out.write("%.3f %d\n" % ((use.ru_utime + use.ru_stime) * 1000, use.ru_maxrss))
PY
usage_run() { python3 "$work/usage.py" "$@"; }
# usage_start OUT COMMAND...: usage_run in the background; sets waiter (to wait for) and pid
# (the command's own process, to end it).
usage_start() {
  rm -f "$1.pid"
  python3 "$work/usage.py" "$@" &
  waiter=$!
  pid=
  for _ in $(seq 1 500); do
    [ -s "$1.pid" ] && { read -r pid < "$1.pid"; return 0; }
    sleep 0.01
  done
  return 1
}

# peer_time OUT-PREFIX COMMAND...: runs the command under usage_run; sets peer_ms (user +
# system) and peer_kb (peak RSS).
peer_time() {
  local prefix=$1
  shift
  usage_run "$prefix.usage" "$@" > "$prefix.out" 2> "$prefix.err"
  read -r peer_ms peer_kb < "$prefix.usage"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }'; }
