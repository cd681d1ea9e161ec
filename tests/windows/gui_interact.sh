#!/usr/bin/env bash
# Keys and mouse tools under a virtual X server (run by xvfb-run), on sample 004 at page width:
# - the single-letter tool keys of the normal key table reach the view (V, H, L, B, A, C,
#   Shift+T, T), a key the user's saved changes add (K) works and one they remove (Z) does not;
# - Escape outside a text gives the default tool (text edit);
# - in a text, the text-editing keys are in force: T types, Alt with keypad 0233 types é, and
#   the Escape that closes the text keeps the tool;
# - in the object tool Ctrl+A runs Select All (on the page analysed);
# - a drag in the table box tool makes a box of the dragged rectangle (kept in the saved file),
#   a click none;
# - two instances: A's copied word is offered under the owner mark and the copied-objects file,
#   and to other programs as a picture; B pastes that file, and once it is gone A pastes its own
#   copy and B no longer the objects;
# - in the article tool two drags on page 1 and one on page 2 make one thread of three beads
#   (a ring on pages 1, 1, 2 in the saved file), a click none;
# - in the link tool a drag opens the link editor, whose OK with page 3 shown makes a link of
#   the dragged rectangle to page 3 (in the saved file);
# - the keyboard contexts are logged as they switch ("accel ID").
# Every wait polls the program's event log with a bound.
count() { grep -c -E "$1" "$TARVO_EVENT_LOG"; }
# Usage: gui_interact.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# The user's changes to the normal table: K selects the object tool, Z gives nothing.
printf '[Keyboard]\n1001=K=3163;Z=0\n' >> "$work/config/tarvo/profile.ini"

sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
cp "$sample" "$work/keys.pdf"
"$tarvo" "$work/keys.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
wait_for '^accel 1001$' || fail "the normal keys are not in force at start"
sleep 0.2
focus 'keys.pdf - Tarvo'
locate

# key KEY MODE: the key selects the mode (one more "mode MODE" line in the log).
key() {
  local before; before=$(grep -c -E "^mode $2\$" "$TARVO_EVENT_LOG")
  xdotool key "$1"
  wait_for "^mode $2\$" $((before + 1)) || fail "$1 did not give mode $2"
}
key v 12
key h 0
key l 6
key b 3
key a 2
key c 8
key shift+t 11
key t 10
key k 12
key h 0
xdotool key z
sleep 0.5
[ "$(grep -E '^mode ' "$TARVO_EVENT_LOG" | tail -1)" = "mode 0" ] || fail "Z still selects a tool after the user removed it"
key Escape 10

# Two instances tell their clipboards apart. A copies a word with the object tool (before any
# text of the page is opened for editing): the clipboard offers the owner mark and the
# copied-objects file; B pastes that file; with the file gone B pastes nothing (and A, at the
# end, still pastes its own copy).
key v 12
read -r cx cy cword <<< "$(pdftotext -bbox -f 1 -l 1 "$sample" - |
  sed -n -E 's/.*xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]+)<.*/\1 \2 \3/p' | sed -n 40p)"
xdotool mousemove "$(sx "$(awk -v x="$cx" 'BEGIN { print x + 1 }')")" "$(sy "$(awk -v y="$cy" 'BEGIN { print y - 3 }')")" \
  sleep 0.6 click 1
wait_for '^select count=[1-9]' || fail "the click on '$cword' selected nothing"
xdotool key ctrl+c
wait_for '^copied objects=[1-9]' || fail "Ctrl+C copied no objects"
targets=$(xclip -selection clipboard -t TARGETS -o)
for t in application/x-kestutarvoprivate application/x-vadududid; do
  grep -q -x "$t" <<< "$targets" || fail "the clipboard does not offer $t: $targets"
