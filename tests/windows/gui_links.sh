#!/usr/bin/env bash
# Links that leave the program, under a virtual X server (run by xvfb-run), with a recording
# "xdg-open" first on PATH:
# - sample 016's web link, clicked with the hand tool, asks first, naming the address; the
#   question is whole (no control cut) at the default font and at GDK_DPI_SCALE=1.5
#   (screenshots kept in TARVO_SCREENSHOTS when set). No starts nothing; Yes hands that
#   address, alone, to xdg-open.
# - the same link made a /Launch of an executable script beside the file: the program says
#   it starts no programs, and nothing is started (neither the script nor xdg-open).
# - in the same run, sample 004: a web link, an Open File link in a new window and a table box
#   over pages 2-3 made in the link editor, read back by qpdf and ipdtool; Browse... for the
#   file link first given a path that does not exist: named, and the chooser opens again.
# Usage: gui_links.sh TARVO CORPUS (on a session bus for the accessibility tree)
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/016-libre-office-link_libre-office-link.pdf
[ -f "$sample" ] || { echo "no sample $sample"; exit 77; }
command -v qpdf >/dev/null || { echo "no qpdf"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE

mkdir -p "$work/bin"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >> "%s"\n' "$work/opened.log" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
cp "$sample" "$work/link.pdf"
# The same page with its link turned into a /Launch of a script that would leave a mark.
qpdf --qdf --object-streams=disable "$sample" "$work/qdf.pdf"
sed -e 's|/S /URI|/S /Launch|' -e 's|/URI (https://martin-thoma.com/)|/F (run.sh)|' "$work/qdf.pdf" > "$work/launch-qdf.pdf"
fix-qdf "$work/launch-qdf.pdf" > "$work/launch.pdf" 2>/dev/null || { echo "no fix-qdf"; exit 77; }
printf '#!/bin/sh\ntouch "%s"\n' "$work/ran" > "$work/run.sh"
chmod +x "$work/run.sh"

# click_link FILE: opens the file and clicks the middle of its link (92..218 x 771..785 pt,
# 57..70 pt from the top of an 842 pt page) with the hand tool.
click_link() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$1" &
  pid=$!
  wait_for '^draw page=1 ' || { fail "$(basename "$1") not drawn"; return 1; }
  focus "$(basename "$1") - Tarvo"
  settle_draw
  xdotool key h
  wait_for '^mode 0' || { fail "no hand tool"; return 1; }
  settle_draw
  xdotool mousemove "$(sx 155)" "$(sy 64)" sleep 0.5 click 1
}
# question SCALE: the question about the link is shown and whole; a screenshot is kept.
question() {
  wait_for "^alert This link opens 'https://martin-thoma.com/' outside Tarvo\." ||
    { fail "the link did not ask first"; return 1; }
  wait_for '^dialog Tarvo cut=' || { fail "the question's fit was not logged"; return 1; }
  grep -q '^dialog Tarvo cut=0' "$TARVO_EVENT_LOG" ||
    fail "the question is cut at scale $1: $(grep '^dialog Tarvo cut=' "$TARVO_EVENT_LOG")"
  sleep 0.5
  if [ -n "${TARVO_SCREENSHOTS:-}" ]; then
    mkdir -p "$TARVO_SCREENSHOTS"
    import -window root "$TARVO_SCREENSHOTS/link-question-$1.png" 2>/dev/null
  fi
}

# No: nothing starts.
if click_link "$work/link.pdf" && question 1; then
  xdotool key Escape
  wait_for '^alert-answer 7' || fail "Escape did not answer No"
  sleep 1
  [ -s "$work/opened.log" ] && fail "No still opened: $(cat "$work/opened.log")"
fi
focus 'link.pdf - Tarvo' && quit_with_ctrl_q

