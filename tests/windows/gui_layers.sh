#!/usr/bin/env bash
# The layers pane under a virtual X server (run by xvfb-run). A file made here holds four
# coloured squares, each in an optional-content block of its own layer, with the Order
# [(Group) A [B C] D] and D named like markup: Shift+F9 lists Group with A and D under it and B
# and C under A, all ticked, D's name as written; unticking B changes the screen only inside
# B's square (now white); a parent's tick takes its children along; clicking D opens nothing
# (a recording xdg-open stands first on the path); an empty new name keeps the old one, C
# renamed "Roads" is saved. Every wait polls the program's event log.
# Usage: gui_layers.sh TARVO CORPUS
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in import compare convert python3 qpdf; do
  command -v "$tool" >/dev/null || { echo "$tool missing"; exit 77; }
done
# The fixture is made with pikepdf: the first Python that has it (the system's, past a user one).
py=
for p in python3 /usr/bin/python3; do "$p" -c 'import pikepdf' 2>/dev/null && { py=$p; break; }; done
[ -n "$py" ] || { echo "pikepdf missing"; exit 77; }

# Squares (left, top, size in points from the page's top-left) and their fill colours.
"$py" - "$work/layers.pdf" <<'PY' || { echo "fixture not made"; exit 1; }
import sys, pikepdf
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(300, 300))
squares = {"A": ((20, 20), "1 0 0"), "B": ((120, 20), "0 0.6 0"), "C": ((220, 20), "0 0 1"), "D": ((20, 120), "1 0.8 0")}
names = {"A": "A", "B": "B", "C": "C", "D": '<a href="x">y</a>'}
ocgs, props, content = {}, {}, []
for key, ((x, y), rgb) in squares.items():
    ocgs[key] = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name=pikepdf.String(names[key])))
    props[key] = ocgs[key]
    content.append(f"/OC /{key} BDC {rgb} rg {x} {300 - y - 60} 60 60 re f EMC")
page.obj.Resources = pikepdf.Dictionary(Properties=pikepdf.Dictionary({"/" + k: v for k, v in props.items()}))
page.obj.Contents = pdf.make_stream("\n".join(content).encode())
order = pikepdf.Array([pikepdf.String("Group"), ocgs["A"], pikepdf.Array([ocgs["B"], ocgs["C"]]), ocgs["D"]])
pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=pikepdf.Array(list(ocgs.values())),
                                          D=pikepdf.Dictionary(Order=order, BaseState=pikepdf.Name.ON))
pdf.save(sys.argv[1])
PY

# A recording stand-in for the desktop's opener.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

row() { grep -E "^layer row $1 " "$TARVO_EVENT_LOG" | tail -1 | cut -d' ' -f4,5; }
"$tarvo" "$work/layers.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus 'layers.pdf - Tarvo'
xdotool key shift+F9
wait_for '^pane layers shown' || fail "Shift+F9 did not show the layers pane"
wait_for '^pane layers rect ' || fail "the layers pane was not laid out"
want=$(printf 'layer 0 0 1 Group\nlayer 1 1 1 A\nlayer 2 2 1 B\nlayer 3 2 1 C\nlayer 4 1 1 <a href="x">y</a>')
got=$(grep -E '^layer [0-9]+ [0-9]+ [01] ' "$TARVO_EVENT_LOG" | tail -5)
[ "$got" = "$want" ] || fail "the layer rows are
$got"

# B unticked: the screen changes only inside B's square (2 pixels spare), which turns white.
settle_draw
import -window root "$work/before.png"
# shellcheck disable=SC2046
xdotool mousemove $(row 2) click 1 sleep 0.3 key space
wait_for '^layer check B 0 changed=1' || fail "Space did not untick B"
draws=$(grep -c -E '^draw page=1 ' "$TARVO_EVENT_LOG")
wait_for '^draw page=1 ' $((draws + 1)) 10 >/dev/null
settle_draw
import -window root "$work/after.png"
x0=$(sx 118); y0=$(sy 18); x1=$(sx 182); y1=$(sy 82)
read -r pl pt pw ph < <(grep -E '^pane layers rect ' "$TARVO_EVENT_LOG" | tail -1 | cut -d' ' -f4-7)
# Everything of the page outside B's square, the pane hidden in both pictures.
page_only() {
  convert "$1" -fill black -draw "rectangle $x0,$y0 $x1,$y1" -draw "rectangle $pl,$pt $((pl + pw)),$((pt + ph))" \
    -crop "$(($(sx 300) - $(sx 0)))x$(($(sy 300) - $(sy 0)))+$(sx 0)+$(sy 0)" +repage "$2"
}
page_only "$work/before.png" "$work/b.png"
page_only "$work/after.png" "$work/a.png"
ae=$(compare -metric AE "$work/b.png" "$work/a.png" null: 2>&1)
[ "$ae" = "0" ] || fail "unticking B changed $ae pixels outside B's square"
inside="$(($(sx 178) - $(sx 122)))x$(($(sy 78) - $(sy 22)))+$(sx 122)+$(sy 22)"
[ "$(convert "$work/after.png" -crop "$inside" -format '%[fx:minima]' info:)" = "1" ] ||
  fail "B's square is not white once unticked"
[ "$(convert "$work/before.png" -crop "$inside" -format '%[fx:maxima.r<0.1]' info:)" = "1" ] ||
  fail "B's square was not green before"

# A's tick takes its children along: unticked, C goes too (B already is); ticked, both come back.
# shellcheck disable=SC2046
xdotool mousemove $(row 1) click 1 sleep 0.3 key space
wait_for '^layer check A 0 changed=2' || fail "unticking A did not untick C with it"
xdotool key space
wait_for '^layer check A 1 changed=3' || fail "ticking A did not tick B and C with it"

# D's row clicked: its markup-like name is no link.
# shellcheck disable=SC2046
xdotool mousemove $(row 4) click 1 sleep 0.5
[ -e "$work/opened" ] && fail "clicking D opened $(cat "$work/opened")"

# C renamed: an empty name first (kept), then "Roads", saved.
# shellcheck disable=SC2046
xdotool mousemove $(row 3) click 1 sleep 0.3 key F2
wait_for '^tree edit C$' || fail "F2 did not open C's name"
xdotool key ctrl+a BackSpace Return
wait_for '^tree edit-end ' || fail "Return did not end the edit"
grep -q '^layer renamed' "$TARVO_EVENT_LOG" && fail "an empty name was taken"
xdotool key F2
wait_for '^tree edit C$' 2 || fail "F2 did not open C's name again"
xdotool key ctrl+a type Roads
xdotool key Return
wait_for '^layer renamed Roads' || fail "C was not renamed"
xdotool key ctrl+s
wait_for "^saved $work/layers.pdf" || fail "save did not finish"
names=$(qpdf --json=2 --json-key=qpdf "$work/layers.pdf" | python3 -c '
import json, sys
objs = json.load(sys.stdin)["qpdf"][1]
print(" ".join(sorted(o["value"].get("/Name", "") for k, o in objs.items()
      if k.startswith("obj:") and isinstance(o.get("value"), dict) and o["value"].get("/Type") == "/OCG")))')
[ "$names" = 'u:<a href="x">y</a> u:A u:B u:Roads' ] || fail "the saved layer names are $names"

kill "$pid"; wait "$pid" 2>/dev/null; pid=
[ "$failures" -eq 0 ] && echo "layers: all passed"
exit $((failures > 0))