done
copied=$(xclip -selection clipboard -t application/x-vadududid -o | tr -d '\0')
[ -f "$copied" ] || fail "the copied-objects file '$copied' does not exist"
# Other programs get a picture of the copied word: a PNG, larger than a blank one, with ink.
grep -q -x image/png <<< "$targets" || fail "the clipboard offers other programs no picture: $targets"
xclip -selection clipboard -t image/png -o > "$work/copied.png"
read -r pw ph pmin <<< "$(convert "$work/copied.png" -format '%w %h %[fx:int(255*minima)]' info: 2>/dev/null)"
[ "${pw:-0}" -gt 4 ] && [ "${ph:-0}" -gt 4 ] && [ "${pmin:-255}" -lt 128 ] ||
  fail "the offered picture is not the copied word (${pw:-?}x${ph:-?}, darkest ${pmin:-?})"
cp "$sample" "$work/b.pdf"
blog=$work/b.log
# B is a program of its own (another data folder, so no hand-over to A): the paste crosses processes.
mkdir -p "$work/b-data"
XDG_DATA_HOME=$work/b-data TARVO_EVENT_LOG=$blog "$tarvo" "$work/b.pdf" /view=Width &
bpid=$!
TARVO_EVENT_LOG=$blog wait_for '^draw page=1 ' || fail "B drew no page"
sleep 0.3
focus 'b.pdf - Tarvo'
xdotool key ctrl+v
TARVO_EVENT_LOG=$blog wait_for '^paste source=file' || fail "B did not paste A's file"
xdotool key ctrl+s
TARVO_EVENT_LOG=$blog wait_for "^saved $work/b.pdf" || fail "B did not save"
[ "$(pdftotext "$work/b.pdf" - | grep -o -F -- "$cword" | wc -l)" -gt "$(pdftotext "$sample" - | grep -o -F -- "$cword" | wc -l)" ] ||
  fail "B's saved file does not hold the pasted '$cword'"
rm -f "$copied"
focus 'b.pdf - Tarvo'
xdotool key ctrl+v
sleep 1
# With the file gone B no longer pastes the objects: what it pastes is the picture offered to
# every program.
TARVO_EVENT_LOG=$blog wait_for '^paste source=bitmap' 1 10 >/dev/null || true
[ "$(grep -c -E '^paste source=file' "$blog")" = 1 ] || fail "B pasted the objects again with the copied file gone"
# B holds an unsaved paste now (its quit would ask about it): it is simply ended.
kill "$bpid" 2>/dev/null
for _ in $(seq 1 50); do kill -0 "$bpid" 2>/dev/null || break; sleep 0.1; done
kill -9 "$bpid" 2>/dev/null
focus 'keys.pdf - Tarvo'
key Escape 10
settle_draw

# The object tool: Ctrl+A reaches the view's Select All, which analyses the page first (its
# texts become text boxes, so it comes after the word-level clipboard checks above).
key v 12
xdotool key ctrl+a
wait_for '^select count=' || fail "Ctrl+A did not reach Select All in the object tool"
key Escape 10

# A text: the text tool, a click at the start of page 1's 10th word.
read -r bx by word <<< "$(pdftotext -bbox -f 1 -l 1 "$sample" - |
  sed -n -E 's/.*xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]+)<.*/\1 \2 \3/p' | sed -n 10p)"
xdotool mousemove "$(sx "$(awk -v x="$bx" 'BEGIN { print x + 0.3 }')")" "$(sy "$(awk -v y="$by" 'BEGIN { print y - 3 }')")" \
  sleep 0.6 click 1
