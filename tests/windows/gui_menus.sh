#!/usr/bin/env bash
# The menus as the accessibility tree shows them (dogtail over AT-SPI, atspi_menus.py), under a
# virtual X server and a private session bus; on demand, not a CTest entry (about 85 s under
# the sanitizers: every menu read starts the reader anew and waits for the menu to show):
#   TARVO_HOME=resources LSAN_OPTIONS=suppressions=tests/windows/gui_leaks.supp \
#   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash tests/windows/gui_menus.sh TARVO CORPUS
# With TARVO_SCREENSHOTS set, a page that differs after the undos leaves its images there.
# - the menu bar holds exactly the nine menus of the main menu;
# - undo across kinds on the 4-page sample: an object moved (V), a rectangle drawn, the
#   rectangle given a text's colour with the pipette, a typewriter text, a crop; before each
#   Ctrl+Z Edit > Undo reads "Undo" and the label of the step it takes back, and once all are
#   undone it is disabled; the document saved then shows as the input does;
# - work modes: a plain copy and copies encrypted with the user password "u" that forbid
#   changes or copying, each in viewing, commenting and editing, with a word selected in the
#   text tool where that tool is enabled: Undo, Cut, Copy, Paste, Select All, Select None, Bold
#   (the text popup menu), Template and Attach to Email are enabled as the table below says.
# Every wait polls the program's event log or the accessibility tree with a bound.
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# The toolkit talks to the accessibility bus of this session.
unset GTK_MODULES NO_AT_BRIDGE
menus() {
  timeout 60 /usr/bin/python3 "$here/atspi_menus.py" "$@" < /dev/null
  local rc=$?
  [ "$rc" = 124 ] && echo "atspi_menus $*: no answer within 60 s" >&2
  return "$rc"
}
# state TEXT PATH: 1 or 0 for the item PATH of TEXT (menus' output), "-" when it is missing.
state() { awk -F'\t' -v p="$2" '$1 == p { print $2; found = 1 } END { if (!found) print "-" }' <<< "$1"; }
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf

start() {
  "$tarvo" "$work/$1" /view=Width 2>> "$work/stderr.log" &
  pid=$!
  if [ -n "${2:-}" ]; then
    wait_for '^password-prompt ' || fail "$1: no password asked"
    sleep 0.3
    xdotool type --delay 20 "$2"
    xdotool key Return
  fi
  wait_for '^draw page=1 ' "$(($(grep -c '^draw page=1 ' "$TARVO_EVENT_LOG" 2>/dev/null) + 1))" || fail "$1: page 1 not drawn"
  # A document that forbids changes says so (before its first page is drawn): OK.
  if grep -q '^alert Protected Document' "$TARVO_EVENT_LOG"; then
    focus 'Protected Document'
    xdotool key Return
    wait_for '^alert-answer ' || fail "$1: the protection notice did not close"
  fi
  focus "$1 - Tarvo"
  settle_draw
}
# edit_menu: the Edit menu's items (opened, read, closed).
edit_menu() { local m; m=$(menus menu Edit); xdotool key Escape; sleep 0.2; echo "$m"; }

# The menu bar: exactly the nine menus (a first start, which also writes the toolbar layout
# that the drawing toolbar is then added to).
cp "$sample" "$work/undo.pdf"
start undo.pdf
bar=$(menus bar | paste -sd ' ')
[ "$bar" = "File Edit View Document Pages Text Object Translate Help" ] || fail "the menu bar holds: $bar"
quit_with_ctrl_q
show_draw_bar
: > "$TARVO_EVENT_LOG"
start undo.pdf

# Undo across kinds. Each step's label, as Edit > Undo must read it before its Ctrl+Z.
words=$(pdftotext -bbox -f 1 -l 1 "$sample" - |
  sed -n -E 's/.*xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]+)<.*/\1 \2 \3 \4/p')
read -r wx _ wy _ <<< "$(sed -n 40p <<< "$words")"
labels=()
undo_now() { state "$(edit_menu)" Undo; }
[ "$(edit_menu | awk -F'\t' '$1 ~ /^Undo/')" = "Undo	0" ] || fail "Undo is offered before any change"
# 1. The object tool: a word selected, then dragged 20 points down.
xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
mx=$(sx "$(awk -v x="$wx" 'BEGIN { print x + 1 }')") my=$(sy "$(awk -v y="$wy" 'BEGIN { print y - 3 }')")
xdotool mousemove "$mx" "$my" sleep 0.6 click 1
wait_for '^select count=[1-9]' || fail "the click on a word selected nothing"
xdotool mousemove "$mx" "$my" sleep 0.3 mousedown 1 sleep 0.2 mousemove "$mx" $((my + 10)) sleep 0.2 \
  mousemove "$mx" $((my + $(awk -v z="$z" 'BEGIN { printf "%d", 20 * z }'))) sleep 0.3 mouseup 1
