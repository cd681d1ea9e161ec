#!/usr/bin/env bash
# Comments and the comment tools under a virtual X server (run by xvfb-run).
# The comments pane (Ctrl+F9) lists, under "Pages", the comments qpdf finds (page, subtype, in
# each page's Annots order; Popup, Link and Widget annotations left out) for three files; on
# the annotations sample a new text typed in the Ink row's dialog and Delete on the Highlight
# row are saved (the note unchanged); on the 16-page file deleting the "Types" group takes all
# 80 comments from their pages (links and widgets stay) and one Ctrl+Z brings them back.
# Drawing on the four-page sample without a user name: the note tool's first click asks for
# the name (proposing the log-on name) and makes nothing; the next makes a note whose text is
# typed in its dialog; a square dragged out gets opacity 50 and width 2 in its properties; the
# Draft stamp is sized by a 144-point band; a text field and a check box are drawn; the saved
# file holds them where they were drawn and the page changes only inside their rectangles. The
# dialogs show whole at text scale 1 and 1.5. Every wait polls the event log with a bound.
# Usage: gui_annots.sh TARVO CORPUS
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
rows() { python3 "$here/comment_rows.py" "$@"; }
profile=$work/config/tarvo/profile.ini
# The screen place of the last logged "comments leaf SUBTYPE at=X,Y".
leaf() { grep -E "^comments leaf $1 " "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=([0-9]+),([0-9]+).*/\1 \2/'; }
start() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$1" /view=Width 2>"$work/stderr.txt" &
  pid=$!
  wait_for '^draw page=1 ' || fail "page 1 of $(basename "$1") not drawn"
  focus "$(basename "$1") - Tarvo"
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null; pid=; }
save() {
  local n; n=$(grep -c '^saved ' "$TARVO_EVENT_LOG")
  focus "$(basename "$1") - Tarvo"
  xdotool key ctrl+s
  wait_for '^saved ' $((n + 1)) || fail "$(basename "$1") was not saved"
}

# ---- the comments pane's rows ----
for f in samples/024-annotations_annotated_pdf.pdf qpdf/fields-two-pages.pdf qpdf/overlay-copy-annotations.pdf; do
  cp "$corpus/$f" "$work/rows.pdf"
  start "$work/rows.pdf"
  xdotool key ctrl+F9
  wait_for '^pane comments first-leaf=' || fail "$f: the comments pane shows no comment"
  grep '^comments row ' "$TARVO_EVENT_LOG" | sed 's/^comments row //' > "$work/shown.txt"
  rows "$work/rows.pdf" | diff - "$work/shown.txt" > /dev/null || fail "$f: the rows under Pages are not qpdf's comments"
  critical=$(grep -c 'Gtk-CRITICAL' "$work/stderr.txt")
  [ "$critical" -eq 0 ] || fail "$f: $critical toolkit assertions"
  stop
done

# ---- editing from the pane: the Ink row's text, the Highlight row deleted ----
cp "$corpus/samples/024-annotations_annotated_pdf.pdf" "$work/edit.pdf"
start "$work/edit.pdf"
xdotool key ctrl+F9
wait_for '^comments leaf Ink ' || fail "no Ink row"
# shellcheck disable=SC2046
xdotool mousemove $(leaf Ink) sleep 0.3 click --repeat 2 --delay 80 1
if wait_for '^dialog-shown TreeNodeText '; then
  focus '^Ink$'
  xdotool key ctrl+a type "Ink text changed"
  xdotool key Return
  wait_for '^annot-contents page=1' || fail "the Ink row's text was not set"
fi
wait_for '^comments leaf Highlight ' || fail "no Highlight row"
# shellcheck disable=SC2046
xdotool mousemove $(leaf Highlight) sleep 0.3 click 1 sleep 0.5 key Delete
wait_for '^annot-deleted n=1' || fail "Delete on the Highlight row deleted nothing"
save "$work/edit.pdf"
stop
[ "$(rows "$work/edit.pdf" | tr '\n' ' ')" = "1 Text 1 Ink " ] || fail "the Highlight is still saved"
qpdf --json=2 "$work/edit.pdf" | grep -q '"u:Ink text changed"' || fail "the Ink's new text is not its /Contents"
python3 - "$corpus/samples/024-annotations_annotated_pdf.pdf" "$work/edit.pdf" <<'EOF' || fail "the note changed"
import json, subprocess, sys
def note(path):
    d = json.loads(subprocess.run(['qpdf', '--json=2', path], capture_output=True).stdout)
    objs = d['qpdf'][1]
    page = objs['obj:' + d['pages'][0]['object']]['value']
    annots = page['/Annots']
    annots = objs['obj:' + annots]['value'] if isinstance(annots, str) else annots
    for a in annots:
        a = objs['obj:' + a]['value'] if isinstance(a, str) else a
        if a.get('/Subtype') == '/Text':
            return a.get('/Contents'), a.get('/Rect')
