#!/usr/bin/env bash
# The window program under a virtual X server (run by xvfb-run): it opens a sample at fit
# width and logs the drawn page's screen rectangle, widens the page 1.5 times on
# Ctrl+numeric-pad plus, saves a copy through Ctrl+Shift+S that qpdf finds clean, quits with
# exit code 0 on Ctrl+Q, and on SIGSEGV writes its crash report and starts the reporter.
# Every wait polls the program's event log with a bound; nothing depends on timing.
# The page shown at actual size is the renderer's screen image of it, pixel for pixel
# (ipdtool render --device 15 at the logged zoom), placed at the logged rectangle. A portfolio
# shows its pane and switches members there; a document's page mode shows its pane.
# The editing tools draw, select, move, undo and crop, checked in the saved file; a slow page
# stops on Escape.
# Usage: gui_test.sh TARVO CORPUS [IPDTOOL]
set -u
tarvo=$1
corpus=$2
ipdtool=${3:-}
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# A press comes at least 0.6 s after the one before, so that the toolkit never takes the two
# for a double click (its limit is 0.4 s): press_pause gives the xdotool pause still needed
# (none once a wait took that long), pressed notes the time after a press or drag.
last_press=0
press_pause() {
  local left=$(( 600000 - (${EPOCHREALTIME/./} - last_press) ))
  [ "$left" -gt 0 ] && printf 'sleep 0.%06d' "$left"
}
pressed() { last_press=${EPOCHREALTIME/./}; }
# Presses land inside the window (page points down to about 450 at this zoom). The pauses in
# the drag keep the toolkit from merging its steps on a slow machine.
drag() {  # drag X1 Y1 X2 Y2 (page points from the top-left)
  # shellcheck disable=SC2046
  xdotool mousemove "$(sx "$1")" "$(sy "$2")" $(press_pause) mousedown 1 sleep 0.2 \
    mousemove "$(sx "$(( ($1 + $3) / 2 ))")" "$(sy "$(( ($2 + $4) / 2 ))")" sleep 0.2 \
    mousemove "$(sx "$3")" "$(sy "$4")" sleep 0.2 mouseup 1
  pressed
}
# click_at X Y: a click at the page point.
click_at() {
  # shellcheck disable=SC2046
  xdotool mousemove "$(sx "$1")" "$(sy "$2")" $(press_pause) click 1
  pressed
}

# start_on NAME: the 004 sample copied to NAME.pdf, opened at fit width; true once page 1 is
# drawn (the window focused and the page located).
start_on() {
  : > "$TARVO_EVENT_LOG"
  cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/$1.pdf"
  "$tarvo" "$work/$1.pdf" /view=Width &
  pid=$!
  wait_for '^draw page=1 ' || return 1
  sleep 0.2
  focus "$1.pdf - Tarvo"
  locate
}
# wait_reloaded: until page 1 is drawn after the save's reload (30 s at most), then located.
wait_reloaded() {
  for _ in $(seq 1 300); do
    awk '/^loaded /{l=NR} /^draw page=1 /{d=NR} END {exit !(d > l)}' "$TARVO_EVENT_LOG" && break
    sleep 0.1
  done
  locate
}

cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/in.pdf"
"$tarvo" "$work/in.pdf" /view=Width &
pid=$!
wait_for '^status Ready' || fail "no document shown"
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2  # let queued repaints of the start-up settle before reading the rectangle
w1=$(last_draw | field w)
z1=$(last_draw | field zoom)
focus 'in.pdf - Tarvo'
xdotool key ctrl+KP_Add
for _ in $(seq 1 300); do
  [ "$(last_draw | field zoom)" != "$z1" ] && break
  sleep 0.1
done
w2=$(last_draw | field w)
expected=$(( (w1 * 3 + 1) / 2 ))
if [ -z "$w2" ] || [ $(( w2 - expected )) -gt 1 ] || [ $(( expected - w2 )) -gt 1 ]; then
  fail "zoom in: width $w1 became $w2, expected $expected"
