#!/usr/bin/env bash
# Form fields on screen, under a virtual X server and a private session bus (sample 010: a
# text field "Name", a check box and a push button "Submit" whose action submits the form):
# - a double click on Submit (push-button tool) opens its properties sheet on the Action page;
#   Properties... opens the submit options, where the address of the test's own server on
#   127.0.0.1 (a port the system chose), HTML and Only: the field Name (Check and Submit
#   unticked in the chooser, by Space) are set; OK and OK write the action (qpdf: the URL,
#   Flags 4, Fields (Name)); opened again, OK without the chooser keeps that field list;
# - a click on Submit with the hand tool posts "Name=" alone, urlencoded; the server
#   answers 200 and the success is logged; answering 500 the failure is told and logged;
# - the sheet, the submit options and the chooser are whole at the default text size and at
#   1.5x, and so is a text field's sheet;
# - qpdf's field-types.pdf filled in place (text, Tab, radio buttons, check boxes, drop-down,
#   list), saved and read back; a copy whose form may not be filled refuses typing and clicks;
# - with the text-field tool Name is dragged (the status bar tells the distance in centimetres)
#   and resized by its corner (qpdf: its /Rect and appearance box), deleted and put back by
#   Ctrl+Z; a check box drawn on a page turned a quarter is square and upright;
# - the form bar's Export writes the filled form's data as FDF (pdftk fills the original with
#   it) and its Import takes a field's value from an FDF into the saved file.
# Two parts (TARVO_GUI_PART): submit, the push button, its sheets and the dialogs at 1.5x; fill,
# the filling, the locked copy, the turned page and the FDF import.
# Usage: xvfb-run -a dbus-run-session -- bash gui_forms.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in qpdf python3; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
[ -d "$corpus/samples" ] || { echo "no corpus"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
whole() { timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$1" < /dev/null || fail "the dialog '$1' is not whole"; }
atspi() { timeout 30 /usr/bin/python3 "$here/atspi_press.py" "$@" < /dev/null > /dev/null || fail "atspi $*"; }
sample=$corpus/samples/010-pdflatex-forms_pdflatex-forms.pdf
/usr/bin/python3 "$here/bind_keysyms.py" udiaeresis ssharp || fail "the keyboard has no keys for ü and ß"
height=792
py() { sy "$(awk -v h=$height -v y="$1" 'BEGIN { printf "%d", h - y }')"; }
# The Submit button's middle (its /Rect is [153.7 598.7 189.2 613.2]).
submit_x=171 submit_y=606

# The form's server: each POST body is appended to posts.txt; it answers with the status in
# status.txt (200 at first). Its port is written to port.txt.
echo 200 > "$work/status.txt"
python3 - "$work" <<'PY' &
import http.server, os, sys
folder = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(os.path.join(folder, "posts.txt"), "ab") as f:
            f.write(self.path.encode() + b" " + self.headers.get("Content-Type", "").encode() + b" " + body + b"\n")
        status = int(open(os.path.join(folder, "status.txt")).read())
        self.send_response(status)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_port))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port.txt"))
server.serve_forever()
PY
server=$!
trap 'kill $server 2>/dev/null; cleanup' EXIT
for _ in $(seq 1 100); do [ -s "$work/port.txt" ] && break; sleep 0.1; done
port=$(cat "$work/port.txt")
url="http://127.0.0.1:$port/form"