wait_for '^moved page=1 ' || fail "the word was not moved"
# 2. A rectangle drawn in the left margin.
draw_tool rect; wait_for '^mode 17$' || fail "rectangle tool not selected"
xdotool mousemove "$(sx 20)" "$(sy 300)" sleep 0.6 mousedown 1 sleep 0.2 mousemove "$(sx 40)" "$(sy 340)" \
  sleep 0.2 mousemove "$(sx 60)" "$(sy 380)" sleep 0.3 mouseup 1
wait_for '^shape rectangle page=1 ' || fail "no rectangle drawn"
# 3. The pipette: the rectangle (selected) takes the colours of a word.
draw_tool pipette; wait_for '^mode 23$' || fail "pipette not selected"
read -r px1 pr1 py1 _ <<< "$(sed -n 10p <<< "$words")"
xdotool mousemove "$(sx "$(awk -v a="$px1" -v b="$pr1" 'BEGIN { print (a + b) / 2 }')")" "$(sy "$(awk -v y="$py1" 'BEGIN { print y - 3 }')")" \
  sleep 0.6 click 1
wait_for '^pipette ' || fail "the pipette picked nothing"
# 4. Typewriter text in the empty top margin.
xdotool key Escape shift+t; wait_for '^mode 11$' || fail "typewriter not selected"
xdotool mousemove "$(sx 300)" "$(sy 50)" sleep 0.6 click 1
wait_for '^text-open page=1 index=0 text=$' || fail "the typewriter started no text"
xdotool type --delay 50 "X"
wait_for '^text-caret page=1 index=1 text=X$' || fail "typewriter text not typed"
xdotool key Escape
# 5. A crop: a box dragged in the crop tool, then the margins dialog confirmed.
xdotool key c; wait_for '^mode 8$' || fail "crop tool not selected"
xdotool mousemove "$(sx 60)" "$(sy 60)" mousedown 1 sleep 0.3 mousemove "$(sx 200)" "$(sy 250)" sleep 0.3 \
  mousemove "$(sx 500)" "$(sy 700)" sleep 0.3 mouseup 1
wait_for '^crop-box page=1 ' || fail "no crop box dragged"
xdotool mousemove "$(sx 250)" "$(sy 300)" click --repeat 2 --delay 80 1
wait_for '^crop-dialog shown ' || fail "no crop dialog"
focus '^Crop Pages$'
xdotool key Return
wait_for '^cropped page' || fail "the crop was not made"
focus 'undo.pdf - Tarvo'
settle_draw
# Back through the steps, newest first, until Undo is disabled (typing takes a step a
# character). Before each Ctrl+Z the item reads "Undo" and the step's label; the labels come in
# the order of the kinds.
labels=
for _ in $(seq 1 12); do
  u=$(edit_menu | awk -F'\t' '$1 ~ /^Undo/')
  [ "${u#*	}" = 1 ] || break
  case "$u" in
    "Undo "?*) ;;
    *) fail "Edit > Undo reads '$u', without the step's label" ;;
  esac
  label=${u%	*}
  labels="$labels|${label#Undo }"
  n=$(grep -c '^undo page=' "$TARVO_EVENT_LOG")
  xdotool key ctrl+z
  wait_for '^undo page=' $((n + 1)) || { fail "Ctrl+Z after '$u' undid nothing"; break; }
done
echo "undo labels: $labels"
grep -q -E '^\|crop(\|edit)+\|New Text Box\|pipette\|add rectangle\|move$' <<< "$labels" ||
  fail "the undo steps' labels are not crop, typing, pipette, rectangle, move: $labels"
[ "$(undo_now)" = 0 ] || fail "Undo is still enabled with every step undone"
n=$(grep -c '^saved ' "$TARVO_EVENT_LOG")
xdotool key ctrl+s
wait_for '^saved ' $((n + 1)) || fail "the undone document was not saved"
"$(dirname "$tarvo")/ipdtool" rewrite --content "$sample" "$work/ref.pdf" >/dev/null 2>&1 || fail "ipdtool rewrite failed"
for p in 1 2 3 4; do
  pdftoppm -r 72 -f $p -l $p -png "$work/undo.pdf" "$work/got$p" && pdftoppm -r 72 -f $p -l $p -png "$work/ref.pdf" "$work/want$p"
  a=$(ls "$work"/got$p*.png) b=$(ls "$work"/want$p*.png)
  ae=$(compare -metric AE -fuzz 2% "$a" "$b" null: 2>&1)
  total=$(identify -format '%[fx:w*h]' "$b")
  # Page 1 was made editable text for the typewriter after the move: written again from its
  # text lines, with the moved word back in its place.
  bound=0.0001
  if ! awk -v e="${ae%% *}" -v t="$total" -v b="$bound" 'BEGIN { exit !(e + 0 <= t * b) }'; then
    fail "page $p differs after undoing all: $ae pixels"
    [ -n "${TARVO_SCREENSHOTS:-}" ] && compare -fuzz 2% "$a" "$b" "$TARVO_SCREENSHOTS/undo-page$p-diff.png" 2>/dev/null &&
      cp "$a" "$TARVO_SCREENSHOTS/undo-page$p-got.png" && cp "$b" "$TARVO_SCREENSHOTS/undo-page$p-want.png"
  fi
done
quit_with_ctrl_q

