# Shared set-up of the GUI tests, sourced by each script once tarvo and corpus are set: a
# scratch folder (removed at the end, the program killed if it still runs) holding the
# program's event log and settings (user name preset), failure counting, waits on the log,
# focusing a shown window by its title, and the screen place of page points as the latest
# drawing of page 1 put them.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  # A check that failed after the program crashed shows the program's own crash report.
  if [ "${failures:-0}" -gt 0 ] && [ -f "$work/data/tarvo/ERRORLOG.TXT" ]; then
    echo "The program's crash report:"; head -c 6000 "$work/data/tarvo/ERRORLOG.TXT"; echo
  fi
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export TARVO_EVENT_LOG=$work/events.log XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
# A session folder of its own: the clipboard's copied-objects file and the single-instance
# socket live there, and checks running side by side must not take each other's.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# No example pictures of every installed font in the background (long work, nothing judged).
export TARVO_NO_FONT_EXAMPLES=1
mkdir -p "$work/config/tarvo"
# The text caret is held still so screen comparisons do not catch it mid-blink, and the crop
# tool's first-use tip and the warning of a text box that comes to overflow are turned off
# (their "Don't tell me again" ticked). Scripts that append lines without a section header
# append to the task dialogs, which therefore come last.
printf '[GeneralInfo]\nUserName=Tester\n[Settings]\nCaretBlink=0\n[OversetWarning]\nDontAskAgain=1\n[TaskDialog]\ncropTaskDlg=1\n' > "$work/config/tarvo/profile.ini"
failures=0
# A long check runs as parts, each a CTest entry of its own naming its part in TARVO_GUI_PART;
# run by hand without it, the script runs whole.
part=${TARVO_GUI_PART:-}
in_part() { [ -z "$part" ] || [ "$part" = "$1" ]; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# heard_server LOG: a local web server on 127.0.0.1, at a port the system picks, that notes
# the path of each request it hears in LOG and answers 200; sets port and server (its
# process id, for the script to stop).
heard_server() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  python3 -c '
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        open(sys.argv[2], "a").write(self.path + "\n"); self.send_response(200); self.end_headers()
    do_GET = do_POST
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()' "$port" "$1" &
  server=$!
}

# tab_to ID: Tab until the dialog's focus line in the log ("dialog-focus NAME id=ID") names
# control ID.
tab_to() {
  local seen
  for _ in $(seq 1 30); do
    [ "$(grep -E '^dialog-focus ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* id=//')" = "$1" ] && return 0
    seen=$(grep -c '^dialog-focus ' "$TARVO_EVENT_LOG")
    xdotool key Tab; sleep 0.1
    # A loaded machine notes the new focus late: up to 2 s more for its line before the next Tab.
    for _ in $(seq 1 20); do
      [ "$(grep -c '^dialog-focus ' "$TARVO_EVENT_LOG")" -gt "$seen" ] && break
      sleep 0.1
    done
  done
  fail "Tab never reached control $1"
}