# The sheet opens on its fourth page, the push button's Action; the form-field bar is shown.
profile=$work/config/tarvo/profile.ini
sed -i 's/^\[Settings\]$/[Settings]\nShownToolbars=NavBar,PagesBar,StdBar,TextFormatBar,ToolBar,FormBar/' "$profile"
sed -i 's/^\[TaskDialog\]$/[FirstBoot]\nRestToolbars=0\n[WidgetPrefs]\nLastPane=3\n[TaskDialog]/' "$profile"
tool() { grep '^bar-tools' "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.* $1=([0-9]+),([0-9]+).*/\1 \2/"; }
start() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$1" "/view=${2:-Width}" 2>>"$work/stderr.txt" &
  pid=$!
  # An encrypted document is announced first.
  if [ "${3:-}" = protected ]; then
    wait_for '^alert Protected Document' || return 1
    sleep 0.5; xdotool key Return
  fi
  wait_for '^draw page=1 ' || { fail "page 1 of $(basename "$1") not drawn"; return 1; }
  focus "$(basename "$1") - Tarvo"
  # A document that may not be changed opens with the hand tool already.
  if [ "${3:-}" != protected ]; then
    xdotool key alt+v h
    wait_for '^mode 0$' || fail "hand tool not selected"
  fi
  settle_draw
}
open_sheet() {
  # The push-button tool: a double click on a widget opens its properties.
  wait_for '^bar-tools.* 40150=' || return 1
  # shellcheck disable=SC2046
  xdotool mousemove $(tool 40150) sleep 0.3 click 1
  wait_for '^mode 25$' || return 1
  xdotool mousemove "$(sx $submit_x)" "$(py $submit_y)" sleep 0.3 click --repeat 2 --delay 80 1
  wait_for '^widget-properties page=1' && wait_for '^dialog Button Field Properties cut=' || return 1
  grep -q '^dialog Button Field Properties cut=0' "$TARVO_EVENT_LOG" || fail "cut controls: $(grep '^dialog Button' "$TARVO_EVENT_LOG")"
  whole 'Button Field Properties'
}
open_options() {
  atspi 'Button Field Properties' press 'Properties...'
  wait_for '^dialog-shown SubmitOptions ' || return 1
  grep -q -E '^dialog-shown SubmitOptions ms=[0-9]+ cut=0' "$TARVO_EVENT_LOG" || fail "the submit options are cut"
  whole 'Submit Form Options'
}