wait_for "^text-open page=1 index=[0-9]+ text=.*$word" || fail "the click did not open the line of '$word'"
wait_for '^accel 1002$' || fail "the text-editing keys are not in force in a text"
xdotool key t
wait_for "^text-caret .*t$word" || fail "T did not type into the text"
xdotool keydown alt key KP_0 KP_2 KP_3 KP_3 keyup alt
wait_for '^alt-code 233$' || fail "the Alt code was not read"
wait_for "^text-caret .*té$word" || fail "Alt+0233 did not type é"
# The subset font has no é: half a second after the typing the missing-characters dialog
# offers another font; Escape cancels it and the text stays as typed.
wait_for '^missing-chars font=' || fail "the missing-characters dialog did not come for é"
focus 'Missing Characters' || fail "the missing-characters dialog is not shown"
xdotool key Escape
wait_for '^missing-chars answer=2$' || fail "Escape did not cancel the missing-characters dialog"
focus 'keys.pdf - Tarvo'
modes=$(grep -c -E '^mode ' "$TARVO_EVENT_LOG")
ones=$(count '^accel 1001$')
xdotool key Escape
wait_for '^accel 1001$' $((ones + 1)) || fail "the normal keys are not back after the text"
sleep 0.5
[ "$(grep -c -E '^mode ' "$TARVO_EVENT_LOG")" = "$modes" ] || fail "the Escape that closed the text changed the tool"

# The table box tool: a drag makes a box of the dragged rectangle; a click makes none.
key b 3
locate
xdotool mousemove "$(sx 100)" "$(sy 150)" sleep 0.3 mousedown 1 sleep 0.2 mousemove "$(sx 200)" "$(sy 200)" \
  sleep 0.2 mousemove "$(sx 300)" "$(sy 250)" sleep 0.3 mouseup 1
wait_for '^box 1 Kestu Table Box ' || fail "the drag made no table box"
read -r l r <<< "$(grep -E '^box 1 Kestu Table Box ' "$TARVO_EVENT_LOG" | tail -1 |
  sed -E 's/.* ([-0-9.]+),[-0-9.]+,([-0-9.]+),[-0-9.]+$/\1 \2/')"
awk -v l="$l" -v r="$r" 'BEGIN { exit !(l > 98 && l < 102 && r > 298 && r < 302) }' ||
  fail "the box spans $l..$r, not the dragged 100..300"
xdotool mousemove "$(sx 400)" "$(sy 300)" sleep 0.3 click 1
sleep 0.5
[ "$(grep -c -E '^box ' "$TARVO_EVENT_LOG")" = 1 ] || fail "a click in the box tool made a box"

# The article tool: two beads on page 1, then (the thread continued) one on page 2; a click
# makes none.
drag() {
  xdotool mousemove "$1" "$2" sleep 0.3 mousedown 1 sleep 0.2 mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2)) \
    sleep 0.2 mousemove "$3" "$4" sleep 0.3 mouseup 1
}
key a 2
locate
drag "$(sx 100)" "$(sy 300)" "$(sx 250)" "$(sy 400)"
wait_for '^bead 1 1 1 ' || fail "the first drag in the article tool made no bead"
drag "$(sx 300)" "$(sy 300)" "$(sx 450)" "$(sy 400)"
wait_for '^bead 1 2 1 ' || fail "the second drag did not continue the thread"
xdotool mousemove "$(sx 300)" "$(sy 600)" sleep 0.3 click 1
drawn=$(count '^draw page=2 ')
xdotool key Right
if wait_for '^draw page=2 ' $((drawn + 1)); then
  d=$(grep -E '^draw page=2 ' "$TARVO_EVENT_LOG" | tail -1)
  px=$(echo "$d" | field x); py=$(echo "$d" | field y); z=$(echo "$d" | field zoom)
  drag "$(sx 100)" "$(sy 100)" "$(sx 250)" "$(sy 200)"
  wait_for '^bead 1 3 2 ' || fail "the drag on page 2 did not continue the thread"
else
  fail "Right did not go to page 2"
fi
[ "$(count '^bead ')" = 3 ] || fail "not three beads: $(grep -E '^bead ' "$TARVO_EVENT_LOG")"