sys.exit(0 if note(sys.argv[1]) == note(sys.argv[2]) else 1)
EOF

# ---- the 16-page file: the Types group deleted, taken back, deleted and saved ----
cp "$corpus/qpdf/overlay-copy-annotations.pdf" "$work/group.pdf"
links=$(rows "$work/group.pdf" --count Link); widgets=$(rows "$work/group.pdf" --count Widget)
rows "$work/group.pdf" > "$work/before.txt"
start "$work/group.pdf"
xdotool key ctrl+F9
delete_types() {
  local n; n=$(grep -c '^comments delete n=80' "$TARVO_EVENT_LOG")
  wait_for '^pane comments first-leaf=' || return 1
  local at; at=$(grep '^pane comments first-leaf=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*=([0-9]+),([0-9]+).*/\1 \2/')
  # shellcheck disable=SC2086
  xdotool mousemove $at sleep 0.3 click 1 sleep 0.3 key Home Left Down sleep 0.3 key Delete
  # "Delete all the comments in this group?": OK, once the question is shown.
  focus '^Tarvo$' && xdotool key Return
  wait_for '^comments delete n=80' $((n + 1))
}
delete_types || fail "the Types group was not deleted whole"
wait_for '^pane comments items=0$' || fail "comments are left after the group's delete"
focus 'group.pdf - Tarvo'
xdotool key ctrl+z
wait_for '^undo annotations' || fail "Ctrl+Z took nothing back"
wait_for '^pane comments items=80$' 2 || fail "one Ctrl+Z did not bring the 80 comments back"
save "$work/group.pdf"
rows "$work/group.pdf" | diff -q - "$work/before.txt" > /dev/null || fail "the comments taken back are not the 80 of before"
delete_types || fail "the Types group was not deleted again after the save"
save "$work/group.pdf"
stop
[ -z "$(rows "$work/group.pdf")" ] || fail "comments left in the saved file after the group's delete"
[ "$(rows "$work/group.pdf" --count Link)" = "$links" ] || fail "links went with the comments"
[ "$(rows "$work/group.pdf" --count Widget)" = "$widgets" ] || fail "widgets went with the comments"