# Work modes. Expected states, from the view's command-state rules, the text style handlers
# and the file commands' handlers, for the text tool with a word selected (where that tool is
# enabled and page text can be opened: editing with changes allowed; in commenting the tool
# adds comments and opens no page text) or else the hand tool with nothing selected; the
# clipboard holds plain text.
#   Copy and Cut need editing, changes or form filling allowed and a selection; Paste the same
#   with an open text; Select All an open text; Select None a selection and copying or form
#   filling allowed; Bold an open text and changes allowed; Undo an undo step (none here);
#   Template and Attach to Email a document.
# Columns: file, mode (0 viewing, 1 commenting, 2 editing), word selected, then Undo, Cut, Copy,
# Paste, Select All, Select None, Bold ("-" not read: no text popup), Template, Attach to Email.
table='plain 0 0 0 0 0 0 0 0 - 1 1
plain 1 0 0 0 0 0 0 0 - 1 1
plain 2 1 0 1 1 1 1 1 1 1 1
nomod 0 0 0 0 0 0 0 0 - 1 1
nomod 1 0 0 0 0 0 0 0 - 1 1
nomod 2 0 0 0 0 0 0 0 - 1 1
noext 0 0 0 0 0 0 0 0 - 1 1
noext 1 0 0 0 0 0 0 0 - 1 1
noext 2 1 0 1 1 1 1 1 1 1 1'
cp "$sample" "$work/plain.pdf"
qpdf --encrypt u o 256 --modify=none -- "$sample" "$work/nomod.pdf"
qpdf --encrypt u o 256 --extract=n -- "$sample" "$work/noext.pdf"
modes=(Viewing Commenting Editing) keys=(v c e)
read -r tx tr ty word <<< "$(sed -n 10p <<< "$words")"
word_x() { sx "$(awk -v a="$tx" -v b="$tr" 'BEGIN { print (a + b) / 2 }')"; }
word_y() { sy "$(awk -v y="$ty" 'BEGIN { print y - 3 }')"; }
for file in plain nomod noext; do
  : > "$TARVO_EVENT_LOG"
  echo "clipboard text" | timeout 120 xclip -selection clipboard -loops 30 &
  if [ "$file" = plain ]; then start $file.pdf; else start $file.pdf u; fi
  while read -r -u 3 name mode sel undo cut copy paste all none bold template attach; do
    [ "$name" = "$file" ] || continue
    case=$file/${modes[$mode]}
    n=$(grep -c "^workmode $mode\$" "$TARVO_EVENT_LOG")
    xdotool key alt+e w "${keys[$mode]}"
    wait_for "^workmode $mode\$" $((n + 1)) || fail "$case: Edit > Work Mode did not set mode $mode"
    if [ "$sel" = 1 ]; then
      n=$(grep -c '^text-select page=1 ' "$TARVO_EVENT_LOG")
      xdotool key Escape t
      wait_for '^mode 10$' || fail "$case: text tool not selected"
      r=$(grep -c '^vruler pages=[1-9]' "$TARVO_EVENT_LOG")
      xdotool mousemove "$(word_x)" "$(word_y)" sleep 0.6 click 1
      wait_for '^text-open page=1 ' || fail "$case: the click did not open the text"
      # An open text brings the rulers, and the page is drawn again at another place and zoom:
      # the word is found anew there before the double click.
      wait_for '^vruler pages=[1-9]' $((r + 1)) || fail "$case: the rulers did not come with the text"
      settle_draw
      xdotool mousemove "$(word_x)" "$(word_y)" sleep 0.6 click --repeat 2 --delay 80 1
      wait_for '^text-select page=1 ' $((n + 1)) || fail "$case: the double click selected nothing"
    fi
    e=$(edit_menu)
    fm=$(menus menu File); xdotool key Escape; sleep 0.2
    got="$(state "$e" Undo) $(state "$e" Cut) $(state "$e" Copy) $(state "$e" Paste) $(state "$e" 'Select All') $(state "$e" 'Select None')"
    if [ "$bold" != - ]; then
      xdotool mousemove "$(word_x)" "$(word_y)" sleep 0.3 click 3
      p=$(menus popup); xdotool key Escape; sleep 0.2
      got="$got $(state "$p" Style/Bold)"
    else
      got="$got -"
    fi
    got="$got $(state "$fm" 'Save As Other.../Template...') $(state "$fm" 'Attach to Email...')"
    want="$undo $cut $copy $paste $all $none $bold $template $attach"
    echo "$case: $got"
    [ "$got" = "$want" ] || tail -4 "$TARVO_EVENT_LOG"
    [ "$got" = "$want" ] || fail "$case: Undo Cut Copy Paste SelectAll SelectNone Bold Template Attach read '$got', the table says '$want'"
    [ "$sel" = 1 ] && xdotool key Escape Escape && sleep 0.3
  done 3<<< "$table"
  quit_with_ctrl_q
done

# No update of an item went against the toolkit (a check mark on an item that takes none).
grep -E 'toolkit assertion' "$work/stderr.log" && fail "the toolkit reported failed assertions"
[ "$failures" -eq 0 ] && echo "gui menus: all checks passed"
exit "$failures"