if in_part submit; then
cp "$sample" "$work/form.pdf"
if start "$work/form.pdf" && open_sheet && open_options; then
  focus 'Submit Form Options'
  xdotool key ctrl+a; xdotool type --delay 10 "$url"
  atspi 'Submit Form Options' press HTML
  # Only the field "Name": Check and Submit (rows 1 and 3 by name) unticked.
  atspi 'Submit Form Options' press 'Only:'
  atspi 'Submit Form Options' press 'Choose...'
  if wait_for '^dialog-shown ResetOptions '; then
    grep -q -E '^dialog-shown ResetOptions ms=[0-9]+ cut=0' "$TARVO_EVENT_LOG" || fail "the field chooser is cut"
    whole 'Field Selection'
    focus 'Field Selection'
    xdotool key Home space Down Down space
    atspi 'Field Selection' press OK
    wait_for '^submit-fields count=1' || fail "the chooser did not keep Name alone"
  fi
  atspi 'Submit Form Options' press OK
  wait_for "^submit-options url=$url format=3 fields=1" || fail "the submit options were not taken"
  atspi 'Button Field Properties' press OK
  # Opened again, OK without the chooser keeps the one field.
  sleep 0.5
  focus 'form.pdf - Tarvo'
  n=$(grep -c '^widget-properties ' "$TARVO_EVENT_LOG")
  xdotool mousemove "$(sx $submit_x)" "$(py $submit_y)" sleep 0.3 click --repeat 2 --delay 80 1
  if wait_for '^widget-properties ' $((n + 1)); then
    atspi 'Button Field Properties' press 'Properties...'
    wait_for '^dialog-shown SubmitOptions ' 2 && atspi 'Submit Form Options' press OK
    wait_for "^submit-options url=$url format=3 fields=1" 2 || fail "OK without the chooser dropped the field list"
    atspi 'Button Field Properties' press OK
  fi
  sleep 0.5
  # Design: the text-field tool drags Name 72 points right and 36 down, then its bottom-right
  # corner 36 right and 18 down; Delete and Ctrl+Z put it back.
  focus 'form.pdf - Tarvo'
  # shellcheck disable=SC2046
  xdotool mousemove $(tool 40149) sleep 0.3 click 1
  wait_for '^mode 24$' || fail "the text-field tool was not selected"
  drag() {  # from page point $1,$2 (from the top) by $3,$4 points
    xdotool mousemove "$(sx "$1")" "$(sy "$2")" sleep 0.3 mousedown 1 sleep 0.2
    for i in 1 2 3 4 5; do
      xdotool mousemove "$(sx "$(awk -v a="$1" -v d="$3" -v i=$i 'BEGIN { print a + d * i / 5 }')")" \
        "$(sy "$(awk -v a="$2" -v d="$4" -v i=$i 'BEGIN { print a + d * i / 5 }')")" sleep 0.1
    done
    xdotool sleep 0.3 mouseup 1 sleep 0.5
  }
  # Name's /Rect is [182.198 650.66 269.23 668.194]: its middle, then its moved corner.
  drag 225.7 132.6 72 36
  # The move showed its distance in the ruler unit (centimetres) as it went: the last text shown
  # (redraws' texts may take the status bar between steps) is that of one of the drag's steps.
  steps=""
  for i in 1 2 3 4 5; do
    steps="$steps $(awk -v a="$(sx 225.7)" -v b="$(sx "$(awk -v i=$i 'BEGIN { print 225.7 + 72 * i / 5 }')")" \
      -v c="$(sy 132.6)" -v d="$(sy "$(awk -v i=$i 'BEGIN { print 132.6 + 36 * i / 5 }')")" -v z="$z" \
      'BEGIN { printf "%.4f,%.4f", (b - a) / z / 28.3465, (c - d) / z / 28.3465 }')"
  done
  moved=$(grep '^status Left=.* Centimeters$' "$TARVO_EVENT_LOG" | tail -1)
  echo "$moved" | awk -v steps="$steps" '{ for (i = 1; i < NF; i++) { if ($i == "dX=") dx = $(i + 1); if ($i == "dY=") dy = $(i + 1) } }
    END { n = split(steps, s, " "); for (k = 1; k <= n; k++) { split(s[k], w, ",")
            if (NR && dx - w[1] < 0.02 && w[1] - dx < 0.02 && dy - w[2] < 0.02 && w[2] - dy < 0.02) exit 0 }
          exit 1 }' ||
    fail "the move did not show its distance in centimetres: '$moved' (steps dX,dY:$steps)"
  drag 341.23 177.34 36 18
  xdotool key Delete sleep 0.5 key ctrl+z sleep 0.5
  # Name's sheet, at its new place: General the tip and Required, Appearance Thick, 14 and
  # Helvetica-Bold, Options Center and a limit of 4 (the page list turns the pages). It opens
  # on its first page (the button's Action is a page it lacks); opened again, on the page left
  # last.
  name_x=$(sx 315.7) name_y=$(py 614.4)
  sheet_page() {  # the page list takes the focus (Tab) and goes down one page, to page $1
    local list; list=$(grep -E '^widget-sheet page=[0-9]+ list=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* list=//')
    for _ in $(seq 1 30); do
      [ "$(grep -E '^dialog-focus WidgetPrefs ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* id=//')" = "$list" ] && break
      xdotool key Tab; sleep 0.1
    done
    xdotool key Down
    wait_for "^widget-sheet page=$1\$" || fail "the sheet did not turn to page $1"
  }
  n=$(grep -c '^widget-sheet page=[0-9]* list=' "$TARVO_EVENT_LOG")
  xdotool mousemove "$name_x" "$name_y" sleep 0.3 click --repeat 2 --delay 80 1
  if wait_for '^widget-sheet page=[0-9]* list=' $((n + 1)) && focus 'Text Field Properties'; then
    grep '^widget-sheet page=[0-9]* list=' "$TARVO_EVENT_LOG" | tail -1 | grep -q '^widget-sheet page=0 ' ||
      fail "the text field's sheet did not open on its first page"
    atspi 'Text Field Properties' set 'Tooltip=Your name'
    atspi 'Text Field Properties' press Required
    sheet_page 1
    atspi 'Text Field Properties' choose 'Line Thickness=Thick'
    atspi 'Text Field Properties' choose 'Font Size=14'
    atspi 'Text Field Properties' choose 'Font=Helvetica-Bold'
    sheet_page 2
    atspi 'Text Field Properties' choose 'Alignment=Center'
    atspi 'Text Field Properties' press 'Character limit:'
    atspi 'Text Field Properties' set 'Character limit=4'
    atspi 'Text Field Properties' press OK
    sleep 0.5
    focus 'form.pdf - Tarvo'
    xdotool mousemove "$name_x" "$name_y" sleep 0.3 click --repeat 2 --delay 80 1
    wait_for '^widget-sheet page=[0-9]* list=' $((n + 2)) || fail "the sheet did not open again"
    grep '^widget-sheet page=[0-9]* list=' "$TARVO_EVENT_LOG" | tail -1 | grep -q '^widget-sheet page=2 ' ||
      fail "the sheet opened again is not on the page left last"
    atspi 'Text Field Properties' press Cancel
    sleep 0.5
  else
    fail "no sheet for Name"
  fi
  focus 'form.pdf - Tarvo'
  xdotool key alt+v h
  wait_for '^mode 0$' 2 || fail "hand tool not selected again"
  # Six digits typed into the 4-character field keep four.
  xdotool mousemove "$name_x" "$name_y" sleep 0.3 click 1
  wait_for '^widget-focus Name$' || fail "Name took no focus"
  xdotool type --delay 60 "123456"
  xdotool key Tab
  wait_for '^widget-value Name written' || fail "Name was not written"
  xdotool mousemove "$(sx $submit_x)" "$(py $submit_y)" sleep 0.3 click 1
  wait_for "^submit $url status=200 code=0" || fail "the submission to the server did not succeed"
  sleep 0.5; xdotool key Return
  grep -q '^/form application/x-www-form-urlencoded Name=1234$' "$work/posts.txt" 2>/dev/null ||
    fail "the server did not get the urlencoded Name=1234 alone: $(cat "$work/posts.txt" 2>/dev/null)"
  echo 500 > "$work/status.txt"
  focus 'form.pdf - Tarvo'
  xdotool mousemove "$(sx $submit_x)" "$(py $submit_y)" sleep 0.3 click 1
  wait_for "^submit $url status=500 code=32" || fail "a server error was not a failure"
  sleep 0.5; xdotool key Return
  focus 'form.pdf - Tarvo' && xdotool key ctrl+s
  wait_for "^saved $work/form.pdf" || fail "the form was not saved"
  focus 'form.pdf - Tarvo' && quit_with_ctrl_q