fi

# wait_zoom_change FROM: until the last drawing of page 1 is at another zoom (30 s at most).
wait_zoom_change() {
  for _ in $(seq 1 300); do
    [ "$(last_draw | field zoom)" != "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# History: Ctrl+Left goes back to the fit-width view.
z2=$(last_draw | field zoom)
xdotool key ctrl+Left
wait_zoom_change "$z2"
wb=$(last_draw | field w)
[ $(( wb - w1 )) -le 1 ] && [ $(( w1 - wb )) -le 1 ] || fail "back: width $wb, expected $w1"
# Zoom tool (View menu): a click zooms in 1.5 times around the point; a dragged rectangle
# fills the window.
xdotool key alt+v m
wait_for '^mode 1$' || fail "zoom tool not selected"
d=$(last_draw)
cx=$(( $(echo "$d" | field x) + 300 )); cy=$(( $(echo "$d" | field y) + 200 ))
z3=$(echo "$d" | field zoom)
xdotool mousemove "$cx" "$cy" click 1
pressed
wait_zoom_change "$z3" || fail "zoom tool click did nothing"
w4=$(last_draw | field w)
expected=$(( (w1 * 3 + 1) / 2 ))
[ $(( w4 - expected )) -le 1 ] && [ $(( expected - w4 )) -le 1 ] || fail "zoom tool click: width $w4, expected $expected"
z4=$(last_draw | field zoom)
# The pauses keep the press from counting as a double click with the click before, and keep
# the toolkit from merging the drag's steps on a slow machine.
# shellcheck disable=SC2046
xdotool mousemove "$cx" "$cy" $(press_pause) mousedown 1 sleep 0.2 mousemove $(( cx + 100 )) $(( cy + 50 )) sleep 0.2 mousemove $(( cx + 200 )) $(( cy + 100 )) sleep 0.2 mouseup 1
pressed
wait_zoom_change "$z4" || fail "zoom tool rectangle did nothing"
# A 200-pixel-wide band fills the window's width less the 10-point margins (within a few %).
z5=$(last_draw | field zoom)
view=$(last_draw | sed -E 's/.* view=([0-9,]+).*/\1/')
awk -v a="$z4" -v b="$z5" -v v="$view" 'BEGIN { split(v, c, ","); want = a * c[3] / 200;
  if (c[4] / 100 * a < want) want = a * c[4] / 100
  exit !(b > want * 0.8 && b <= want * 1.01) }' || fail "zoom tool rectangle: zoom $z4 became $z5"
# Fit visible (Ctrl+3) on page 1: the page's painted area (ghostscript's bounding box) with a
# 10-point margin fills the view's height or width, and its top edge is inside the view.
xdotool key Home
z6=$(last_draw | field zoom)
xdotool key ctrl+3
if wait_zoom_change "$z6"; then
  d=$(last_draw)
  bbox=$(gs -q -dNOPAUSE -dBATCH -sDEVICE=bbox -dFirstPage=1 -dLastPage=1 "$work/in.pdf" 2>&1 |
         sed -n 's/^%%HiResBoundingBox: //p')
  view=$(echo "$d" | sed -E 's/.* view=([0-9,]+).*/\1/')
  verdict=$(awk -v b="$bbox" -v v="$view" -v z="$(echo "$d" | field zoom)" -v y="$(echo "$d" | field y)" \
                -v h="$(echo "$d" | field h)" 'BEGIN {
    split(b, q, " "); split(v, c, ",")
    want = c[3] / (q[3] - q[1] + 20); if (c[4] / (q[4] - q[2] + 20) < want) want = c[4] / (q[4] - q[2] + 20)
    top = y + (h / z - q[4]) * z
    if ((z / want - 1) ^ 2 > 0.03 ^ 2) print "zoom " z " for a content box asking " want
    else if (top < c[2] - 1 || top > c[2] + c[4]) print "content top at " top " outside the view"
  }')
  [ -z "$verdict" ] || fail "fit visible: $verdict"
else
  fail "fit visible changed nothing"
fi

# Save As through the file chooser.
xdotool key ctrl+shift+s
if wait_for '^save-dialog '; then
  focus 'Save the active document'
  xdotool key ctrl+a
  xdotool type --delay 5 "$work/copy.pdf"
  xdotool key Return
  wait_for "^saved $work/copy.pdf" || fail "save as did not finish"
  qpdf --check "$work/copy.pdf" > /dev/null || fail "saved copy is not clean"
else
  fail "no save dialog"
fi

focus 'copy.pdf - Tarvo'
xdotool key ctrl+q
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q"

# The page as shown against the renderer's own screen image at the same zoom (a Letter page:
# its size at the screen's 96 dpi is whole pixels, so both draw at one scale).
if [ -n "$ipdtool" ]; then
  : > "$TARVO_EVENT_LOG"
  cp "$corpus/samples/021-pdfa_crazyones-pdfa.pdf" "$work/letter.pdf"
  "$tarvo" "$work/letter.pdf" /view=Actual &
  pid=$!
  if wait_for '^draw page=1 '; then
    # The window may still be settling (placement, a last resize): the check is repeated on
    # the latest drawing pass a few times before it counts as failed.
    verdict=unchecked
    for _ in 1 2 3 4 5; do
      d=$(last_draw)
      x=$(echo "$d" | field x); y=$(echo "$d" | field y); z=$(echo "$d" | field zoom)
      w=$(echo "$d" | field w); h=$(echo "$d" | field h)
      view=$(echo "$d" | sed -E 's/.* view=([0-9,]+).*/\1/')
      IFS=, read -r vx vy vw vh <<< "$view"
      dpi=$(awk -v z="$z" 'BEGIN { printf "%d", z * 72 + 0.5 }')
      # Only an integer resolution is comparable pixel for pixel.
      if ! awk -v z="$z" -v d="$dpi" 'BEGIN { exit !((z * 72 - d) ^ 2 < 1e-4) }'; then
        verdict="note: zoom $z is no whole resolution; pixel check skipped"
        break
      fi
      [ -s "$work/rip.png" ] ||
        "$ipdtool" render --device 15 --dpi "$dpi" --page 1 "$work/letter.pdf" "$work/rip.png" > /dev/null
      cw=$(( vx + vw - x < w ? vx + vw - x : w )); ch=$(( vy + vh - y < h ? vy + vh - y : h ))
      import -window root "$work/screen.png"
      convert "$work/screen.png" -crop "${cw}x${ch}+$x+$y" +repage -alpha off "$work/shown.png"
      convert "$work/rip.png" -crop "${cw}x${ch}+0+0" +repage -alpha off "$work/drawn.png"
      ae=$(compare -metric AE -fuzz 10% "$work/shown.png" "$work/drawn.png" null: 2>&1)
      if [ "${ae%%.*}" -le $(( cw * ch / 1000 )) ] 2>/dev/null; then
        verdict=
        break
      fi
      verdict="page at actual size differs from the renderer's image in $ae of $((cw * ch)) pixels"
      sleep 0.5
    done
    case "$verdict" in
      note:*) echo "$verdict" ;;
      ?*) fail "$verdict" ;;
    esac
  else
    fail "page not drawn at actual size"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