# The link tool: a drag on page 2 opens the link editor; with page 3 shown, its OK makes a
# link of the dragged rectangle that goes to page 3 (checked in the saved file below).
key l 6
drag "$(sx 100)" "$(sy 300)" "$(sx 250)" "$(sy 360)"
wait_for '^link-editor shown' || fail "the drag in the link tool did not open the link editor"
focus 'keys.pdf - Tarvo'
drawn=$(count '^draw page=3 ')
xdotool key Right
wait_for '^draw page=3 ' $((drawn + 1)) || fail "Right did not go to page 3"
focus 'Link Properties'
xdotool key Return
wait_for '^box 2 Link ' || fail "the link editor's OK made no link"
link=$(grep -E '^box 2 Link ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* ([-0-9.,]+)$/\1/')
awk -F, '{ exit !($1 > 98 && $1 < 102 && $3 > 248 && $3 < 252 && $4 - $2 > 58 && $4 - $2 < 62) }' <<< "$link" ||
  fail "the link spans $link, not the dragged 100..250 by 60"
focus 'keys.pdf - Tarvo'

# A's own copy is still pasteable with the copied-objects file gone.
xdotool key ctrl+v
wait_for '^paste source=engine' || fail "A did not paste its own copy once the file was gone"
xdotool key ctrl+s
wait_for "^saved $work/keys.pdf" || fail "save did not finish"
xdotool key ctrl+q
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "Ctrl+Q did not end the program"
  kill -9 "$pid"
fi
wait "$pid"; rc=$?; pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q"
grep -q '^1001=K=3163;Z=0$' "$work/config/tarvo/profile.ini" || fail "the user's key changes were not kept"
qpdf --check "$work/keys.pdf" > /dev/null || fail "qpdf finds the saved file damaged"
qpdf --qdf --object-streams=disable "$work/keys.pdf" - | grep -a -q -E 'Kestu(#20| )Table(#20| )Box' || fail "the saved file has no table box"
# The saved file read through qpdf: its objects, catalogue and pages in order.
read_saved='
import json, sys
objects = json.load(sys.stdin)["qpdf"][1]
def get(ref):
    return objects["obj:" + ref]["value"]
def deref(v):
    return get(v) if isinstance(v, str) and v.endswith(" R") else v
root = get(objects["trailer"]["value"]["/Root"])
pages = []
def walk(ref):
    node = get(ref)
    if node.get("/Type") == "/Pages":
        for kid in node["/Kids"]:
            walk(kid)
    else:
        pages.append(ref)
walk(root["/Pages"])
'
# The saved thread: a ring of three beads (N forward, V back) on pages 1, 1, 2.
qpdf --json --json-key=qpdf "$work/keys.pdf" | python3 -c "$read_saved"'
threads = root.get("/Threads", [])
if isinstance(threads, str):
    threads = get(threads)
assert len(threads) == 1, "threads: %d" % len(threads)
first = get(threads[0])["/F"]
ring, bead = [], first
while True:
    ring.append(bead)
    nxt = get(bead)["/N"]
    assert get(nxt)["/V"] == bead, "V does not lead back"
    bead = nxt
    if bead == first or len(ring) > 10:
        break
assert len(ring) == 3, "beads: %d" % len(ring)
on = [pages.index(get(b)["/P"]) + 1 for b in ring]
assert on == [1, 1, 2], "pages %s" % on
' || fail "the saved file does not hold the thread of three beads"
# The saved link: on page 2 with the logged rectangle (within 1 pt), going to page 3.
qpdf --json --json-key=qpdf "$work/keys.pdf" | python3 -c "$read_saved"'
want = [float(v) for v in sys.argv[1].split(",")]
found = []
for a in deref(get(pages[1]).get("/Annots", [])):
    annot = deref(a)
    if annot.get("/Subtype") != "/Link":
        continue
    rect = [float(v) for v in deref(annot["/Rect"])]
    if all(abs(x - y) <= 1 for x, y in zip(rect, want)):
        action = deref(annot.get("/A", {}))
        dest = deref(action.get("/D", annot.get("/Dest")))
        found.append(pages.index(deref(dest)[0]) + 1 if dest else 0)
assert found == [3], "links of that rectangle on page 2 go to %s" % found
' "$link" || fail "the saved file does not hold the link to page 3"

[ "$failures" -eq 0 ] && echo "gui interact: all checks passed"
exit "$failures"