# ---- drawing: note, square, stamp, text field, check box ----
sed -i '/^UserName=/d' "$profile"
# The annotation and form-field bars shown (their tools have no keys).
sed -i 's/^\[Settings\]$/[Settings]\nShownToolbars=NavBar,PagesBar,StdBar,TextFormatBar,ToolBar,AnnotBar,FormBar/' "$profile"
sed -i 's/^\[TaskDialog\]$/[FirstBoot]\nRestToolbars=0\n[TaskDialog]/' "$profile"
src="$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"
height=$(pdfinfo "$src" | sed -n -E 's/^Page size: *[0-9.]+ x ([0-9.]+).*/\1/p' | cut -d. -f1)
# A page point (x, y from the bottom, points) on the screen.
py() { sy "$((height - $1))"; }
tool() { grep '^bar-tools' "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.* $1=([0-9]+),([0-9]+).*/\1 \2/"; }
drag() {
  xdotool mousemove "$(sx "$1")" "$(py "$2")" sleep 0.3 mousedown 1 sleep 0.2 \
    mousemove "$(sx $((($1 + $3) / 2)))" "$(py $((($2 + $4) / 2)))" sleep 0.2 mousemove "$(sx "$3")" "$(py "$4")" \
    sleep 0.3 mouseup 1
}
# dialog NAME: the dialog was shown with no control cut off.
dialog() { wait_for "^dialog-shown $1 " && grep -q -E "^dialog-shown $1 ms=[0-9]+ cut=0" "$TARVO_EVENT_LOG"; }
# Properties of the annotation at the page point (x, y): its menu's second entry.
# The program's popup menu is mapped with its corner at the screen point (5 s at most).
menu_at() {
  for _ in $(seq 1 50); do
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      xdotool getwindowgeometry "$w" 2>/dev/null | grep -q "Position: $1,$2 " && return 0
    done
    sleep 0.1
  done
  return 1
}
properties() {
  xdotool mousemove "$(sx "$1")" "$(py "$2")" sleep 0.3 click 3
  wait_for '^popup annotation items=' "$3" || return 1
  # Keys go to the menu once it is on the screen (one placed elsewhere is given half a second).
  menu_at "$(sx "$1")" "$(py "$2")" || sleep 0.5
  xdotool key Down Down Return
}
draw_round() {
  local scale=$1 file=$work/draw-$1.pdf
  cp "$src" "$file"
  sed -i '/^UserName=/d' "$profile"
  GDK_DPI_SCALE=$scale start "$file"
  settle_draw
  wait_for '^bar-tools' || fail "scale $scale: the comment tools are not on the bars"
  xdotool key s
  wait_for '^mode 22$' || fail "S did not choose the note tool"
  xdotool mousemove "$(sx 300)" "$(py 700)" sleep 0.3 click 1
  wait_for '^username-prompt ' || fail "scale $scale: no name stored, yet the note tool asked for none"
  grep -q "^username-prompt proposed=$(id -un)$" "$TARVO_EVENT_LOG" || fail "the user-name dialog did not propose $(id -un)"
  dialog UserName || fail "scale $scale: the User Name dialog is cut"
  focus '^User Name$'
  xdotool key ctrl+a type "Ann Author"
  xdotool key Return
  wait_for '^username-stored Ann Author' || fail "the user name was not stored"
  sleep 0.5
  grep -q '^annot-made' "$TARVO_EVENT_LOG" && fail "the click that asked for the name made something"
  focus "$(basename "$file") - Tarvo"
  xdotool mousemove "$(sx 300)" "$(py 700)" sleep 0.3 click 1
  if wait_for '^contents-dialog '; then
    dialog TreeNodeText || fail "scale $scale: the text dialog (4842) is cut"
    xdotool type "Pane note"
    xdotool key Return
    wait_for '^annot-contents page=1' || fail "the note's text was not set"
  fi
  # The note on the page is its icon: the note's yellow inside the icon's own dark grey lines
  # (exact pixels, as the icon is drawn at its size), not a sheet outlined in black.
  local nx ny ink=0 grey=0 try
  nx=$(sx 300) ny=$(py 700)
  for try in 1 2 3 4 5 6 7 8 9 10; do
    import -window root "$work/note-page.png" 2>/dev/null
    convert "$work/note-page.png" -crop "50x50+$((nx - 25))+$((ny - 25))" txt:- > "$work/note-icon.txt" 2>/dev/null
    ink=$(grep -c -i '#FFFF00' "$work/note-icon.txt") grey=$(grep -c -i '#333333' "$work/note-icon.txt")
    [ "${ink:-0}" -ge 150 ] && [ "${grey:-0}" -ge 30 ] && break
    sleep 0.3
  done
  [ "${ink:-0}" -ge 150 ] && [ "${grey:-0}" -ge 30 ] ||
    fail "scale $scale: the note on the page shows ${ink:-0} yellow and ${grey:-0} grey pixels, not its icon"
  # The note's properties.
  if properties 300 700 1; then
    dialog NoteDialog || fail "scale $scale: the Note Properties dialog is cut"
    # The icon list: seven pictures, each item 32 + 6 pixels tall; the selection field's
    # picture shows the note's yellow.
    local shown; shown=$(grep '^note-dialog ' "$TARVO_EVENT_LOG" | tail -1)
    grep -q ' pictures=7 item-height=38 ' <<< "$shown" || fail "scale $scale: the icon list is not 7 pictures of 38 pixels: $shown"
    local ix iy; read -r ix iy <<< "$(sed -E 's/.* picture=([0-9]+),([0-9]+).*/\1 \2/' <<< "$shown")"
    local yellow=0 try
    for try in 1 2 3 4 5 6 7 8 9 10; do
      import -window root "$work/note-dialog.png" 2>/dev/null
      yellow=$(convert "$work/note-dialog.png" -crop "32x32+$((ix - 16))+$((iy - 16))" txt:- 2>/dev/null | grep -c -i '#FFFF00')
      [ "${yellow:-0}" -ge 40 ] && break
      sleep 0.3
    done
    [ "${yellow:-0}" -ge 40 ] || fail "scale $scale: the icon list's picture shows ${yellow:-0} yellow pixels"
    if [ "$scale" = 1 ]; then
      # The colour button shows the note's yellow and opens the desktop's colour chooser.
      local cx cy; read -r cx cy <<< "$(sed -E 's/.* colour=([0-9]+),([0-9]+).*/\1 \2/' <<< "$shown")"
      yellow=$(convert "$work/note-dialog.png" -crop "9x5+$((cx - 4))+$((cy - 2))" txt:- 2>/dev/null | grep -c -i '#FFFF00')
      [ "${yellow:-0}" -ge 40 ] || fail "the note's colour button shows ${yellow:-0} yellow pixels, not the note's colour"
      xdotool mousemove "$cx" "$cy" click 1
      local chooser=""
      for try in $(seq 1 50); do
        chooser=$(xdotool search --onlyvisible --name '^Choose Fill Colour$' 2>/dev/null | head -1)
        [ -n "$chooser" ] && break
        sleep 0.1
      done
      [ -n "$chooser" ] || fail "the note's colour button opened no chooser titled \"Choose Fill Colour\""
      for try in $(seq 1 30); do
        xdotool search --onlyvisible --name '^Choose Fill Colour$' >/dev/null 2>&1 || break
        timeout 10 xdotool windowfocus --sync "$chooser" key Escape 2>/dev/null
        sleep 0.2
      done
      ! xdotool search --onlyvisible --name '^Choose Fill Colour$' >/dev/null 2>&1 || fail "Escape did not close the colour chooser"
      focus 'Note Properties'
    fi
    xdotool key Escape
  fi
  focus "$(basename "$file") - Tarvo"
  # shellcheck disable=SC2046
  xdotool mousemove $(tool 3426) sleep 0.3 click 1
  wait_for '^mode 31$' || fail "tool 3426 not chosen"
  drag 72 500 216 600
  wait_for '^annot-made mode=31' || fail "no square drawn"
  if properties 144 600 2 && wait_for '^shape-dialog '; then
    dialog NoteShapeDialog || fail "scale $scale: the Square Properties dialog is cut"
    local at; at=$(grep '^shape-dialog' "$TARVO_EVENT_LOG" | tail -1)
    # shellcheck disable=SC2046
    xdotool mousemove $(echo "$at" | sed -E 's/.* width=([0-9]+),([0-9]+).*/\1 \2/') click 1 key ctrl+a type 2
    # shellcheck disable=SC2046
    xdotool mousemove $(echo "$at" | sed -E 's/.* opacity=([0-9]+),([0-9]+).*/\1 \2/') click 1 key ctrl+a type 50
    xdotool key Return
    wait_for '^shape-properties applied' || fail "the square's properties were not applied"
  else
    fail "no properties for the square"
  fi
  focus "$(basename "$file") - Tarvo"
  xdotool key m
  wait_for '^mode 36$' || fail "M did not choose the stamp tool"
  if [ "$scale" = 1 ]; then
    # The stamp tool's menu opens at the pointer: "Built In" is its second row, Draft the sixth
    # of that submenu (rows of 27 pixels at this scale).
    local mx my; mx=$(sx 400); my=$(py 800)
    xdotool mousemove "$mx" "$my" sleep 0.3 click 3
    wait_for '^popup 4464 ' || fail "no stamp menu"
    xdotool mousemove $((mx + 40)) $((my + 44)) sleep 0.8 mousemove $((mx + 300)) $((my + 44)) \
      sleep 0.3 mousemove $((mx + 300)) $((my + 44 + 5 * 27)) sleep 0.5 click 1
    wait_for '^stamp current=5' || fail "Draft was not chosen"
  fi
  drag 300 420 444 390
  wait_for '^annot-made mode=36' || fail "no stamp placed"
  if properties 372 405 3; then
    dialog StampDialog || fail "scale $scale: the Stamp Properties dialog is cut"
    xdotool key Escape
  fi
  focus "$(basename "$file") - Tarvo"
  # shellcheck disable=SC2046
  xdotool mousemove $(tool 40149) sleep 0.3 click 1
  wait_for '^mode 24$' || fail "tool 40149 not chosen"
  drag 72 692 216 672
  wait_for '^annot-made mode=24' || fail "no text field drawn"
  # shellcheck disable=SC2046
  xdotool mousemove $(tool 40151) sleep 0.3 click 1
  wait_for '^mode 26$' || fail "tool 40151 not chosen"
  drag 300 692 320 670
  wait_for '^annot-made mode=26' || fail "no check box drawn"
  save "$file"
  stop
}
draw_round 1
python3 - "$work/draw-1.pdf" 300 700 <<'EOF' || fail "the saved comments and fields are not as drawn"
import json, subprocess, sys
path, cx, cy = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
d = json.loads(subprocess.run(['qpdf', '--json=2', path], capture_output=True).stdout)
objs = d['qpdf'][1]
def value(r):
    return objs['obj:' + r]['value'] if isinstance(r, str) and 'obj:' + r in objs else r