# Yes, at one and a half times the text size: the address alone goes to xdg-open.
if GDK_DPI_SCALE=1.5 click_link "$work/link.pdf" && question 1.5; then
  xdotool key alt+y
  wait_for '^launch https://martin-thoma.com/$' || fail "Yes did not hand the address over"
  for _ in $(seq 1 50); do [ -s "$work/opened.log" ] && break; sleep 0.1; done
  [ "$(cat "$work/opened.log" 2>/dev/null)" = "https://martin-thoma.com/" ] ||
    fail "xdg-open got '$(cat "$work/opened.log" 2>/dev/null)'"
fi
focus 'link.pdf - Tarvo' && quit_with_ctrl_q

# A /Launch of a program: refused, nothing started.
: > "$work/opened.log"
if click_link "$work/launch.pdf"; then
  wait_for "^alert The link '$work/run.sh' starts a program\." || fail "the program link was not refused"
  xdotool key Return
  sleep 1
  grep -q '^launch ' "$TARVO_EVENT_LOG" && fail "the program link was handed over"
  [ -s "$work/opened.log" ] && fail "xdg-open got $(cat "$work/opened.log")"
  [ -e "$work/ran" ] && fail "the script of the link ran"
fi

# Links made with the link tool in the same run, on sample 004 opened by Ctrl+O: a web link to
# "example.org", always visible; an Open File link whose file Browse... chose (after refusing
# a missing one), kept across a change of type and back, opening in a new window; a table box
# on page 2 over pages 2 to 3 ignoring borders (a range ending on page 1 refused first). qpdf
# reads them back.
linked=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
atspi() { timeout 30 /usr/bin/python3 "$here/atspi_press.py" "$@" < /dev/null > /dev/null || fail "atspi $*"; }
# link_drag LEFT TOP RIGHT BOTTOM: the link tool's drag (page points from the page's top left).
link_drag() {
  local n; n=$(grep -c '^link-editor shown' "$TARVO_EVENT_LOG")
  xdotool mousemove "$(sx "$1")" "$(sy "$2")" sleep 0.3 mousedown 1 sleep 0.2 mousemove "$(sx "$3")" "$(sy "$4")" \
    sleep 0.3 mouseup 1
  wait_for '^link-editor shown' $((n + 1)) && focus 'Link Properties'
}
if [ -f "$linked" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && cp "$linked" "$work/links.pdf" &&
  focus 'launch.pdf - Tarvo'; then
  xdotool key ctrl+o
  choose_path "$work/links.pdf"
  wait_for '^draw page=1 ' 2 && focus 'links.pdf - Tarvo' && settle_draw
  xdotool key l
  wait_for '^mode 6' || fail "no link tool"
  if link_drag 100 100 250 130; then
    atspi 'Link Properties' choose 'Type=World Wide Web Link'
    atspi 'Link Properties' set 'Link target=example.org'
    atspi 'Link Properties' press 'Link is always visible'
    atspi 'Link Properties' press OK
    wait_for '^box 1 Link ' || fail "the web link was not made"
  fi
  focus 'links.pdf - Tarvo'
  if link_drag 100 200 250 230; then
    atspi 'Link Properties' choose 'Type=Open File'
    # A path that does not exist, typed into the chooser, is named and the chooser asked again.
    asked=$(grep -c '^open-dialog ' "$TARVO_EVENT_LOG")
    atspi 'Link Properties' press 'Browse...'
    wait_for '^open-dialog ' $((asked + 1))
    refused_path "$work/missing.pdf" 'Select file to open' $((asked + 1))
    case $? in
      1) fail "a missing file from Browse... was not named" ;;
      2) fail "the chooser was not opened again after a missing file" ;;
    esac
    grep -q "^link-file $work/missing.pdf" "$TARVO_EVENT_LOG" && fail "Browse... took a missing file"
    choose_path "$work/link.pdf"
    wait_for "^link-file $work/link.pdf" || fail "Browse... did not take the file"
    focus 'Link Properties'
    atspi 'Link Properties' choose 'Type=World Wide Web Link'
    atspi 'Link Properties' choose 'Type=Open File'
    atspi 'Link Properties' choose 'Open in=New Window'
    atspi 'Link Properties' press OK
    wait_for '^box 1 Link ' 2 || fail "the file link was not made"
  fi
  focus 'links.pdf - Tarvo'
  drawn=$(grep -c '^draw page=2 ' "$TARVO_EVENT_LOG")
  xdotool key Right
  wait_for '^draw page=2 ' $((drawn + 1)) || fail "Right did not go to page 2"
  sleep 0.5
  d=$(grep -E '^draw page=2 ' "$TARVO_EVENT_LOG" | tail -1)
  px=$(echo "$d" | field x); py=$(echo "$d" | field y); z=$(echo "$d" | field zoom)
  if link_drag 100 300 300 400; then
    atspi 'Link Properties' choose 'Type=Kestu Table Box'
    atspi 'Link Properties' press 'Current page to page:'
    atspi 'Link Properties' set 'Last page=1'
    atspi 'Link Properties' press OK
    sleep 1; focus '^Tarvo$' && xdotool key Return
    grep -q '^box 2 ' "$TARVO_EVENT_LOG" && fail "a box ending on page 1 was made"
    atspi 'Link Properties' set 'Last page=3'
    atspi 'Link Properties' press 'Ignore borders when calculating table'
    atspi 'Link Properties' press OK
    wait_for '^box 2 ' || fail "the table box was not made"
  fi
  focus 'links.pdf - Tarvo' && xdotool key ctrl+s
  wait_for "^saved $work/links.pdf" || fail "the links were not saved"
  python3 - "$work/links.pdf" "$work/link.pdf" "$TARVO_EVENT_LOG" <<'PY' || fail "the saved links are not the ones made"