else
  fail "the properties sheet or the submit options did not open"
fi
python3 - "$work/form.pdf" <<'PY' || fail "Name was not moved and resized as dragged (or not put back), or its settings were not kept"
import json, subprocess, sys
objs = json.loads(subprocess.run(['qpdf', '--json=2', sys.argv[1]], capture_output=True).stdout)['qpdf'][1]
for o in objs.values():
    v = o.get('value')
    if isinstance(v, dict) and v.get('/T') == 'u:Name':
        l, b, r, t = v['/Rect']
        want = (254.2, 596.7, 377.2, 632.2)
        ok = all(abs(x - w) <= 1 for x, w in zip((l, b, r, t), want))
        # The appearance is built for the new size.
        ref = lambda x: objs['obj:' + x] if isinstance(x, str) and x.endswith(' R') else {'value': x}
        n = ref(v['/AP'])['value']['/N']
        box = ref(n)['stream']['dict']['/BBox'] if isinstance(n, str) else None
        ok = ok and box and abs(box[2] - box[0] - (r - l)) <= 1 and abs(box[3] - box[1] - (t - b)) <= 1
        if not ok: print(v['/Rect'], box)
        # The sheet's settings and the value cut at the limit.
        val = lambda x: objs['obj:' + x]['value'] if isinstance(x, str) and x.endswith(' R') else x
        da = v.get('/DA', '')[2:].split()
        font = da[da.index('Tf') - 2] if 'Tf' in da else ''
        acro = [val(o['value']['/AcroForm']) for o in objs.values() if isinstance(o.get('value'), dict) and '/AcroForm' in o['value']]
        fonts = val(val(acro[0].get('/DR', {})).get('/Font', {})) if acro else {}
        base = val(fonts.get(font, {})).get('/BaseFont', font)
        got = {'tip': v.get('/TU'), 'required': v.get('/Ff', 0) & 2, 'width': val(v.get('/BS', {})).get('/W'),
               'size': da[da.index('Tf') - 1] if 'Tf' in da else None, 'font': base, 'quad': v.get('/Q'),
               'limit': v.get('/MaxLen'), 'value': v.get('/V')}
        want = {'tip': 'u:Your name', 'required': 2, 'width': 3, 'size': '14', 'font': '/Helvetica-Bold', 'quad': 1,
                'limit': 4, 'value': 'u:1234'}
        bad = {k: (got[k], w) for k, w in want.items() if got[k] != w}
        if bad: print('sheet settings:', bad, v)
        sys.exit(0 if ok and not bad else 1)