page = value(d['pages'][0]['object'])
annots = {r: value(r) for r in value(page['/Annots'])}
def of(subtype):
    return [(r, a) for r, a in annots.items() if a.get('/Subtype') == subtype]
def near(rect, want, tol):
    return all(abs(a - b) <= tol for a, b in zip(sorted(rect[0::2]) + sorted(rect[1::2]), [want[0], want[2], want[1], want[3]]))
problems = []
(tref, text), = of('/Text')
if text.get('/T') != 'u:Ann Author' or text.get('/Contents') != 'u:Pane note':
    problems.append('note texts %s %s' % (text.get('/T'), text.get('/Contents')))
l, b, r, t = text['/Rect']
if not (min(l, r) <= cx <= max(l, r) and min(b, t) <= cy <= max(b, t)):
    problems.append('note rect %s misses the click' % text['/Rect'])
popup = annots.get(text.get('/Popup'))
if not popup or popup.get('/Subtype') != '/Popup' or popup.get('/Parent') != tref:
    problems.append('note popup not linked both ways')
(_, sq), = of('/Square')
if not near(sq['/Rect'], (72, 500, 216, 600), 2.5): problems.append('square rect %s' % sq['/Rect'])
if sq.get('/C') != [1, 0, 0] or '/IC' in sq or abs(float(sq.get('/CA', 1)) - 0.5) > 0.01:
    problems.append('square colours %s %s %s' % (sq.get('/C'), sq.get('/IC'), sq.get('/CA')))
