# Shared pieces of the window tests (sourced): a work folder removed at exit with the program
# still running killed, the program's event log and folders in it, a user name preset, failure
# counting, waiting on the event log with a bound, and focusing a window by its title.
# After sourcing: $work, $pid (set it to the program's process id), fail, wait_for, focus.
set -u
work=$(mktemp -d)
pid=
gui_cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap gui_cleanup EXIT
export TARVO_EVENT_LOG=$work/events.log XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$work/config/tarvo"
printf '[GeneralInfo]\nUserName=Tester\n' > "$work/config/tarvo/profile.ini"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# wait_for PATTERN [COUNT]: until the log holds COUNT lines matching PATTERN (30 s at most).
wait_for() {
  local want=${2:-1}
  for _ in $(seq 1 300); do
    local n
    n=$(grep -c -E "$1" "$TARVO_EVENT_LOG" 2>/dev/null)
    [ "${n:-0}" -ge "$want" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$1'"; cat "$TARVO_EVENT_LOG" 2>/dev/null
  return 1
}
# A window that never comes (the program died) fails the step instead of blocking the run.
focus() { local w; w=$(timeout 30 xdotool search --sync --limit 1 --name "$1") && timeout 30 xdotool windowfocus --sync "$w"; }