# wait_for PATTERN [COUNT] [SECONDS]: until the log holds COUNT lines matching PATTERN (30 s
# at most unless SECONDS says more: for steps that wait on worker threads under load).
wait_for() {
  local want=${2:-1} tenths=$((${3:-30} * 10))
  for _ in $(seq 1 "$tenths"); do
    local n
    n=$(grep -c -E "$1" "$TARVO_EVENT_LOG" 2>/dev/null)
    [ "${n:-0}" -ge "$want" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$1'"; cat "$TARVO_EVENT_LOG" 2>/dev/null
  return 1
}
last_draw() { grep -E '^draw page=1 ' "$TARVO_EVENT_LOG" | tail -1; }
field() { sed -E "s/.* $1=([-0-9.]+).*/\1/"; }
# A window that never comes (the program died) fails the step instead of blocking the run;
# windows the toolkit keeps unmapped under the same name are passed over.
# The search is asked again when it fails: xdotool gives up on an X error when a window it walks
# goes away meanwhile (a dialog closing, a tip).
focus() {
  local w start=$SECONDS
  while [ $((SECONDS - start)) -lt 30 ]; do
    w=$(timeout 30 xdotool search --sync --onlyvisible --limit 1 --name "$1" 2>/dev/null) &&
      timeout 30 xdotool windowfocus --sync "$w" 2>/dev/null && return 0
    sleep 0.3
  done
  echo "no window named '$1' to focus" >&2
  return 1
}

# window_gone PATTERN [TENTHS]: waits (3 s unless said) until no shown window's name matches.
window_gone() {
  for _ in $(seq 1 "${2:-30}"); do
    timeout 5 xdotool search --onlyvisible --name "$1" > /dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# The page's place and zoom from the latest drawing (again after a save's reload).
locate() {
  local d; d=$(last_draw)
  px=$(echo "$d" | field x); py=$(echo "$d" | field y); z=$(echo "$d" | field zoom)
}
# Waits until the latest drawing of page 1 stays the same for half a second (10 s at most),
# then takes the page's place and zoom from it.
settle_draw() {
  local before now
  before=$(last_draw)
  for _ in $(seq 1 20); do
    sleep 0.5
    now=$(last_draw)
    [ "$now" = "$before" ] && break
    before=$now
  done
  locate
}
# Screen pixel of a page point (x from the left, y from the top, in points).
sx() { awk -v p="$px" -v z="$z" -v v="$1" 'BEGIN { printf "%d", p + v * z + 0.5 }'; }
sy() { awk -v p="$py" -v z="$z" -v v="$1" 'BEGIN { printf "%d", p + v * z + 0.5 }'; }

# click_after_lorem FILE: the text tool, then a click just after the word "Lorem" on page 1 of
# FILE as shown (pdftotext's word box, points from the top-left; the baseline lies 2 points
# above the box's bottom).
click_after_lorem() {
  local wx wy
  read -r wx wy <<< "$(pdftotext -bbox -f 1 -l 1 "$1" - |
    sed -n -E 's/.*xMax="([0-9.]+)" yMax="([0-9.]+)">Lorem<.*/\1 \2/p' | head -1)"
  xdotool key t; wait_for '^mode 10$' || fail "text tool not selected"
  xdotool mousemove "$(sx "$(awk -v x="$wx" 'BEGIN { print x + 0.6 }')")" "$(sy "$(awk -v y="$wy" 'BEGIN { print y - 4 }')")" \
    sleep 0.6 click 1
}

# wait_exit [SECONDS]: waits for the program to end by itself (30 s unless SECONDS says more;
# then it is killed and the step fails); its exit code in rc.
wait_exit() {
  local tenths=$((${1:-30} * 10))
  for _ in $(seq 1 "$tenths"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "the program did not end by itself"
    kill -9 "$pid"
  fi
  wait "$pid"; rc=$?; pid=
}

# type_into X,Y TEXT: types into the box at screen point "x,y" (a toolbar's page box or zoom
# list): a click, everything selected, the text, Return.
type_into() {
  xdotool mousemove "${1%,*}" "${1#*,}" click 1
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 5 "$2"
  xdotool key Return
}

# Ends the program with Ctrl+Q: it must be gone within 30 s with exit code 0.
quit_with_ctrl_q() {
  xdotool key ctrl+q
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "Ctrl+Q did not end the program"
    kill -9 "$pid"
  fi
  wait "$pid"; local rc=$?; pid=
  [ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q"
}

# show_draw_bar: the next start shows the drawing toolbar too (its shape tools have no keys).
show_draw_bar() {
  local profile=$work/config/tarvo/profile.ini
  sed -i '/^ShownToolbars=/d' "$profile"
  sed -i 's/^\[Settings\]$/[Settings]\nShownToolbars=NavBar,PagesBar,StdBar,TextFormatBar,ToolBar,DrawBar/' "$profile"
}
# draw_tool NAME: a click on the drawing toolbar's button NAME (rect, ellipse or pen) where the
# program logged it.
draw_tool() {
  wait_for '^bar-controls ' || return 1
  local at
  at=$(grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.* $1=([-0-9]+),([-0-9]+).*/\1 \2/")
  set -- $at
  [ "$1" -ge 0 ] || return 1
  xdotool mousemove "$1" "$2" sleep 0.3 click 1
}

# choose_path PATH: types the path into the toolkit's open chooser (its location box) and takes it.
# chooser_shown: a file chooser of the program's is on screen (the toolkit gives its window the
# role "GtkFileChooserDialog").
chooser_shown() {
  local w
  for w in $(timeout 5 xdotool search --onlyvisible --class tarvo 2>/dev/null); do
    timeout 5 xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q '"GtkFileChooserDialog"' && return 0
  done
  return 1
}
choose_path() {
  # A loaded machine shows the chooser seconds after the program notes it: 15 s at most.
  for _ in $(seq 1 75); do
    chooser_shown && break
    sleep 0.2
  done
  sleep 0.5
  xdotool key ctrl+l; sleep 0.3
  xdotool type --delay 15 "$1"; sleep 0.3
  xdotool key Return
}
# refused_path PATH TITLE SHOWN: a path that does not exist typed into the open chooser
# titled TITLE, which the log has shown SHOWN times so far: 1 when no alert names it ("File
# not found"), else Return closes the alert and 2 when the chooser does not come again.
refused_path() {
  choose_path "$1"
  wait_for "^alert $1 File not found Please verify the correct file name was given" 1 15 || return 1
  focus "$2" && xdotool key Return
  wait_for '^open-dialog ' $(($3 + 1)) 15 && focus "$2" || return 2
}
# add_file PATH: Add Files... (Alt+A) of a multi-file dialog, then the path in its chooser.
add_file() {
  local n; n=$(grep -c '^open-dialog ' "$TARVO_EVENT_LOG")
  xdotool key alt+a
  wait_for '^open-dialog ' $((n + 1)) || return 1
  choose_path "$1"
}
# reduced_size_save PATH: File > Save As Other > Reduced Size... by keys (File, down from its
# first item "New..." to "Save As Other...", into it, down to "Reduced Size..."), OK in the
# resample dialog and PATH in the save-as prompt. 1 when the resample dialog did not show, 2
# when the prompt did not.
reduced_size_save() {
  xdotool key alt+f sleep 0.3 key Down Down Down Down Down sleep 0.2 key Right sleep 0.3 key Down Down sleep 0.2 key Return
  wait_for '^resample-dialog .* apply=0$' || return 1
  sleep 0.5
  xdotool key Return
  wait_for '^save-dialog ' || return 2
  sleep 0.3
  focus 'Save the active document'
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key Return
}

# shift_tounicode IN OUT: OUT is IN with every font's /ToUnicode mapping each code 33-126 to the
# next character (pikepdf), so the text reads one letter on ("The" as "Uif").
shift_tounicode() {
/usr/bin/python3 - "$1" "$2" <<'PY'
import sys
import pikepdf
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    for _, font in page.Resources.Font.items():
        pairs = "\n".join("<%02X> <%04X>" % (c, c + 1) for c in range(33, 127))
        font.ToUnicode = pdf.make_stream((
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Shift def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n94 beginbfchar\n" + pairs +
            "\nendbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n").encode())
pdf.save(sys.argv[2])
PY
}