sys.exit(1)
PY
python3 - "$work/form.pdf" "$url" <<'PY' || fail "the saved action is not the one set"
import json, subprocess, sys
d = json.loads(subprocess.run(['qpdf', '--json=2', sys.argv[1]], capture_output=True).stdout)
objs = d['qpdf'][1]
def val(v):
    return objs[v]['value'] if isinstance(v, str) and v.startswith('obj:') is False and v in objs else v
for k, o in objs.items():
    v = o.get('value')
    if isinstance(v, dict) and v.get('/T') == 'u:Submit':
        a = v['/A']
        a = objs['obj:' + a]['value'] if isinstance(a, str) else a
        f = a['/F']
        f = objs['obj:' + f]['value'] if isinstance(f, str) else f
        fields = a.get('/Fields', [])
        fields = objs['obj:' + fields]['value'] if isinstance(fields, str) else fields
        ok = a.get('/S') == '/SubmitForm' and (a.get('/Flags', 0) & 4) and f.get('/F') in ('u:' + sys.argv[2], 'b:' + sys.argv[2].encode().hex()) and fields == ['u:Name']
        if not ok: print(a, f, fields)
        sys.exit(0 if ok else 1)
sys.exit(1)
PY
fi

if in_part fill; then
# Filling in place (qpdf's field-types.pdf, hand tool): typed text and Tab to the next field,
# the third of three radio buttons, a check box twice and another once, a drop-down by Down and
# Return, a list's third row, a second text; Ctrl+S. qpdf reads the values (one r1 on),
# pdftotext finds the texts inside their fields. A copy whose form may not be filled refuses
# typing and clicks (told, naming the field).
fields=$corpus/qpdf/field-types.pdf
# The screen place of the middle of a field's /Rect (left bottom right top, page points).
at() {
  echo "$(sx "$(awk -v a="$1" -v b="$3" 'BEGIN { print (a + b) / 2 }')") $(py "$(awk -v a="$2" -v b="$4" 'BEGIN { print (a + b) / 2 }')")"
}
rect_of() { awk -v n="$1" '$1 == n { print $2, $3, $4, $5; exit }' "$work/rects.txt"; }
qpdf --json=2 "$fields" | python3 -c '
import json, sys
objs = json.load(sys.stdin)["qpdf"][1]
for k, o in objs.items():
    v = o.get("value")
    if isinstance(v, dict) and v.get("/Subtype") == "/Widget":
        name = v.get("/T") or objs["obj:" + v["/Parent"]]["value"]["/T"]
        print(name[2:], *v["/Rect"])' > "$work/rects.txt"
