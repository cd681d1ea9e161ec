# Shared by the page-dialog checks (sourced after gui_lib.sh): the two ghostscript files (page k of
# pages.pdf shows "Pk", US Letter, 12 pages; of q.pdf "Qk", A5, 3 pages; 77 when gs fails) and
# the steps that open a page dialog from the main window, check it is whole, walk it with Tab
# and leave it with Escape.
# The files: page k of p.pdf shows "Pk", page k of q.pdf "Qk".
printf '%%!PS\n/Helvetica findfont 60 scalefont setfont\n1 1 12 { /k exch def 100 600 moveto (P) show k 3 string cvs show showpage } for\n' > "$work/p.ps"
printf '%%!PS\n/Helvetica findfont 60 scalefont setfont\n1 1 3 { /k exch def 100 400 moveto (Q) show k 3 string cvs show showpage } for\n' > "$work/q.ps"
gs -q -sDEVICE=pdfwrite -sPAPERSIZE=letter -o "$work/pages.pdf" "$work/p.ps" || { echo "skipped: gs failed"; exit 77; }
gs -q -sDEVICE=pdfwrite -sPAPERSIZE=a5 -o "$work/q.pdf" "$work/q.ps" || { echo "skipped: gs failed"; exit 77; }

count() { grep -c -E "$1" "$TARVO_EVENT_LOG" 2>/dev/null; }
main() { focus 'pages.pdf - Tarvo'; sleep 0.2; }
# opened NAME TITLE BEFORE: the dialog NAME's next showing (after BEFORE of them) is whole and
# has the focus (its window found by TITLE).
opened() {
  wait_for "^dialog-shown $1 " $(($3 + 1)) || { fail "no $1 dialog"; return 1; }
  local line; line=$(grep -E "^dialog-shown $1 " "$TARVO_EVENT_LOG" | tail -1)
  [[ "$line" == *" cut=0"* ]] || fail "$1 is cut: $line"
  focus "^$2\$" || { fail "no window titled $2"; return 1; }
  sleep 0.3
}
# menu NAME TITLE KEYS...: the keys open the dialog from the main window.
menu() {
  local name=$1 title=$2 before; shift 2
  before=$(count "^dialog-shown $name ")
  main
  xdotool key "$@"
  opened "$name" "$title" "$before"
}
# focused_id NAME: the last control of dialog NAME that the log (on input) says has the focus.
focused_id() { grep -E "^dialog-focus $1 " | tail -1 | sed -E 's/.* id=//'; }
# walk NAME: Tab round the dialog reaches every control its tab-stop line names: each one
# takes the focus, and a whole round (from OK back to OK) takes one press a control (a drop-down
# list, whose focus the toolkit does not tell, is a press that moves the focus nowhere seen).
walk() {
  local ids n start problem
  ids=$(grep -E "^dialog-tabstops $1 " "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* ids=//')
  n=$(echo "$ids" | tr ',' '\n' | grep -c .)
  start=$(wc -l < "$TARVO_EVENT_LOG")
  # A round from OK back to OK takes n presses: from OK when it has the focus, or from where
  # Shift+Tab takes it when that is OK; else 2n + 1 presses hold a whole round wherever it starts.
  local presses=$((2 * n + 1)) first="" shown
  shown=$(grep -n -E "^dialog-shown $1 " "$TARVO_EVENT_LOG" | tail -1 | cut -d: -f1)
  if [ "$(tail -n +"${shown:-1}" "$TARVO_EVENT_LOG" | focused_id "$1")" = 5100 ]; then
    first=5100 presses=$n
  else
    xdotool key shift+Tab
    sleep 0.3
    [ "$(tail -n +$((start + 1)) "$TARVO_EVENT_LOG" | focused_id "$1")" = 5100 ] && presses=$n
  fi
  # One press every 120 ms: the dialog notes the focus every 40 ms.
  # shellcheck disable=SC2046
  xdotool key --delay 120 $(printf 'Tab %.0s' $(seq 1 "$presses"))
  sleep 0.3
  problem=$(tail -n +$((start + 1)) "$TARVO_EVENT_LOG" | python3 -c '
import sys
name, ids = sys.argv[1], sys.argv[2].split(",")
stops = sys.argv[3:4] if len(sys.argv) > 3 and sys.argv[3] else []  # where the walk starts, then
# the control each press reached (None when no focus line followed it)
for line in sys.stdin:
    if line.startswith("dialog-tab " + name):
        stops.append(None)
    elif line.startswith("dialog-focus " + name + " ") and stops:
        stops[-1] = line.split("id=")[1].strip()
missing = [i for i in ids if i not in stops and i]
oks = [k for k, s in enumerate(stops) if s == "5100"]
round_ = oks[1] - oks[0] if len(oks) > 1 else -1
if missing and round_ != len(ids):
    print("Tab did not reach controls %s (of %s; a round took %d presses)" % (" ".join(missing), ",".join(ids), round_))
elif round_ != len(ids):
    print("a Tab round took %d presses for %d controls" % (round_, len(ids)))
' "$1" "$ids" "$first")
  [ -z "$problem" ] || fail "$1: $problem"
}
# escape NAME TITLE: Escape closes the dialog.
escape() {
  xdotool key Escape
  window_gone "^$2\$" 50 || fail "Escape did not close $1"
}
# choose TEXT N: the focused list's entry N (0-based) by Home and Down.
choose() { xdotool key Home; for _ in $(seq 1 "$1"); do xdotool key Down; done; sleep 0.2; }
ok=5100
# pages FROM TO: the focused dialog's from-to range (its "&Page:" radio, then both boxes).
pages() {
  xdotool key alt+p ctrl+a type "$1"
  xdotool key Tab ctrl+a type "$2"
}
# refused TEXT TITLE WHAT: Return on the dialog TITLE brings the alert TEXT, and after it the
# dialog is still there.
refused() {
  local alerts; alerts=$(count "^alert $1")
  xdotool key Return
  wait_for "^alert $1" $((alerts + 1)) || { fail "$3 not refused"; return 1; }
  xdotool key Return
  sleep 0.5
  focus "^$2\$" || fail "the $2 dialog went after refusing $3"
}
# from_file NAME TITLE FILE KEYS...: the keys open a file chooser on the main window, FILE is
# chosen, and the dialog NAME (TITLE) opens whole.
from_file() {
  local name=$1 title=$2 file=$3 before dialogs; shift 3
  before=$(count "^dialog-shown $name ")
  dialogs=$(count '^open-dialog ')
  main
  xdotool key "$@"
  wait_for '^open-dialog ' $((dialogs + 1)) || { fail "no file chooser before $name"; return 1; }
  sleep 1
  xdotool type --delay 5 "$file"
  xdotool key Return
  opened "$name" "$title" "$before"
}
# whole TITLE [WHAT]: the dialog's layout judged by the run's one accessibility checker, the
# coprocess WHOLE (atspi_whole.py reading titles), started by the first judgement, once the
# program is up (a program started beside the checker's first look at the accessibility bus
# once showed nothing for a minute); each fault it prints fails (at the text scale $scale; WHAT names
# the state judged).
whole() {
  local line
  if [ -z "${WHOLE_PID:-}" ]; then
    coproc WHOLE { exec /usr/bin/python3 -u "$here/atspi_whole.py" --default - 2>&1; }
  fi
  echo "$1" >&"${WHOLE[1]}"
  while read -r -t 60 line <&"${WHOLE[0]}"; do
    case $line in
      "whole $1 "*) [[ "$line" == *" faults=0 "* ]] || fail "$1 ${2:+($2) }is not whole at scale ${scale:-1}: $line"; return 0 ;;
      atspi_whole:*) fail "$line"; return 1 ;;
      *) echo "$1${2:+ ($2)}: $line" ;;
    esac
  done
  fail "no answer on $1 from the accessibility checker"
}