import json, re, subprocess, sys
objs = json.loads(subprocess.run(['qpdf', '--json=2', sys.argv[1]], capture_output=True).stdout)['qpdf'][1]
val = lambda x: objs['obj:' + x]['value'] if isinstance(x, str) and x.endswith(' R') else x
boxes = [tuple(map(float, m.group(2).split(','))) for m in re.finditer(r'^box (\d) \S+ (\S+)$', open(sys.argv[3]).read(), re.M)]
annots = [val(o['value']) for o in objs.values() if isinstance(o.get('value'), dict) and o['value'].get('/Subtype') == '/Link']
bad = []
def near(rect):
    return any(all(abs(a - b) <= 1 for a, b in zip(rect, box)) for box in boxes)
web = [a for a in annots if val(a.get('/A', {})).get('/S') == '/URI']
files = [a for a in annots if val(a.get('/A', {})).get('/S') == '/Launch']
if len(web) != 1 or val(web[0]['/A']).get('/URI') not in ('u:http://example.org', 'b:' + b'http://example.org'.hex()) or web[0].get('/Border') != [0, 0, 1]:
    bad.append(('web', web))
if len(files) != 1 or val(files[0]['/A']).get('/NewWindow') is not True or sys.argv[2].split('/')[-1] not in json.dumps(val(files[0]['/A'])):
    bad.append(('file', files))
table = [a for a in annots if a not in web and a not in files]
if not table or not any((val(a.get('/A', {})).get('/Flags', 0) & 2) for a in table):
    bad.append(('table', table))
for a in web + files:
    if not near(a['/Rect']):
        bad.append(('rect', a['/Rect'], boxes))
if bad:
    print(bad)
sys.exit(1 if bad else 0)
PY
  boxes=$("$(dirname "$tarvo")/ipdtool" boxes "$work/links.pdf" 2>&1)
  grep -qi 'table.*2-3\|2-3.*table' <<< "$boxes" || fail "ipdtool boxes: $boxes"
  echo "link editor: $(grep -c '^box ' "$TARVO_EVENT_LOG") links and boxes made; ipdtool: $boxes"
  focus 'links.pdf - Tarvo' && quit_with_ctrl_q
else
  echo "the link editor's checks were not run (no sample 004, no session bus or no window)"
  focus 'launch.pdf - Tarvo' && quit_with_ctrl_q
fi

[ "$failures" -eq 0 ] && echo "link checks passed"
exit $((failures > 0))