cp "$fields" "$work/fill.pdf"
if start "$work/fill.pdf" Fit; then
  # shellcheck disable=SC2046
  xdotool mousemove $(at $(rect_of text)) sleep 0.3 click 1
  wait_for '^widget-focus text$' || fail "the text field took no focus"
  xdotool type --delay 60 "Grüße 42"
  xdotool key Tab
  wait_for '^widget-value text written' && wait_for '^widget-focus r1$' || fail "Tab did not write the text and move on"
  r1c=$(awk '$1 == "r1"' "$work/rects.txt" | sed -n 3p | cut -d' ' -f2-)
  # shellcheck disable=SC2046,SC2086
  xdotool mousemove $(at $r1c) sleep 0.3 click 1
  # shellcheck disable=SC2046
  xdotool mousemove $(at $(rect_of checkbox1)) sleep 0.3 click 1 sleep 0.4 click 1
  # shellcheck disable=SC2046
  xdotool mousemove $(at $(rect_of checkbox3)) sleep 0.3 click 1
  wait_for '^widget-value checkbox3 written' || fail "the check box was not written"
  # shellcheck disable=SC2046
  xdotool mousemove $(at $(rect_of drop1)) sleep 0.3 click 1 sleep 0.5 key Down sleep 0.3 key Return
  wait_for '^widget-value drop1 written' || fail "the drop-down was not written"
  # The list's first row (a few points below its top), then two rows down.
  read -r l b r t <<< "$(rect_of list1)"
  xdotool mousemove "$(sx "$(awk -v a="$l" 'BEGIN { print a + 10 }')")" "$(py "$(awk -v a="$t" 'BEGIN { print a - 5 }')")" sleep 0.3 click 1
  xdotool sleep 0.3 key Down sleep 0.3 key Down
  wait_for '^widget-value list1 written' 3 || fail "the list was not written"
  # shellcheck disable=SC2046
  xdotool mousemove $(at $(rect_of text2)) sleep 0.3 click 1
  wait_for '^widget-focus text2$' || fail "the second text field took no focus"
  xdotool key ctrl+a; xdotool type --delay 20 "soup"
  xdotool key ctrl+s
  wait_for "^saved $work/fill.pdf" || fail "the filled form was not saved"
  # The form's data exported as FDF (the form bar's Export): pdftk fills the original with it.
  # shellcheck disable=SC2046
  xdotool mousemove $(tool 40156) sleep 0.3 click 1
  if wait_for '^save-dialog fill-data ' && focus 'Enter filename for extracted form data'; then
    xdotool key ctrl+a; xdotool type --delay 10 "$work/fill-data"; xdotool key Return
    wait_for "^form-exported path=$work/fill-data.fdf$" || fail "the form data were not exported"
  else
    fail "Export form showed no chooser"
  fi
  focus 'fill.pdf - Tarvo' && quit_with_ctrl_q
  if command -v pdftk >/dev/null; then
    pdftk "$fields" fill_form "$work/fill-data.fdf" output "$work/refill.pdf" 2>/dev/null &&
      pdftk "$work/refill.pdf" dump_data_fields_utf8 > "$work/refill.txt" 2>/dev/null
    for pair in 'text=Grüße 42' 'text2=soup' 'checkbox3=Yes' 'drop1=nine' 'list1=seven'; do
      awk -v want="$pair" '/^FieldName: / { name = substr($0, 12) } /^FieldValue: / && name "=" substr($0, 13) == want { found = 1 }
        END { exit !found }' "$work/refill.txt" 2>/dev/null || fail "pdftk did not fill $pair from the exported FDF"
    done
  fi
  python3 - "$work/fill.pdf" "$work/rects.txt" <<'PY' || fail "the saved values are not the ones filled in"
import json, subprocess, sys
out = subprocess.run(['qpdf', '--json=2', '--json-key=acroform', sys.argv[1]], capture_output=True, text=True).stdout
fields = json.loads(out)['acroform']['fields']
values = {}
for f in fields:
    values.setdefault(f['fullname'], f['value'])
