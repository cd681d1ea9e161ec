#!/usr/bin/env bash
# Every page dialog and both colour pickers (with their Swatches tab) at a text scale
# (GDK_DPI_SCALE, 1 unless SCALE says), under a virtual X server and a private session bus (run
# by xvfb-run and dbus-run-session), on the 12-page ghostscript file of gui_pages.sh: each opened
# from the menus (the file-based ones after choosing the 3-page file; the search range and the
# picker without the line width through TARVO_TEST_DIALOG) is whole ("dialog-shown NAME ...
# cut=0", and through the accessibility tree each control inside the dialog, none overlapping,
# each text inside its control, one default button; a screenshot kept when TARVO_SCREENSHOTS
# names a folder), at scale 1 Tab reaches each of its enabled controls, and Escape closes it
# without changing anything: no page operation is logged and Ctrl+Q ends the program without a
# save question. 77 when a tool is missing.
# Two parts (TARVO_GUI_PART): pages, the Pages and Document menus' dialogs; others, New, the
# dialogs after a chosen file and the pickers.
# Usage: xvfb-run -a dbus-run-session -- bash gui_pagedialogs.sh TARVO CORPUS [SCALE]
set -u
tarvo=$1
scale=${3:-1}
for tool in gs python3 xdotool; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2> /dev/null || { echo "skipped: no pyatspi"; exit 77; }
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "skipped: no session bus"; exit 77; }
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# shellcheck source=page_dialogs_lib.sh
source "$here/page_dialogs_lib.sh"
unset GTK_MODULES NO_AT_BRIDGE

# shot NAME SCALE: the screen with the dialog, when screenshots are wanted.
shot() { [ -n "${TARVO_SCREENSHOTS:-}" ] && import -window root "$TARVO_SCREENSHOTS/page-dialog-$1-$2.png" 2>/dev/null; }

# walked NAME: the Tab walk at the default scale (the larger one checks the layout only).
walked() { [ "$scale" = 1 ] && walk "$1"; return 0; }

# swatches BEFORE: the picker's tabs take the focus and End shows the last one, Swatches (its
# rows listed once more than BEFORE times). A loaded machine may note the tabs' focus before the
# toolkit gives it them, so that End moves nothing: the focus is taken anew and End pressed
# again (on the Swatches tab itself End changes nothing).
swatches() {
  local try
  for try in 1 2 3; do
    # The picker holds the keyboard first (a loaded machine may still give it to the window below).
    focus 'Colour Picker'
    # Once more: the focus leaves the tabs and comes round to them again.
    [ "$try" = 1 ] || { xdotool key Tab; sleep 0.3; }
    tab_to 4685
    sleep 0.3
    xdotool key End
    wait_for '^swatches rows=' $(($1 + 1)) 8 > /dev/null && return 0
  done
  return 1
}
# checked NAME TITLE: the shown dialog judged, walked, left with Escape.
checked() { shot "$1" "$scale"; whole "$2"; walked "$1"; escape "$1" "$2"; }

{
  : > "$TARVO_EVENT_LOG"
  GDK_DPI_SCALE=$scale "$tarvo" "$work/pages.pdf" /view=Width &
  pid=$!
  wait_for '^draw page=1 ' || fail "page 1 not drawn at scale $scale"
  focus 'pages.pdf - Tarvo'
  settle_draw
  xdotool key h
  wait_for '^mode 0' || fail "no hand tool"
if in_part pages; then
  for spec in "InsertNewPage|Insert New Page|alt+p n" "RotatePages|Rotate Pages|alt+p r" \
              "ResizePages|Resize Pages|alt+p z" "ReorderPages|Re-order Pages|alt+p o" \
              "DeletePages|Delete Pages|alt+p d" "ExtractPages|Extract Pages|alt+p e" \
              "Margin|Page Margins|alt+p m" "Margin|Crop Pages|alt+p Up Right Return" \
              "AutoCrop|Auto Crop|alt+p Up Right Down Return" "RemoveCrop|Remove Crop|alt+p Up Right Down Down Return" \
              "SplitDocument|Split Document|alt+d p"; do
    IFS='|' read -r name title keys <<< "$spec"
    # shellcheck disable=SC2086
    menu "$name" "$title" $keys && checked "$name" "$title"
  done
fi
if in_part others; then
  # File > New...: Alt held a moment before F, as a hand does (the test keyboard's instant
  # Alt+F reaches the opened menu too, whose own "f" item, Preferences, then runs).
  before=$(count "^dialog-shown NewDocument ")
  main
  xdotool keydown alt sleep 0.3 key f sleep 0.5 keyup alt sleep 0.5 key --delay 1000 Return Return
  opened NewDocument "New Document" "$before" && checked NewDocument "New Document"
  # The dialogs that follow a chosen file: insert, replace, place.
  for spec in "InsertPages|Insert Document|alt+p f" "ReplacePage|Replace Page|alt+p p" "PlacePage|Place PDF|alt+f d"; do
    IFS='|' read -r name title keys <<< "$spec"
    # shellcheck disable=SC2086
    from_file "$name" "$title" "$work/q.pdf" $keys && checked "$name" "$title"
  done
  # The colour picker with the line width (Object > Colour...), then its Swatches tab.
  if menu ColourPicker 'Colour Picker' alt+o c; then
    shot ColourPicker "$scale"
    whole 'Colour Picker'
    walked ColourPicker
    swatches 0 || fail "the picker's Swatches tab was not reached"
    shot ColourPickerSwatches "$scale"
    whole 'Colour Picker'
    escape ColourPicker 'Colour Picker'
  fi
fi
  changed=$(grep -E '^(pages-|page-new|page-placed|cropped|replace-page|margins-set|split files|drawing-state)' "$TARVO_EVENT_LOG")
  [ -z "$changed" ] || fail "Escape changed pages at scale $scale: $changed"
  main
  quit_with_ctrl_q
  # The find dialogs' search range; the picker without the line width and its Swatches tab.
if in_part others; then
  : > "$TARVO_EVENT_LOG"
  TARVO_TEST_DIALOG=search-range,colour-picker GDK_DPI_SCALE=$scale "$tarvo" "$work/pages.pdf" &
  pid=$!
  if opened SearchRange 'Search Range' 0; then
    shot SearchRange "$scale"
    whole 'Search Range'
    walked SearchRange
    xdotool key Escape
    wait_for '^search-range-dialog answer=0' || fail "Escape did not cancel the search range"
  fi
  if opened ColourPicker 'Colour Picker' 0; then
    whole 'Colour Picker'
    walked ColourPicker
    swatches "$(count '^swatches rows=')" || fail "the plain picker's Swatches tab was not reached"
    shot ColourPickerPlain "$scale"
    whole 'Colour Picker'
    xdotool key Escape
    wait_for '^colour-picker-dialog answer=0' || fail "Escape did not cancel the plain picker"
  fi
  main
  quit_with_ctrl_q
fi
}

[ "$failures" -eq 0 ] && echo "page dialog checks passed"
exit "$failures"
