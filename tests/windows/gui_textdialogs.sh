#!/usr/bin/env bash
# The text spacing windows on a groff page ("Alpha beta gamma" at 12 points), as a user does:
# "beta" selected with the text tool; Text > Spacing... (the panel beside the page) with a
# letter spacing of "abc" refused, then 100 em/1000: mutool reads each advance of "beta" 1.2 points wider; Text >
# Rise... with -33: its baseline 4 points lower; Text > Underline Options... with a red 2-point
# line 3 points below the baseline (mutool's trace of the saved page); Text > Horizontal
# Scale... with 0 and with
# "abc" in the rise: refused, nothing changed; the changes undone: the page draws as before
# (pdftoppm, 0.1% of the pixels at most). Increase Font Size twice on "beta": 16 points. Edit > Check Spelling... on a groff line of
# misspellings (Courier: one string a line): Change (Aspell's first suggestion), Change All, Add and Ignore,
# the saved text read by pdftotext; restarted, the added word passes. Each
# dialog is whole (atspi_whole.py) at the default
# text size and again at GDK_DPI_SCALE=1.5 in a second start, which shows the overset warning
# first and View > Customise... (toolbars shown or hidden, the keys of the edited text back
# when it closes).
# Three parts (TARVO_GUI_PART): text, the spacing windows and their undo; spell, the spelling
# check and its restart; large, the dialogs at 1.5 times the text size.
# Usage (under xvfb-run -a dbus-run-session): gui_textdialogs.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in groff ps2pdf mutool pdftoppm pdftotext compare aspell; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
unset GTK_MODULES NO_AT_BRIDGE
whole() { timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$1" < /dev/null || fail "the dialog '$1' is not whole ($2)"; }
# The colour picker's field N of the tab MODEL ("X,Y" on screen, from its latest values line),
# and a value typed into a field at "X,Y".
picker_field() { grep -E "^colour-picker values $1 " "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=//' | tr ';' '\n' | sed -n "$2p"; }
type_into() { xdotool mousemove "${1%,*}" "${1#*,}" click --repeat 3 1 sleep 0.2 key ctrl+a type --delay 40 "$2"; sleep 0.3; }

printf '.ps 12\n.nf\nAlpha beta gamma\n' | groff -Tps -P-pletter | ps2pdf - "$work/src.pdf" 2>/dev/null
# stext_beta FILE: "x y" of each char of "beta" (origins in points, y down) on lines of its own.
stext_beta() {
  mutool draw -F stext -o - "$1" 1 2>/dev/null | python3 -c '
import re, sys
chars = re.findall(r"<char [^>]*?x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]*?c=\"(.)\"", sys.stdin.read())
text = "".join(c for _, _, c in chars)
at = text.find("beta")
for x, y, _ in chars[at:at + 4]:
    print(x, y)'
}
# select_beta: the text tool, a click at the start of "beta", Shift+Right over its four letters.
select_beta() {
  local bx by
  read -r bx by <<< "$(pdftotext -bbox -f 1 -l 1 "$work/src.pdf" - |
    sed -n -E 's/.*xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">beta<.*/\1 \2/p')"
  xdotool key t; wait_for '^mode 10$' || fail "text tool not selected"
  xdotool mousemove "$(sx "$(awk -v x="$bx" 'BEGIN { print x + 0.3 }')")" "$(sy "$(awk -v y="$by" 'BEGIN { print y - 3 }')")" \
    sleep 0.6 click 1
  wait_for '^text-open page=1 ' || fail "the click opened no text"
  sleep 0.3
  xdotool key --delay 80 shift+Right shift+Right shift+Right shift+Right
  sleep 0.5
}
launch() {
  local file=${1:-t.pdf}
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$work/$file" /view=Width 2>> "$work/stderr.log" &
  pid=$!
  wait_for '^draw page=1 ' || fail "page 1 not drawn"
  sleep 0.3
  focus "$file - Tarvo"
  settle_draw
}

if in_part text; then
cp "$work/src.pdf" "$work/t.pdf"
launch
select_beta
# The spacing panel: 100 in the letter spacing box, applied on leaving it.
xdotool key alt+t; sleep 0.4; xdotool key Return
if wait_for '^dialog-shown TextSpacing ' && focus 'Text Spacing'; then
  wait_for '^text-spacing refresh ' || fail "the panel was not filled from the selection"
  whole 'Text Spacing' 1x
  # A letter spacing that is no number: refused, nothing applied.
  xdotool key ctrl+a; xdotool type --delay 20 "abc"; xdotool key Tab
  if wait_for '^text-spacing refused box=1331' 1 10; then
    sleep 0.4; xdotool key Return; sleep 0.3
  else
    fail "a letter spacing of abc was not refused"
  fi
  grep -q '^text-spacing letter=' "$TARVO_EVENT_LOG" && fail "the refused letter spacing was applied"
  focus 'Text Spacing' && tab_to 1331
  xdotool key ctrl+a; xdotool type --delay 20 "100"; xdotool key Tab
  wait_for '^text-spacing letter=100.00 rc=' || fail "the letter spacing was not applied"
  xdotool key Escape
  sleep 0.3
else
  fail "Text > Spacing... showed no panel"
fi
focus 't.pdf - Tarvo'
# Rise: "abc" refused, then -33.
xdotool key alt+t; sleep 0.4; xdotool key s
if wait_for '^dialog-shown TextRise ' && focus 'Text Rise'; then
  whole 'Text Rise' 1x
  xdotool key ctrl+a; xdotool type --delay 20 "abc"; xdotool key Return
  wait_for '^text-rise refused' || fail "a rise of abc was not refused"
  sleep 0.5; xdotool key Return; sleep 0.3
  focus 'Text Rise'
  xdotool key ctrl+a; xdotool type --delay 20 -- "-33"; xdotool key Return
  wait_for '^text-rise ok percent=-33.00 changed=1 rc=' || fail "the rise of -33 was not applied"
else
  fail "Text > Rise... showed no dialog"
fi
focus 't.pdf - Tarvo'
# Underline (Ctrl+U), then Text > Underline Options...: the automatic weight and offset
# switched off, 2 points thick, 3 points below the baseline.
xdotool key ctrl+u; sleep 0.3
xdotool key alt+t; sleep 0.4; xdotool key u
if wait_for '^dialog-shown Decoration ' && focus 'Underline Options'; then
  wait_for '^decoration shown kind=0 record=1 ' || fail "the underline options were not read from the selection"
  whole 'Underline Options' 1x
  tab_to 1286 && xdotool key space
  tab_to 1475 && { xdotool key ctrl+a; xdotool type --delay 20 "2"; }
  tab_to 1288 && xdotool key space
  tab_to 1306 && { xdotool key ctrl+a; xdotool type --delay 20 -- "-3"; }
  # Red: "Same as text" off, then Choose... (before it in the Tab order) and the picker's RGB
  # fields 255, 0, 0.
  tab_to 1291 && xdotool key space
  sleep 0.3; xdotool key shift+Tab; sleep 0.3; xdotool key space
  if wait_for '^dialog-shown ColourPicker ' 1 10; then
    for _ in 1 2 3 4; do
      [[ "$(grep -E '^colour-picker values ' "$TARVO_EVENT_LOG" | tail -1)" == "colour-picker values RGB "* ]] && break
      xdotool key ctrl+Next; sleep 0.4
    done
    type_into "$(picker_field RGB 1)" 255
    type_into "$(picker_field RGB 2)" 0
    type_into "$(picker_field RGB 3)" 0
    xdotool key Return
    wait_for '^colour-picker ok fill=[-0-9]*:0000ff ' || fail "the picker did not give red: $(grep '^colour-picker ok' "$TARVO_EVENT_LOG")"
    focus 'Underline Options'
  else
    fail "Choose... showed no colour picker"
  fi
  xdotool key Return
  wait_for '^decoration ok kind=0 weight=2.00 offset=-3.00 rc=1' || fail "the underline options were not applied"
else
  fail "Text > Underline Options... showed no dialog"
fi
focus 't.pdf - Tarvo'
# Horizontal scale 0: refused; Escape leaves the text as it was.
xdotool key alt+t; sleep 0.4; xdotool key h
if wait_for '^dialog-shown HorizScale ' && focus 'Text Scale'; then
  whole 'Text Scale' 1x
  xdotool key ctrl+a; xdotool type --delay 20 "0"; xdotool key Return
  wait_for '^horiz-scale refused "0"' || fail "a scale of 0 was not refused"
  sleep 0.5; xdotool key Return; sleep 0.3
  focus 'Text Scale' && xdotool key Escape
else
  fail "Text > Horizontal Scale... showed no dialog"
fi
grep -q '^horiz-scale ok' "$TARVO_EVENT_LOG" && fail "the refused scale was applied"
focus 't.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/t.pdf" || fail "save did not finish"
mapfile -t before < <(stext_beta "$work/src.pdf")
mapfile -t after < <(stext_beta "$work/t.pdf")
if [ "${#before[@]}" -eq 4 ] && [ "${#after[@]}" -eq 4 ]; then
  python3 - "${before[@]}" "${after[@]}" <<'PY' || fail "spacing or rise not as set: ${before[*]} / ${after[*]}"
import sys
v = [tuple(map(float, a.split())) for a in sys.argv[1:]]
b, a = v[:4], v[4:]
ok = True
for i in range(3):
    grow = (a[i + 1][0] - a[i][0]) - (b[i + 1][0] - b[i][0])
    if abs(grow - 1.2) > 0.2:
        print("advance", i, "grew by", grow); ok = False
drop = a[0][1] - b[0][1]
if abs(drop - 3.96) > 0.3:
    print("baseline moved by", drop); ok = False
sys.exit(0 if ok else 1)
PY
else
  fail "mutool did not read beta: ${before[*]} / ${after[*]}"
fi
# The underline: a line 2 points thick, 3 points below the line's baseline, along "beta".
mutool draw -F trace -o - "$work/t.pdf" 1 2>/dev/null | python3 -c '
import re, sys
t = sys.stdin.read()
base = float(re.search(r"<g unicode=\"A\" glyph=\"A\" x=\"[-0-9.]+\" y=\"([-0-9.]+)\"", t).group(1))
for width, attrs, body in re.findall(r"<stroke_path linewidth=\"([-0-9.]+)\"([^>]*)>(.*?)</stroke_path>", t, re.S):
    pts = [(float(x), float(y)) for x, y in re.findall(r"x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"", body)]
    colour = re.search(r"color=\"([^\"]*)\"", attrs)
    red = colour and [round(float(v), 2) for v in colour.group(1).split()] == [1, 0, 0]
    if abs(float(width) - 2) < 0.01 and red and pts and all(abs(y - (base - 3)) < 0.3 for _, y in pts) and \
            max(x for x, _ in pts) - min(x for x, _ in pts) > 15:
        sys.exit(0)
sys.exit(1)' || fail "no red 2-point underline 3 points below the baseline of beta"
# Font substitutions (Translate > Local): a file with blanks around the arrows, a comment and
# a line without an arrow; the two arrow lines are the document's replacements once saved.
printf '%% substitutions\n  Times-Roman   ->   Helvetica\nCourier->Symbol\nno arrow here\n' > "$work/subs.txt"
focus 't.pdf - Tarvo'
xdotool key alt+r; sleep 0.4; xdotool key l; sleep 0.3; xdotool key f
if wait_for '^dialog-shown FontSubs ' && focus 'Font Substitutions'; then
  whole 'Font Substitutions' 1x
  xdotool key alt+l
  wait_for '^open-dialog ' || fail "Load... showed no chooser"
  choose_path "$work/subs.txt"
  wait_for '^font-subs loaded .*subs.txt rows=2$' || fail "the substitution file did not give two rows"
  focus 'Font Substitutions'
  xdotool key Escape
  sleep 0.3
  # Cancel after a load keeps what the load made; OK from a second opening writes the list.
  focus 't.pdf - Tarvo'
  xdotool key alt+r; sleep 0.4; xdotool key l; sleep 0.3; xdotool key f
  wait_for '^dialog-shown FontSubs ' 2 && focus 'Font Substitutions' && xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Tab
  sleep 0.3; xdotool key Return
  wait_for '^font-subs ok rows=2' || fail "OK did not keep the two rows"
else
  fail "Translate > Local > Font Substitutions... showed no dialog"
fi
focus 't.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/t.pdf" 2 || fail "save after the substitutions did not finish"
subs=$(qpdf --json "$work/t.pdf" | python3 -c '
import json, sys
objects = json.load(sys.stdin)["qpdf"][1]
def value(v):
    return objects.get("obj:" + v, {}).get("value") if isinstance(v, str) and v.endswith(" R") else v
def find(v):
    v = value(v)
    if isinstance(v, dict):
        if "/ReplaceFonts" in v:
            return value(v["/ReplaceFonts"])
        for w in v.values():
            if isinstance(w, dict) and (r := find(w)) is not None:
                return r
    return None
for entry in objects.values():
    r = find(entry.get("value"))
    if r is not None:
        print(" ".join(sorted(k for k in r if value(r[k]) and not isinstance(value(r[k]), bool))))
        break')
echo "replace-fonts: $subs"
[ "$subs" = "/Courier /Times-Roman" ] || fail "ReplaceFonts holds '$subs', not Courier and Times-Roman"
# The four changes (spacing, rise, underline on, its options) undone: the page draws as at
# the start.
for _ in 1 2 3 4; do xdotool key ctrl+z; sleep 0.5; done
xdotool key ctrl+s
wait_for "^saved $work/t.pdf" 3 || fail "the third save did not finish"
pdftoppm -r 72 -png -f 1 -l 1 "$work/src.pdf" "$work/a"
pdftoppm -r 72 -png -f 1 -l 1 "$work/t.pdf" "$work/b"
ae=$(compare -metric AE "$work"/a*.png "$work"/b*.png /dev/null 2>&1 | cut -d' ' -f1)
total=$((612 * 792))
[ "${ae%.*}" -le $((total / 1000)) ] 2>/dev/null || fail "after undo the page differs in $ae pixels"
quit_with_ctrl_q

fi
if in_part spell; then
# Spelling (Edit > Check Spelling..., F7) over a groff line: Teh changed to Aspell's first
# suggestion, recieve changed everywhere (the second one unasked), Tarvoish added to the
# personal list, the second Teh ignored, TEH passed over (Ignore Uppercase); pdftotext reads
# the saved text.
printf '.ps 12\n.ft CR\n.nf\nTeh cat will recieve a Tarvoish gift.\nTeh recieve. TEH\n' | groff -Tps -P-pletter | ps2pdf - "$work/spell.pdf" 2>/dev/null
mkdir -p "$work/data/tarvo"
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nLanguage =en_US;\nIgnore Uppercase =1;\n[-- END --]\n' > "$work/data/tarvo/Tarvo.cfg"
launch spell.pdf
xdotool key F7
if wait_for '^dialog-shown SpellCheckDialog ' && focus 'Spelling'; then
  # The first suggestion is Aspell's own first one for the word.
  want=$(printf '%s\n' Teh | aspell -a -d en_US 2>/dev/null | sed -n -E 's/^& Teh [0-9]+ [0-9]+: ([^,]*).*/\1/p')
  wait_for "^spell suspect=Teh first=${want:-The} " || fail "Teh was not the first suspect with Aspell's '$want' first"
  whole 'Spelling' 1x
  xdotool key alt+c
  wait_for '^spell change Teh->The rc=0' || fail "Change did not put The for Teh"
  wait_for '^spell suspect=recieve first=receive ' || fail "recieve was not the next suspect"
  # Alt+L is also the language link's: the second press reaches Change All.
  xdotool key --delay 150 alt+l alt+l space
  wait_for '^spell suspect=Tarvoish ' || fail "Tarvoish was not the next suspect"
  xdotool key alt+a
  wait_for '^spell add Tarvoish' || fail "Add did not take Tarvoish"
  wait_for '^spell suspect=Teh ' 2 || fail "the second Teh was not a suspect"
  xdotool key alt+i
  wait_for '^spell complete' || fail "the check did not complete"
  [ "$(grep -c '^spell change recieve->receive rc=0' "$TARVO_EVENT_LOG")" -eq 2 ] ||
    fail "Change All did not replace both recieve"
  sleep 0.5; xdotool key Return; sleep 0.3
else
  fail "Edit > Check Spelling... showed no dialog"
fi
focus 'spell.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/spell.pdf" || fail "save after the spelling check did not finish"
spelt=$(pdftotext "$work/spell.pdf" - | tr -s ' \n\f' '   ' | sed 's/ *$//')
[ "$spelt" = "The cat will receive a Tarvoish gift. Teh receive. TEH" ] || fail "the spelt text reads '$spelt'"
quit_with_ctrl_q
grep -rqsx 'Tarvoish' "$XDG_DATA_HOME/tarvo/aspell/personal" || fail "Tarvoish is not in the personal word list"

fi
if in_part large; then
# At 1.5 times the text size: the same dialogs whole.
cp "$work/src.pdf" "$work/t.pdf"
export GDK_DPI_SCALE=1.5
# The overset warning (command 40142, as posted once text became overset), here at 1.5 times:
# whole, Escape closes it through OK, and its checked "Don't tell me again" is stored (the
# answer the common profile gives is taken away first).
sed -i '/^DontAskAgain=1$/d' "$work/config/tarvo/profile.ini"
TARVO_TEST_COMMANDS=40142 launch
if wait_for '^dialog-shown OversetWarning ' && focus 'Just to let you know...'; then
  whole 'Just to let you know...' 1.5x
  xdotool key Escape
  wait_for '^overset-warning dont-ask=1' || fail "Escape did not close the overset warning through OK"
else
  fail "command 40142 showed no overset warning"
fi
focus 't.pdf - Tarvo'
select_beta
xdotool key alt+t; sleep 0.4; xdotool key Return
wait_for '^dialog-shown TextSpacing ' && focus 'Text Spacing' && { whole 'Text Spacing' 1.5x; xdotool key Escape; }
focus 't.pdf - Tarvo'
xdotool key alt+t; sleep 0.4; xdotool key s
wait_for '^dialog-shown TextRise ' && focus 'Text Rise' && { whole 'Text Rise' 1.5x; xdotool key Escape; }
focus 't.pdf - Tarvo'
xdotool key alt+t; sleep 0.4; xdotool key h
wait_for '^dialog-shown HorizScale ' && focus 'Text Scale' && { whole 'Text Scale' 1.5x; xdotool key Escape; }
focus 't.pdf - Tarvo'
xdotool key alt+t; sleep 0.4; xdotool key u
wait_for '^dialog-shown Decoration ' && focus 'Underline Options' && { whole 'Underline Options' 1.5x; xdotool key Escape; }
focus 't.pdf - Tarvo'
xdotool key alt+r; sleep 0.4; xdotool key l; sleep 0.3; xdotool key f
wait_for '^dialog-shown FontSubs ' && focus 'Font Substitutions' && { whole 'Font Substitutions' 1.5x; xdotool key Escape; }
focus 't.pdf - Tarvo'
# View > Customise... while "beta" is edited: the toolbar window whole, the normal keys in
# force while it is open; Space hides the first toolbar; Escape closes it and the text keys
# come back.
mark=$(wc -l < "$TARVO_EVENT_LOG")
xdotool key alt+v; sleep 0.4; xdotool key u
if wait_for '^dialog-shown KestuCustomise ' && focus '^Customise$'; then
  tail -n +$((mark + 1)) "$TARVO_EVENT_LOG" | grep -q '^accel 1001$' || fail "the normal keys were not in force in the customise window"
  whole 'Customise' 1.5x
  xdotool key space
  wait_for '^toolbar [A-Za-z]* hidden$' || fail "Space in the customise window hid no toolbar"
  xdotool key Escape
  wait_for '^customise closed accel=1002$' || fail "closing the customise window did not bring the text keys back"
else
  fail "View > Customise... showed no window"
fi
focus 't.pdf - Tarvo'
# "beta" still selected: Increase Font Size (Ctrl+Shift+>) twice steps it 12 -> 14 -> 16;
# mutool reads 16 for its letters and 12 for the others.
xdotool key ctrl+shift+period ctrl+shift+period
wait_for '^font-size-step up size=16$' || fail "two size steps did not make beta 16 points"
xdotool key ctrl+s
wait_for "^saved $work/t.pdf" || fail "save after the size steps did not finish"
sizes=$(mutool draw -F stext -o - "$work/t.pdf" 1 2>/dev/null | python3 -c '
import re, sys
size, out = None, []
for tag in re.finditer(r"<font [^>]*size=\"([0-9.]+)\"|<char [^>]*c=\"(.)\"", sys.stdin.read()):
    if tag.group(1): size = float(tag.group(1))
    else: out.append((tag.group(2), size))
text = "".join(c for c, _ in out)
at = text.find("beta")
print(" ".join("%g" % s for _, s in out[at:at + 4]), "/", "%g" % out[0][1] if at >= 0 else "none")')
[ "$sizes" = "16 16 16 16 / 12" ] || fail "beta's sizes after two steps read '$sizes'"
quit_with_ctrl_q
grep -q '^DontAskAgain=1' "$work/config/tarvo/profile.ini" || fail "the overset warning's DontAskAgain=1 was not stored"
fi
if in_part spell; then
# (The restart at 1.5 times the text size, as after the part above.)
export GDK_DPI_SCALE=1.5
# After the restart the added word passes (the personal list is read again): Teh is the one
# suspect, and ignoring it completes the check.
printf '.ps 12\n.ft CR\n.nf\nTeh Tarvoish cat.\n' | groff -Tps -P-pletter | ps2pdf - "$work/spell.pdf" 2>/dev/null
launch spell.pdf
xdotool key F7
if wait_for '^dialog-shown SpellCheckDialog ' && focus 'Spelling'; then
  wait_for '^spell suspect=Teh ' || fail "Teh was not a suspect after the restart"
  whole 'Spelling' 1.5x
  xdotool key alt+i
  wait_for '^spell complete' || fail "the check after the restart did not complete"
  grep -q '^spell suspect=Tarvoish' "$TARVO_EVENT_LOG" && fail "the added Tarvoish was a suspect after the restart"
  sleep 0.5; xdotool key Return; sleep 0.3
else
  fail "Edit > Check Spelling... showed no dialog after the restart"
fi
focus 'spell.pdf - Tarvo'
quit_with_ctrl_q
fi
[ "$failures" -eq 0 ] && echo "gui_textdialogs: ok"
exit "$failures"