want = {'text': 'u:Grüße 42', 'checkbox1': '/Off', 'checkbox2': '/Yes', 'checkbox3': '/Yes', 'drop1': 'u:nine',
        'list1': 'u:seven', 'text2': 'u:soup'}
bad = {k: values.get(k) for k, v in want.items() if values.get(k) != v}
on = [f['annotation']['appearancestate'] for f in fields if f['fullname'] == 'r1' and f['annotation']['appearancestate'] != '/Off']
if len(on) != 1 or values['r1'] != on[0]:
    bad['r1'] = (values['r1'], on)
# The texts lie inside their fields (pdftotext: points from the top-left).
rects = {}
for line in open(sys.argv[2]):
    n, *r = line.split()
    rects.setdefault(n, [float(x) for x in r])
words = subprocess.run(['pdftotext', '-bbox', sys.argv[1], '-'], capture_output=True, text=True).stdout
import re
for name, word in (('text', 'Grüße'), ('text', '42'), ('text2', 'soup'), ('drop1', 'nine')):
    l, b, r, t = rects[name]
    found = False
    for m in re.finditer(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">' + word + '<', words):
        x0, y0, x1, y1 = map(float, m.groups())
        found |= x0 >= l - 1 and x1 <= r + 1 and 792 - y1 >= b - 1 and 792 - y0 <= t + 1
    if not found:
        bad[name + ' ' + word] = 'not inside'
if bad:
    print(bad)
sys.exit(1 if bad else 0)
PY
else
  fail "field-types.pdf was not shown"
fi
# The form of a copy that may not be modified refuses typing and clicks.
qpdf --encrypt "" o 256 --modify=none -- "$fields" "$work/locked.pdf"
if start "$work/locked.pdf" Fit protected; then
  # shellcheck disable=SC2046
  xdotool mousemove $(at $(rect_of text)) sleep 0.3 click 1
  wait_for '^widget-focus text$' || fail "the locked text field took no focus"
  xdotool type --delay 20 "abc"
  # shellcheck disable=SC2046
  xdotool mousemove $(at $(rect_of checkbox1)) sleep 0.3 click 1
  # The refusal is told (a message naming the field), then logged.
  sleep 1; xdotool key Return
  wait_for '^widget-value checkbox1 refused' || fail "the locked check box was written"
  grep -q '^widget-value text ' "$TARVO_EVENT_LOG" && fail "the locked text field was written"
  focus 'locked.pdf - Tarvo' && quit_with_ctrl_q
  qpdf --json=2 --json-key=acroform "$work/locked.pdf" | grep -q '"value": "u:abc"' && fail "the locked copy changed"
else
  fail "the locked copy was not shown"
fi

# A check box drawn on a page turned a quarter: square, and upright as the page is shown (its
# turn /MK /R that of the page).
qpdf --rotate=+90 "$sample" "$work/turned.pdf"
if start "$work/turned.pdf" Fit; then
  wait_for '^bar-tools.* 40151=' || fail "no check-box tool"
  # shellcheck disable=SC2046
  xdotool mousemove $(tool 40151) sleep 0.3 click 1
  wait_for '^mode 26$' || fail "the check-box tool was not selected"
  xdotool mousemove "$(sx 500)" "$(sy 300)" sleep 0.3 mousedown 1 sleep 0.2 mousemove "$(sx 520)" "$(sy 312)" \
    sleep 0.1 mousemove "$(sx 540)" "$(sy 325)" sleep 0.3 mouseup 1
  wait_for '^annot-made mode=26' || fail "no check box was made"
  # Form data imported (the form bar's Import) from an FDF: Name (named as the file names it, in
  # UTF-16) takes its value.
  printf '%%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [ << /T <FEFF004E0061006D0065> /V (Imported) >> ] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n' > "$work/name.fdf"
  n=$(grep -c '^open-dialog ' "$TARVO_EVENT_LOG")
  # shellcheck disable=SC2046
  xdotool mousemove $(tool 40157) sleep 0.3 click 1
  if wait_for '^open-dialog ' $((n + 1)); then
    # A missing file typed first: named by the program (not refused nameless by the chooser)
    # and the chooser shown again.
    refused_path "$work/missing.fdf" 'Select FDF file to import' $((n + 1))
    case $? in
      1) fail "a missing FDF typed into the chooser was not named" ;;
      2) fail "the chooser was not shown again after a missing FDF" ;;
    esac
    choose_path "$work/name.fdf"
    wait_for "^form-imported path=$work/name.fdf changed=1" || fail "the FDF was not imported"
  else
    fail "Import form showed no chooser"
  fi
  focus 'turned.pdf - Tarvo'
  xdotool key ctrl+s
  wait_for "^saved $work/turned.pdf" || fail "the turned page was not saved"
  focus 'turned.pdf - Tarvo' && quit_with_ctrl_q
  qpdf --qdf --object-streams=disable "$work/turned.pdf" "$work/turned-qdf.pdf"
  python3 - "$work/turned-qdf.pdf" <<'PY' || fail "the check box on the turned page is not square and upright"