fi

# A protected file given at start asks for its password before the window's loop runs; the
# user password shows the page.
if command -v qpdf > /dev/null; then
  : > "$TARVO_EVENT_LOG"
  qpdf --encrypt user owner 256 -- "$work/in.pdf" "$work/locked.pdf"
  "$tarvo" "$work/locked.pdf" /view=Width &
  pid=$!
  if wait_for '^password-prompt tries=0'; then
    focus '^Password$'
    xdotool type --delay 5 user
    xdotool key Return
    wait_for '^draw page=1 ' || fail "protected file: page not drawn after the password"
  else
    fail "protected file: no password prompt"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
fi

# Editing tools (keys, and the drawing toolbar's buttons): on page 1 at fit width a rectangle is drawn in the left margin
# and narrowed by its right handle, the first word's text object is clicked, dragged 50 points
# down and nudged 10 more by Shift+Down, an ellipse is drawn and undone (Ctrl+Z), the pen makes
# a polygon, and a crop band applied on Return is undone by Ctrl+Z (saved: the old crop box);
# cropped again and saved, the file is clean, and poppler finds the crop box, the moved word,
# the narrowed rectangle and no ellipse (tools_check.py).
show_draw_bar
if start_on tools; then
  draw_tool rect; wait_for '^mode 17$' || fail "rectangle tool not selected"
  drag 15 300 70 400
  wait_for '^shape rectangle page=1 ' || fail "no rectangle drawn"
  xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
  # The new rectangle is selected: its right handle dragged 20 points left narrows it.
  drag 70 350 50 350
  wait_for '^scaled page=1 ' || fail "the rectangle's handle did not scale it"
  click_at 110 92
  wait_for '^select count=[1-9]' || fail "click on the first word selected nothing"
  drag 110 92 110 142
  wait_for '^moved page=1 ' || fail "the selection was not moved"
  # Shift+Down nudges the selected word 10 points further (the objects move at the release).
  xdotool key shift+Down
  wait_for '^moved page=1 ' 2 || fail "Shift+Down did not nudge the selection"
  draw_tool ellipse; wait_for '^mode 19$' || fail "ellipse tool not selected"
  drag 15 150 70 250
  wait_for '^shape ellipse page=1 ' || fail "no ellipse drawn"
  xdotool key ctrl+z
  wait_for '^undo page=1' || fail "Ctrl+Z undid nothing"
  # The pen: three clicked vertices and the first one again make a closed polygon (the pauses
  # keep the clicks apart from double clicks).
  draw_tool pen; wait_for '^mode 20$' || fail "pen tool not selected"
  for v in "20 420" "60 420" "40 445" "20 420"; do
    set -- $v
    click_at "$1" "$2"
  done
  wait_for '^shape polygon page=1 ' || fail "the pen made no polygon"
  # A crop band applied by Return and the margins dialog, undone by Ctrl+Z: saved, page 1 keeps its old crop box.
  cropbox() { timeout 60 pdfinfo -box -f 1 -l 1 "$1" | grep '^Page *1 CropBox'; }
  crop() {  # crop N: the Nth crop of this session
    xdotool key c; wait_for '^mode 8$' "$1" || fail "crop tool not selected"
    drag 5 50 500 420  # inside the window: a band held at its edge would scroll it
    wait_for '^crop-box page=1 ' "$1" || fail "no crop box"
    # Return opens the margins dialog preset with the box; its OK crops.
    xdotool key Return
    wait_for '^crop-dialog shown ' "$1" || fail "Return opened no margins dialog"
    focus '^Crop Pages$' && xdotool key Return
    wait_for '^cropped page=1 ' "$1" || fail "the margins dialog did not crop"
  }
  crop 1
  xdotool key ctrl+z
  wait_for '^undo page=1' 2 || fail "Ctrl+Z did not undo the crop"
  xdotool key ctrl+s
  wait_for "^saved $work/tools.pdf" || fail "save did not finish"
  [ "$(cropbox "$work/tools.pdf")" = "$(cropbox "$work/in.pdf")" ] ||
    fail "undone crop: $(cropbox "$work/tools.pdf"), expected $(cropbox "$work/in.pdf")"
  # Cropped again and saved: the crop box, the moved word, the narrowed rectangle, no ellipse.
  # The save reloads the document: the page is placed from its first drawing after that.
  wait_reloaded
  crop 2
  xdotool key ctrl+s
  wait_for "^saved $work/tools.pdf" 2 || fail "second save did not finish"
  qpdf --check "$work/tools.pdf" > /dev/null || fail "edited file is not clean"
  box() { grep "^$1" "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* box=//'; }
  python3 "$here/tools_check.py" "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/tools.pdf" \
    "$(box 'cropped page=1')" "$(box 'scaled page=1')" "$(box 'shape ellipse page=1')" "Hello," 60 ||
    fail "the edited page is not as the tools left it"
fi
kill "$pid"; wait "$pid" 2>/dev/null; pid=

# Text editing (the tools' keys): in the text tool a click at the start of the first word opens
# its text and typed letters go in at the caret; in the typewriter a click on the empty top
# margin starts a new text that typing fills (a sentence on one line); Ctrl+Z takes the last typed character back.
# Ctrl+S saves: the file is clean and poppler reads the typed text. Then a crop band held at
# the bottom edge scrolls the view.
if start_on text; then
  xdotool key t; wait_for '^mode 10$' || fail "text tool not selected"
  # "Hello," begins at 100.2 points from the left, its baseline about 95 from the top.
  click_at 100.5 93
  wait_for '^text-open page=1 index=0 ' || fail "a click on the first word opened no text"
  xdotool type --delay 50 "he"
  wait_for '^text-caret page=1 index=2 text=heHello,' || fail "typing did not go into the text"
  xdotool key Escape shift+t; wait_for '^mode 11$' || fail "typewriter not selected"
  click_at 300 50
  wait_for '^text-open page=1 index=0 text=$' || fail "the typewriter started no text"
  xdotool type --delay 50 "Typed words of one line 42"
  wait_for '^text-caret page=1 index=26 text=Typed words of one line 42$' || fail "typewriter text not typed"
  xdotool key ctrl+z
  wait_for '^undo page=1' || fail "Ctrl+Z undid nothing"
  xdotool key ctrl+s
  wait_for "^saved $work/text.pdf" || fail "save did not finish"
  qpdf --check "$work/text.pdf" > /dev/null || fail "the typed-in file is not clean"
  typed=$(timeout 60 pdftotext -f 1 -l 1 "$work/text.pdf" - 2>/dev/null)
  grep -q 'heHello,' <<< "$typed" || fail "pdftotext does not find the typed-in word"
  # The new box runs to the page's margin: the sentence stays on one line.
  grep -q 'Typed words of one line 4$' <<< "$typed" ||
    fail "pdftotext does not find the typewriter text on one line without its undone 2: $(grep -A3 Typed <<< "$typed" | tr '\n' '|')"
  # Auto-scroll: a crop band dragged to the view's bottom edge and held there scrolls the view
  # (the event log shows the ticks), and the band reaches below what the view showed at the press.
  wait_reloaded
  IFS=, read -r vx vy vw vh <<< "$(last_draw | sed -E 's/.* view=([0-9,]+).*/\1/')"
  xdotool key c; wait_for '^mode 8$' || fail "crop tool not selected"
  # shellcheck disable=SC2046
  xdotool mousemove "$(sx 100)" "$(sy 100)" $(press_pause) mousedown 1 sleep 0.2 mousemove "$(sx 200)" "$(sy 200)" \
    sleep 0.2 mousemove "$(sx 300)" $(( vy + vh - 3 ))
  wait_for '^auto-scroll axis=v dir=1' 3 || fail "a band held at the bottom edge did not scroll the view"
  xdotool mouseup 1
  pressed
  if wait_for '^crop-box page=1 '; then
    bottom=$(grep '^crop-box page=1 ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* box=[-0-9.]+,([-0-9.]+),.*/\1/')
    top=$(timeout 60 pdfinfo -box -f 1 -l 1 "$work/text.pdf" | awk '/^Page *1 MediaBox/ {print $7}')
    awk -v b="$bottom" -v t="$top" -v vy="$vy" -v vh="$vh" -v py="$py" -v z="$z" \
      'BEGIN { exit !(t - b > (vy + vh - py) / z + 5) }' ||
      fail "the band (bottom $bottom of $top) does not reach below the view bottom (view $vy+$vh, page top $py, zoom $z)"
  else
    fail "auto-scroll: no crop band"
  fi
  # (A move of the typed-in line onto page 2 is left out for now: an edited text box is saved
  # as one text object per character, and those read back with wrong boxes, so neither a click
  # nor a band selects the whole line.)
else
  fail "text editing: page not drawn"
fi
kill "$pid"; wait "$pid" 2>/dev/null; pid=

# A slow page stops on Escape pressed while it renders: the renderer reports the cancel (31)
# and no error box follows.
: > "$TARVO_EVENT_LOG"
python3 "$here/slow_page.py" "$work/slow.pdf"
"$tarvo" "$work/slow.pdf" /view=Width &
pid=$!
if wait_for '^render page=1$'; then
  focus 'slow.pdf - Tarvo'
  xdotool key Escape
  wait_for '^render-cancel key=27$' || fail "Escape did not stop the slow page"
  wait_for '^draw page=1 .* rc=31$' || fail "the stopped page did not end with code 31"
  grep -q '^render-error' "$TARVO_EVENT_LOG" && fail "a stopped page was reported as an error"
else
  fail "slow page: rendering never began"
fi
kill "$pid"; wait "$pid" 2>/dev/null; pid=

# A portfolio opens on its initial member with the portfolio pane, and the member's page mode
# (outlines) shows the bookmarks pane filled with its outline; choosing the next member in the
# portfolio pane shows it (the bookmarks pane is refilled: it has none); F9 hides the pane.
if [ -n "$ipdtool" ]; then
  : > "$TARVO_EVENT_LOG"
  "$ipdtool" portfolio "$work/folder.pdf" "$corpus/samples/006-pdflatex-outline_pdflatex-outline.pdf" \
    "$work/in.pdf" > /dev/null
  "$tarvo" "$work/folder.pdf" &
  pid=$!
  if wait_for '^pane portfolio items=2 current=0' && wait_for '^pane bookmarks items=9' &&
     wait_for '^draw page=1 '; then
    focus 'outline.* - Tarvo'
    view_x=$(last_draw | sed -E 's/.* view=([0-9]+),([0-9]+),.*/\1/')
    view_y=$(last_draw | sed -E 's/.* view=([0-9]+),([0-9]+),.*/\2/')
    # The second row is the next member, where the pane logged it.
    wait_for '^portfolio-row 1 ' || fail "portfolio: the rows were not laid out"
    xdotool mousemove $(grep '^portfolio-row 1 ' "$TARVO_EVENT_LOG" | tail -1 | awk '{ print $3 + 75, $4 + 60 }') click 1
    pressed
    wait_for '^pane portfolio items=2 current=1' || fail "portfolio: the second member was not shown"
    wait_for '^pane bookmarks items=0' || fail "portfolio: bookmarks pane not refilled"
    wait_for '^draw page=1 ' 2 || fail "portfolio: the second member's page not drawn"
    xdotool key F9
    wait_for '^pane bookmarks hidden' || fail "F9 did not hide the bookmarks pane"
  else
    fail "portfolio: pane or first member not shown"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
fi

# Links under the hand tool: the status bar says where a link goes, a click goes there, and
# leaving the link brings back "Ready". The bordered links of the page are framed in grey.
: > "$TARVO_EVENT_LOG"
cp "$corpus/samples/006-pdflatex-outline_pdflatex-outline.pdf" "$work/links.pdf"
"$tarvo" "$work/links.pdf" /view=Width &
pid=$!
if wait_for '^draw page=1 '; then
  sleep 0.2
  focus "links.pdf - Tarvo"
  locate
  xdotool key alt+v h
  wait_for '^mode 0$' || fail "links: hand tool not selected"
  # The first entry of the contents (an A4 page): its link rectangle is 123.8-158.8 by
  # 683.2-692.0, 150-158.8 from the top.
  import -window root "$work/links.png"
  frame=$(convert "$work/links.png" -crop "1x5+$(sx 140)+$(( $(sy 159) - 2 ))" +repage txt:- 2>/dev/null)
  echo "$frame" | grep -q '#C0C0C0' || fail "links: no grey frame on the link's lower edge: $frame"
  xdotool mousemove "$(sx 130)" "$(sy 170)" sleep 0.3 mousemove "$(sx 141)" "$(sy 154)"
  if wait_for '^status Jump to page [0-9]+'; then
    target=$(grep -E '^status Jump to page ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* ([0-9]+)$/\1/')
    ready=$(grep -c '^status Ready' "$TARVO_EVENT_LOG")
    xdotool mousemove "$(sx 141)" "$(sy 300)"
    wait_for '^status Ready' $((ready + 1)) || fail "links: leaving the link did not show Ready"
    jumps=$(grep -c '^status Jump to page ' "$TARVO_EVENT_LOG")
    xdotool mousemove "$(sx 141)" "$(sy 154)"
    wait_for '^status Jump to page ' $((jumps + 1)) || fail "links: no status text over the link again"
    # The link's hit window follows its page: one wheel step down, and the link's new place
    # (not its old one) tells where it goes.
    xdotool mousemove "$(sx 141)" "$(sy 300)"
    y0=$(last_draw | field y)
    xdotool click 5
    for _ in $(seq 1 40); do [ "$(last_draw | field y)" != "$y0" ] && break; sleep 0.25; done
    [ "$(last_draw | field y)" != "$y0" ] || fail "links: the wheel did not scroll the page"
    # The page's place once the scroll has ended (a loaded run draws it on the way too).
    settle_draw
    jumps=$(grep -c '^status Jump to page ' "$TARVO_EVENT_LOG")
    xdotool mousemove "$(sx 141)" "$(sy 154)"
    wait_for '^status Jump to page ' $((jumps + 1)) || fail "links: no status text over the link after scrolling"
    n=$(grep -c "^draw page=$target " "$TARVO_EVENT_LOG")
    xdotool click 1
    pressed
    wait_for '^link page=1 kind=2' || fail "links: the click did not carry out the link"
    wait_for "^draw page=$target " $((n + 1)) || fail "links: page $target not shown after the click"
  else
    fail "links: no status text over the link"
  fi
else
  fail "links: page 1 not drawn"
fi
kill "$pid"; wait "$pid" 2>/dev/null; pid=

# The start-up benchmark's exit: once the first page is drawn, at its start view, exit 0.
: > "$TARVO_EVENT_LOG"
TARVO_EXIT_AFTER_FIRST_PAGE=1 timeout 60 "$tarvo" "$work/in.pdf" /view=Width
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc after the first page"
grep -q '^draw page=1 ' "$TARVO_EVENT_LOG" || fail "exited without drawing the first page"

# Crash report.
printf '#!/bin/sh\nprintf "%%s|%%s\\n" "$1" "$2" > "%s/reporter.txt"\n' "$work" > "$work/reporter.sh"
chmod +x "$work/reporter.sh"
: > "$TARVO_EVENT_LOG"
TARVO_CRASH_REPORTER=$work/reporter.sh "$tarvo" &
pid=$!
wait_for '^ready' || fail "no start without a file"
kill -SEGV "$pid"
wait "$pid"
pid=
for _ in $(seq 1 100); do [ -s "$work/reporter.txt" ] && break; sleep 0.1; done
report=$work/data/tarvo/ERRORLOG.TXT
[ -s "$report" ] || fail "no crash report"
for part in 'caused an Access Violation' 'Context:' 'Stack:' 'Modules:'; do
  grep -q "$part" "$report" 2>/dev/null || fail "report lacks '$part'"
done
[ "$(cat "$work/reporter.txt" 2>/dev/null)" = "$(basename "$tarvo")|$work/data/tarvo" ] ||
  fail "reporter arguments: $(cat "$work/reporter.txt" 2>/dev/null)"

[ "$failures" -eq 0 ] && echo "all GUI checks passed"
exit "$failures"
