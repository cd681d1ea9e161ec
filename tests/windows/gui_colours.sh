#!/usr/bin/env bash
# The colour picker on screen, under a virtual X server (run by xvfb-run), on a page made with
# ghostscript: an RGB red square, CMYK yellow text and 50% grey text.
# - The red square selected with the object tool, Object > Colour... opens the picker on its
#   fill in RGB (255,0,0); 0,255,0 typed into the fields shows HSB 120,100,50 and CMYK
#   100,0,100,0 on those tabs; the Swatches tab lists the text colours and the built-in red; OK and Ctrl+S:
#   poppler draws the square green.
# - Opened again, a colour typed and Cancel: the saved square stays green.
# - The picker is whole at this text scale (no control cut: run it at GDK_DPI_SCALE=1.5 too).
# Usage: gui_colours.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

cat > "$work/page.ps" <<'PS'
%!PS
<< /PageSize [300 300] >> setpagedevice
1 0 0 setrgbcolor 50 50 80 80 rectfill
/Helvetica findfont 20 scalefont setfont
0 0 1 0 setcmykcolor 170 80 moveto (Yellow) show
0.5 setgray 50 200 moveto (Grey text) show
showpage
PS
ps2pdf -dColorConversionStrategy=/LeaveColorUnchanged "$work/page.ps" "$work/colours.pdf" || { echo "no ghostscript"; exit 77; }

# pixel R G B of the saved file's page at 72 dpi (x, y from the top left).
pixel() { pdftoppm -r 72 -f 1 -l 1 -x "$2" -y "$3" -W 1 -H 1 "$1" | tail -c 3 | od -An -tu1 | tr -s ' ' | sed 's/^ //'; }
# Types a value into the field at "X,Y".
type_into() { xdotool mousemove "${1%,*}" "${1#*,}" click --repeat 3 1 sleep 0.2 key ctrl+a type --delay 40 "$2"; sleep 0.3; }
values() { grep -E "^colour-picker values $1 " "$TARVO_EVENT_LOG" | tail -1; }
field_at() { values "$1" | sed -E 's/.* at=//' | tr ';' '\n' | sed -n "$2p"; }

"$tarvo" "$work/colours.pdf" /view=Fit &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
settle_draw
focus 'colours.pdf - Tarvo' || fail "no main window"
xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
xdotool mousemove "$(sx 90)" "$(sy 210)" sleep 0.6 click 1
wait_for '^select count=[1-9]' || fail "the click on the red square selected nothing"
xdotool key alt+o c
if wait_for '^colour-picker shown selection=1' && wait_for '^dialog-shown ColourPicker '; then
  shown=$(grep '^dialog-shown ColourPicker ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the colour picker are cut: $shown"
  [[ "$(values RGB)" == *" fill 255,0,0 "* ]] || fail "the picker did not open on the red fill: $(values RGB)"
  type_into "$(field_at RGB 1)" 0
  type_into "$(field_at RGB 2)" 255
  xdotool key ctrl+Prior
  wait_for '^colour-picker values HSB fill 120,100,50 ' || fail "HSB shows $(values HSB)"
  xdotool key ctrl+Next ctrl+Next
  # CMYK through the colour transform (without one, the fixed formula gives 100,0,100,0).
  wait_for '^colour-picker values CMYK fill [0-9.]+,0,100,0 ' || fail "CMYK shows $(values CMYK)"
  import -window root "$work/picker.png" 2>/dev/null
  [ -n "${TARVO_SCREENSHOTS:-}" ] && cp "$work/picker.png" "$TARVO_SCREENSHOTS/" 2>/dev/null
  xdotool key ctrl+Next
  if wait_for '^swatches rows='; then
    rows=$(grep '^swatches rows=' "$TARVO_EVENT_LOG" | tail -1)
    for want in "R=255 G=0 B=0" "C=0 M=0 Y=100 K=0" "Gray=50"; do
      [[ "$rows" == *"|$want"* ]] || fail "the swatches lack '$want': $rows"
    done
  else
    fail "the Swatches tab listed nothing"
  fi
  xdotool key Return
  wait_for '^colour-picker ok fill=-3:00ff00 ' || fail "OK did not give the green fill"
else
  fail "Object > Colour... showed no picker for the selection"
fi
focus 'colours.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/colours.pdf" || fail "save did not finish"
[ "$(pixel "$work/colours.pdf" 90 210)" = "0 255 0" ] || fail "the square is drawn $(pixel "$work/colours.pdf" 90 210)"

# Cancel after an edit changes nothing.
settle_draw
xdotool key v
xdotool mousemove "$(sx 90)" "$(sy 210)" sleep 0.6 click 1
wait_for '^select count=[1-9]' 2 || fail "the square was not selected again"
xdotool key alt+o c
if wait_for '^colour-picker shown ' 2 && wait_for '^dialog-shown ColourPicker ' 2; then
  sleep 0.5
  type_into "$(field_at RGB 1)" 200
  xdotool key Escape
  sleep 0.5
else
  fail "the picker did not open a second time"
fi
focus 'colours.pdf - Tarvo'
xdotool key ctrl+s
sleep 1
[ "$(pixel "$work/colours.pdf" 90 210)" = "0 255 0" ] || fail "Cancel changed the square: $(pixel "$work/colours.pdf" 90 210)"
focus 'colours.pdf - Tarvo'
quit_with_ctrl_q

# The swatches dialog and the simple colour dialog, opened by the test switch on the saved page:
# whole, the swatches listed, Escape answering Cancel.
for dialog in swatches simple-colour; do
  : > "$TARVO_EVENT_LOG"
  TARVO_TEST_DIALOG=$dialog "$tarvo" "$work/colours.pdf" &
  pid=$!
  name=$([ "$dialog" = swatches ] && echo Swatches || echo SimpleColour)
  if wait_for "^dialog-shown $name "; then
    shown=$(grep "^dialog-shown $name " "$TARVO_EVENT_LOG" | tail -1)
    [[ "$shown" == *" cut=0"* ]] || fail "controls of the $name dialog are cut: $shown"
    [ "$dialog" = swatches ] && { grep -q -E '^swatches-dialog rows=[3-9]' "$TARVO_EVENT_LOG" || fail "the swatches dialog lists $(grep '^swatches-dialog rows' "$TARVO_EVENT_LOG")"; }
    xdotool key Escape
    wait_for "^$dialog(-dialog)? answer=0" || fail "Escape did not cancel the $name dialog"
  else
    fail "the $name dialog was not shown"
  fi
  focus 'colours.pdf - Tarvo'
  quit_with_ctrl_q
done

[ "$failures" -eq 0 ] && echo "colour picker checks passed"
exit $((failures > 0))
