#!/usr/bin/env bash
# Every page dialog at a text scale (GDK_DPI_SCALE, 1 unless SCALE says), under a virtual X
# server (run by xvfb-run), on the 12-page ghostscript file of gui_pages.sh: each opened from the
# menus (the file-based ones after choosing the 3-page file; the search range through
# TARVO_TEST_DIALOG) is whole ("dialog-shown NAME ... cut=0", with a screenshot kept when
# TARVO_SCREENSHOTS names a folder), at scale 1 Tab reaches each of its enabled controls, and
# Escape closes it without changing anything: no page operation is logged and Ctrl+Q ends the
# program without a save question. 77 when a tool is missing.
# Usage: gui_pagedialogs.sh TARVO CORPUS [SCALE]
set -u
tarvo=$1
scale=${3:-1}
for tool in gs python3 xdotool; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool missing"; exit 77; }
done
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# shellcheck source=page_dialogs_lib.sh
source "$here/page_dialogs_lib.sh"

# shot NAME SCALE: the screen with the dialog, when screenshots are wanted.
shot() { [ -n "${TARVO_SCREENSHOTS:-}" ] && import -window root "$TARVO_SCREENSHOTS/page-dialog-$1-$2.png" 2>/dev/null; }

# walked NAME: the Tab walk at the default scale (the larger one checks the layout only).
walked() { [ "$scale" = 1 ] && walk "$1"; return 0; }

{
  : > "$TARVO_EVENT_LOG"
  GDK_DPI_SCALE=$scale "$tarvo" "$work/pages.pdf" /view=Width &
  pid=$!
  wait_for '^draw page=1 ' || fail "page 1 not drawn at scale $scale"
  focus 'pages.pdf - Tarvo'
  settle_draw
  xdotool key h
  wait_for '^mode 0' || fail "no hand tool"
  for spec in "InsertNewPage|Insert New Page|alt+p n" "RotatePages|Rotate Pages|alt+p r" \
              "ResizePages|Resize Pages|alt+p z" "ReorderPages|Re-order Pages|alt+p o" \
              "DeletePages|Delete Pages|alt+p d" "ExtractPages|Extract Pages|alt+p e" \
              "Margin|Page Margins|alt+p m" "Margin|Crop Pages|alt+p Up Right Return" \
              "AutoCrop|Auto Crop|alt+p Up Right Down Return" "RemoveCrop|Remove Crop|alt+p Up Right Down Down Return" \
              "SplitDocument|Split Document|alt+d p" "NewDocument|New Document|--delay 1000 alt+f Return Return"; do
    IFS='|' read -r name title keys <<< "$spec"
    # shellcheck disable=SC2086
    menu "$name" "$title" $keys && { shot "$name" "$scale"; walked "$name"; escape "$name" "$title"; }
  done
  # The dialogs that follow a chosen file: insert, replace, place.
  for spec in "InsertPages|Insert Document|alt+p f" "ReplacePage|Replace Page|alt+p p" "PlacePage|Place PDF|alt+f d"; do
    IFS='|' read -r name title keys <<< "$spec"
    # shellcheck disable=SC2086
    from_file "$name" "$title" "$work/q.pdf" $keys && { shot "$name" "$scale"; walked "$name"; escape "$name" "$title"; }
  done
  changed=$(grep -E '^(pages-|page-new|page-placed|cropped|replace-page|margins-set|split files)' "$TARVO_EVENT_LOG")
  [ -z "$changed" ] || fail "Escape changed pages at scale $scale: $changed"
  main
  quit_with_ctrl_q
  # The find dialogs' search range.
  : > "$TARVO_EVENT_LOG"
  TARVO_TEST_DIALOG=search-range GDK_DPI_SCALE=$scale "$tarvo" "$work/pages.pdf" &
  pid=$!
  if opened SearchRange 'Search Range' 0; then
    shot SearchRange "$scale"
    walked SearchRange
    xdotool key Escape
    wait_for '^search-range-dialog answer=0' || fail "Escape did not cancel the search range"
  fi
  main
  quit_with_ctrl_q
}

[ "$failures" -eq 0 ] && echo "page dialog checks passed"
exit "$failures"
