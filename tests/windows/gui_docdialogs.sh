#!/usr/bin/env bash
# Small document dialogs on sample 003 (one page, one JPEG picture), one program start, under
# a virtual X server and a private session bus:
# - Tag... of the picture (object tool, Object > Image > Tag > Properties...): "logo", Fit
#   inside, Bottom, Right; the saved picture carries /KestuName /logo, /KestuScale 2,
#   /KestuAlignV 66 and /KestuAlignH 82 and its stream bytes are those of the input;
# - Text > Insert Page Number... after "Lorem", upper-case Roman with offset 3: "LoremIV" in
#   the saved text and a PageNum field with format 2 and offset 3;
# - Document > User Restrictions...: "Basic problem report on save" and "Lock left alignment"
#   checked; the saved restrictions hold those two true and no other;
# - File > Problem Report... walks "Colour space not CMYK", "Low resolution" and ends with
#   "No more problems found";
# - the dialogs whole at the default text size (AT-SPI).
# Usage: xvfb-run -a dbus-run-session -- bash gui_docdialogs.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in qpdf python3; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
sample=$corpus/samples/003-pdflatex-image_pdflatex-image.pdf
[ -f "$sample" ] || { echo "no sample $sample"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
whole() { timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$1" < /dev/null || fail "the dialog '$1' is not whole"; }
file=$work/picture.pdf
cp "$sample" "$file"
title='picture.pdf - Tarvo'
seen() { grep -c -E "$1" "$TARVO_EVENT_LOG"; }
save() {
  local n; n=$(seen "^saved $file")
  focus "$title"; xdotool key ctrl+s
  wait_for "^saved $file" $((n + 1)) 60 || fail "save did not finish"
}

"$tarvo" "$file" /view=Fit &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
settle_draw
focus "$title" || fail "no main window"

# The picture (300 x 200 points at 147.6, 229.3 from the top left) selected with the object tool.
xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
xdotool mousemove "$(sx 297)" "$(sy 329)" sleep 0.4 click 1
wait_for '^select count=1' 1 10 || fail "the picture was not selected"
# (The Object menu opens on its Image submenu; Tag is its submenu, Properties its first item.)
xdotool key alt+o sleep 0.5 key Right sleep 0.3 key t sleep 0.3 key p
if wait_for '^dialog-shown ImageTag ' 1 20; then
  grep '^dialog-shown ImageTag ' "$TARVO_EVENT_LOG" | tail -1 | grep -q ' cut=0' || fail "the tag dialog is cut"
  grep -q '^image-tag shown name=image1-1 scale=1' "$TARVO_EVENT_LOG" ||
    fail "the name offered is not the page's first picture's: $(grep '^image-tag shown' "$TARVO_EVENT_LOG")"
  whole 'Tag (for dynamic image replacement)'
  focus 'Tag .for dynamic image replacement.'
  xdotool key ctrl+a; xdotool type --delay 30 logo
  # Fit Mode: the next entry, "Fit inside"; the alignments their last entries, "Bottom" and
  # "Right"; then Tab to OK.
  xdotool key Tab sleep 0.3 key Down sleep 0.5 key Tab sleep 0.2 key End sleep 0.3 key Tab sleep 0.2 key End sleep 0.3
  tab_to 5100 && xdotool key Return
  wait_for '^image-tag name=logo scale=2 alignh=R alignv=B' 1 10 || fail "the tag was not stored: $(grep '^image-tag' "$TARVO_EVENT_LOG")"
else
  fail "no tag dialog"
fi
save

# The page number field after "Lorem": page 1 + 3 in upper-case Roman.
focus "$title"
click_after_lorem "$file"
wait_for '^caret ' 1 10 >/dev/null
xdotool key alt+t sleep 0.4 key i
if wait_for '^dialog-shown InsertPageNumber ' 1 20; then
  grep '^dialog-shown InsertPageNumber ' "$TARVO_EVENT_LOG" | tail -1 | grep -q ' cut=0' || fail "the page number dialog is cut"
  focus 'Insert Page Number Field'
  xdotool key alt+u sleep 0.2 key alt+o sleep 0.2 key ctrl+a; xdotool type 3; xdotool key Return
  wait_for '^page-number-field text=IV style=2 offset=3 typed=2' 1 10 ||
    fail "the page number: $(grep '^page-number-field' "$TARVO_EVENT_LOG")"
else
  fail "no page number dialog"
fi
# The text's font (a subset) lacks the numerals: leaving the text asks about the missing
# characters, and the question takes its default answer.
focus "$title"; xdotool key Escape
if wait_for '^missing-chars font=' 1 5 >/dev/null; then
  sleep 0.5; xdotool key Return
  wait_for '^missing-chars answer=' 1 10 || fail "the missing characters question stayed"
fi
sleep 0.3
save
pdftotext "$file" - | grep -q 'LoremIV' || fail "the saved text: $(pdftotext "$file" - | grep -m1 Lorem)"

# The user restrictions: two of seven checked.
focus "$title"
xdotool key alt+d sleep 0.4 key u
if wait_for '^dialog-shown UserRestrictions ' 1 20; then
  grep '^dialog-shown UserRestrictions ' "$TARVO_EVENT_LOG" | tail -1 | grep -q ' cut=0' || fail "the restrictions dialog is cut"
  whole 'User Restrictions'
  focus 'User Restrictions'
  xdotool key alt+b sleep 0.2 key alt+l sleep 0.2 key Return
  wait_for '^user-restrictions ' 1 10 || fail "the restrictions were not written"
  grep -q '^user-restrictions FlightCheckDocs,LockLeft$' "$TARVO_EVENT_LOG" ||
    fail "restrictions: $(grep '^user-restrictions' "$TARVO_EVENT_LOG")"
else
  fail "no user restrictions dialog"
fi
# A save now runs the problem report first (its own window); it is closed with Save Anyway.
n=$(seen "^saved $file")
focus "$title"; xdotool key ctrl+s
if wait_for "^problem-report |^saved $file" $((n + 1)) 60; then
  if ! grep -q "^saved $file" "$TARVO_EVENT_LOG" || [ "$(seen "^saved $file")" -le "$n" ]; then
    sleep 0.5; xdotool key alt+v; sleep 0.3; xdotool key Return
    wait_for "^saved $file" $((n + 1)) 30 || echo "note: the save waits on the problem report"
  fi
fi
# File > Problem Report... (from the menu's end: Exit, Preferences, Font Report, Problem Report;
# the items between cannot be chosen here): the picture is RGB and at 72 dpi; Show Next Problem
# walks both and then says there are no more.
focus "$title"
xdotool key alt+f sleep 0.6 key End sleep 0.2 key Up sleep 0.15 key Up sleep 0.15 key Up sleep 0.3 key Return
if wait_for '^problem-report-item 1 ' 1 30; then
  grep -q '^problem-report-item 1 Colour space not CMYK page=1' "$TARVO_EVENT_LOG" || fail "first problem: $(grep '^problem-report-item' "$TARVO_EVENT_LOG")"
  wait_for '^dialog-shown ProblemReport ' 1 10 >/dev/null
  grep '^dialog-shown ProblemReport ' "$TARVO_EVENT_LOG" | tail -1 | grep -q ' cut=0' || fail "the problem report is cut: $(grep '^dialog-shown ProblemReport ' "$TARVO_EVENT_LOG")"
  whole 'Problem Report Report'
  focus 'Problem Report Report'; xdotool key alt+s
  wait_for '^problem-report-item 2 ' 1 10 || fail "no second problem"
  grep -q '^problem-report-item 2 Low resolution' "$TARVO_EVENT_LOG" || fail "second problem: $(grep '^problem-report-item' "$TARVO_EVENT_LOG")"
  focus 'Problem Report Report'; xdotool key alt+s
  wait_for '^alert No more problems found' 1 10 || fail "the walk did not end with 'No more problems found'"
  sleep 0.3; xdotool key Return; sleep 0.3
  focus 'Problem Report Report' && xdotool key Escape
  wait_for '^problem-report closed answer=2' 1 10 || fail "the report did not close"
else
  fail "no problem report: $(grep -E '^flight-check|^problem-report' "$TARVO_EVENT_LOG")"
fi
focus "$title" && quit_with_ctrl_q

qpdf --check "$file" >/dev/null 2>&1 || fail "qpdf --check of the saved file: $(qpdf --check "$file" 2>&1 | tail -2)"
python3 - "$sample" "$file" <<'PY' || fail "the saved tag or restrictions are wrong"
import json, subprocess, sys
def objects(path):
    out = subprocess.run(["qpdf", "--json", "--json-stream-data=inline", "--decode-level=none", path],
                         capture_output=True, text=True).stdout
    return json.loads(out)["qpdf"][1]
def images(objs):
    for key, value in objs.items():
        s = value.get("stream") if isinstance(value, dict) else None
        if s and s["dict"].get("/Subtype") == "/Image":
            yield key, s
before = list(images(objects(sys.argv[1])))
after_objs = objects(sys.argv[2])
after = list(images(after_objs))
ok = True
if len(after) != 1:
    print("pictures in the saved file:", len(after)); sys.exit(1)
key, s = after[0]
d = s["dict"]
if d.get("/KestuName") != "/logo" or d.get("/KestuScale") != 2 or d.get("/KestuAlignV") != 66 or \
        d.get("/KestuAlignH") != 82:
    print("tag keys:", d.get("/KestuName"), d.get("/KestuScale"), d.get("/KestuAlignV"), d.get("/KestuAlignH"))
    ok = False
if s.get("data") != before[0][1].get("data"):
    print("the picture's stream bytes changed"); ok = False
# The restrictions: a dictionary holding FlightCheckDocs and LockLeft true, nothing else true.
found = None
for value in after_objs.values():
    v = value.get("value") if isinstance(value, dict) else None
    if isinstance(v, dict) and "/LockLeft" in v:
        found = v
    if isinstance(v, dict):
        for inner in v.values():
            if isinstance(inner, dict) and "/LockLeft" in inner:
                found = inner
fields = [v.get("value") for v in after_objs.values() if isinstance(v, dict) and isinstance(v.get("value"), dict)]
if not any(f.get("/PageNumFormat") == 2 and f.get("/PageNumOffset") == 3 for f in fields):
    print("no page number field of format 2 and offset 3"); ok = False
if not found:
    print("no restrictions dictionary"); ok = False
else:
    true = sorted(k for k, x in found.items() if x is True)
    if true != ["/FlightCheckDocs", "/LockLeft"]:
        print("restrictions true:", true); ok = False
sys.exit(0 if ok else 1)
PY
[ "$failures" -eq 0 ] && echo "document dialog checks passed"
exit $((failures > 0))