import re, sys
text = open(sys.argv[1], 'rb').read().decode('latin-1')
objs = dict(re.findall(r'\n(\d+) 0 obj\n(.*?)\nendobj', text, re.S))
nums = lambda s: [float(x) for x in s.split()]
for body in objs.values():
    if '/T (Check Box' not in body:
        continue
    l, b, r, t = nums(re.search(r'/Rect \[(.*?)\]', body, re.S).group(1))
    turn = re.search(r'/R (\d+)', body)
    n = re.search(r'/N <<.*?/Yes (\d+) 0 R', body, re.S)
    box = nums(re.search(r'/BBox \[(.*?)\]', objs[n.group(1)], re.S).group(1)) if n else [0, 0, 0, 1]
    ok = abs((r - l) - (t - b)) <= 1 and r - l > 5 and turn and turn.group(1) == '90' and abs((box[2] - box[0]) - (box[3] - box[1])) <= 1
    if not ok:
        print(l, b, r, t, turn and turn.group(1), box)
    sys.exit(0 if ok else 1)
print('no check box')
sys.exit(1)
PY
  qpdf --json=2 --json-key=acroform "$work/turned.pdf" | grep -q '"value": "u:Imported"' ||
    fail "the imported value is not in the saved file"
else
  fail "the turned page was not shown"
fi
fi

if in_part submit; then
# The sheet's last page was kept in the profile; the button's sheet opens on Action again.
sed -n '/^\[WidgetPrefs\]/,/^\[/p' "$profile" | grep -q '^LastPane=2$' ||
  fail "the sheet's last page was not kept: $(sed -n '/^\[WidgetPrefs\]/,/^\[/p' "$profile")"
sed -i 's/^LastPane=.*/LastPane=3/' "$profile"

# The dialogs at 1.5x text.
export GDK_DPI_SCALE=1.5
cp "$sample" "$work/large.pdf"
if start "$work/large.pdf" && open_sheet && open_options; then
  atspi 'Submit Form Options' press Cancel
  sleep 0.3
  atspi 'Button Field Properties' press Cancel
  sleep 0.3
  # The text field's sheet (a page index it lacks: its first page).
  focus 'large.pdf - Tarvo'
  xdotool mousemove "$(sx 225)" "$(py 659)" sleep 0.3 click --repeat 2 --delay 80 1
  if wait_for '^dialog Text Field Properties cut='; then
    grep -q '^dialog Text Field Properties cut=0' "$TARVO_EVENT_LOG" || fail "the text field's sheet is cut"
    whole 'Text Field Properties'
    atspi 'Text Field Properties' press Cancel
  else
    fail "no sheet for the text field"
  fi
  sleep 0.3
  focus 'large.pdf - Tarvo' && quit_with_ctrl_q
else
  fail "at 1.5x the properties sheet or the submit options did not open"
fi
fi
[ "$failures" -eq 0 ] || exit 1
echo "forms: ok"