if float((sq.get('/BS') or {}).get('/W', 0)) != 2: problems.append('square width %s' % sq.get('/BS'))
(_, st), = of('/Stamp')
sr = st['/Rect']
if st.get('/Name') != '/Draft' or abs(abs(sr[2] - sr[0]) - 144) > 1: problems.append('stamp %s %s' % (st.get('/Name'), sr))
widgets = [a for _, a in of('/Widget')]
fields = [a for a in widgets if a.get('/FT') == '/Tx']
if len(fields) != 1 or not near(fields[0]['/Rect'], (72, 672, 216, 692), 1): problems.append('text field %s' % fields)
boxes = [a for a in widgets if a.get('/FT') == '/Btn']
if len(boxes) != 1: problems.append('check boxes %d' % len(boxes))
else:
    x0, y0, x1, y1 = boxes[0]['/Rect']
    if abs(abs(x1 - x0) - abs(y1 - y0)) > 0.01: problems.append('check box not square %s' % boxes[0]['/Rect'])
print('\n'.join(problems))
sys.exit(1 if problems else 0)
EOF
# The page changes only inside the new rectangles (2 points around them), and the square's
# edges are red.
pdftoppm -r 72 -f 1 -l 1 -png "$src" "$work/before" && pdftoppm -r 72 -f 1 -l 1 -png "$work/draw-1.pdf" "$work/after"
masks=$(python3 - "$work/draw-1.pdf" "$height" <<'EOF'
import json, subprocess, sys
d = json.loads(subprocess.run(['qpdf', '--json=2', sys.argv[1]], capture_output=True).stdout)
objs = d['qpdf'][1]
h = float(sys.argv[2])
page = objs['obj:' + d['pages'][0]['object']]['value']
for r in page['/Annots']:
    a = objs['obj:' + r]['value']
    if a.get('/Subtype') == '/Popup':
        continue
    x0, y0, x1, y1 = a['/Rect']
    print('-draw "rectangle %d,%d %d,%d"' % (min(x0, x1) - 2, h - max(y0, y1) - 2, max(x0, x1) + 2, h - min(y0, y1) + 2))
EOF
)
masks=$(echo "$masks" | tr '\n' ' ')
eval convert "$work/before-1.png" -fill black "$masks" "$work/before-m.png"
eval convert "$work/after-1.png" -fill black "$masks" "$work/after-m.png"
changed=$(compare -metric AE -fuzz 10% "$work/before-m.png" "$work/after-m.png" null: 2>&1)
[ "$changed" = 0 ] || fail "$changed pixels changed outside the new annotations"
edge=$(convert "$work/after-1.png" -format "%[fx:int(255*p{72,$((height - 550))}.r)] %[fx:int(255*p{72,$((height - 550))}.g)]" info:)
read -r red green <<< "$edge"
[ "$red" -ge 200 ] && [ $((red - green)) -ge 100 ] || fail "the square's edge is not red ($edge)"
# The dialogs at text scale 1.5.
draw_round 1.5

[ "$failures" -eq 0 ] && echo "gui annots: all passed"
exit "$failures"
