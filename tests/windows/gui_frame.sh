#!/usr/bin/env bash
# The frame's and the application's commands under a virtual X server (run by xvfb-run), on
# sample 004:
# - File > Attach to Email saves a copy into a folder of the run and hands it to the desktop's
#   mail composer (a stand-in that records its arguments); the copy outlives the composer's
#   return and is gone once the program has ended;
# - Help > About shows the product's version;
# - File > Save As Other > Reduced Size with a colour limit of 36 DPI saves a copy of sample
#   003 whose 300 x 200 photograph (72 DPI) is now 150 x 100;
# - a branding library's ribbon: 250% typed into its zoom box puts the status bar's slider at 75,
#   and the slider put at 75 by the mouse draws the page at 2.5 times its size;
# - Edit > Work Mode > Viewing switches the text tool to the hand tool and stores 0 under
#   "TarvoPrefs"/"WorkMode"; Editing afterwards leaves the tool alone;
# - Pages > Crop > Automatic over all pages crops each page to what it paints, and
#   Remove on the current page gives it its media box back.
# Usage: gui_frame.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

# The mail composer's stand-in: records its arguments and returns at once.
mkdir -p "$work/bin"
cat > "$work/bin/xdg-email" <<STUB
#!/bin/sh
printf '%s\n' "\$@" > "$work/mail-args"
STUB
chmod +x "$work/bin/xdg-email"
export PATH="$work/bin:$PATH"

cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/frame.pdf"
"$tarvo" "$work/frame.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'frame.pdf - Tarvo'

xdotool key alt+f l
wait_for '^mail ' || fail "Attach to Email made no copy"
copy=$(grep -E '^mail ' "$TARVO_EVENT_LOG" | tail -1 | cut -d' ' -f2-)
for _ in $(seq 1 100); do [ -s "$work/mail-args" ] && break; sleep 0.1; done
[ "$(head -1 "$work/mail-args" 2>/dev/null)" = "--attach" ] || fail "the composer was not asked to attach"
[ "$(sed -n 2p "$work/mail-args" 2>/dev/null)" = "$copy" ] || fail "the composer got another file than the copy"
[ "$(basename "$copy")" = "frame.pdf" ] || fail "the copy is not named after the document: $copy"
sleep 0.5
[ -f "$copy" ] || fail "the copy was deleted when the composer returned"
pdfinfo "$copy" 2>/dev/null | grep -q '^Pages: *4$' || fail "the copy is not the document"

key_mode() {
  local before; before=$(grep -c -E "^mode $2\$" "$TARVO_EVENT_LOG")
  xdotool key $1
  wait_for "^mode $2\$" $((before + 1)) || fail "$1 did not give mode $2"
}
key_mode h 0
key_mode t 10
key_mode "alt+e w v" 0
wait_for '^workmode 0$' || fail "Viewing did not set work mode 0"
modes=$(grep -c -E '^mode ' "$TARVO_EVENT_LOG")
xdotool key alt+e w e
wait_for '^workmode 2$' || fail "Editing did not set work mode 2"
sleep 0.5
[ "$(grep -c -E '^mode ' "$TARVO_EVENT_LOG")" = "$modes" ] || fail "Editing changed the tool"

# Help > About names the product and its version.
xdotool key alt+h a
wait_for '^about [0-9]+\.[0-9]+\.[0-9]+$' || fail "Help > About showed nothing"
sleep 0.5
xdotool key Escape
focus 'frame.pdf - Tarvo'
quit_with_ctrl_q
grep -q '^WorkMode=2$' "$work/config/tarvo/profile.ini" || fail "the work mode was not stored"
[ -n "$copy" ] && [ -e "$copy" ] && fail "the e-mail copy is still there after the exit"
[ -n "$copy" ] && [ -e "$(dirname "$copy")" ] && fail "the e-mail folder is still there after the exit"

# Reduced size: the resample dialog (colour limit 36 DPI from the settings) is confirmed, the
# save-as prompt gets a new name, the save resamples first: the copy's image has half the
# samples each way, the document's own file is untouched.
printf '[Downsample dialog]\ninitDPIFromCol=36\n' >> "$work/config/tarvo/profile.ini"
cp "$corpus/samples/003-pdflatex-image_pdflatex-image.pdf" "$work/image.pdf"
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/image.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "sample 003 not drawn"
sleep 0.2
focus 'image.pdf - Tarvo'
reduced_size_save "$work/reduced.pdf"
case $? in
  0)
    grep -q '^resample-dialog pages=1 selected=0 apply=0$' "$TARVO_EVENT_LOG" || fail "the resample dialog was not the reduced-size one"
    wait_for '^resampled images=1 ignored=0$' || fail "the reduced-size save resampled nothing"
    wait_for '^alert Resampled 1 images$' && xdotool key Return
    wait_for "^saved $work/reduced.pdf\$" || fail "the reduced copy was not saved"
    size=$(pdfimages -list "$work/reduced.pdf" 2>/dev/null | awk 'NR == 3 { print $4 "x" $5 }')
    [ "$size" = "150x100" ] || fail "the reduced copy's image is $size, not 150x100"
    cmp -s "$work/image.pdf" "$corpus/samples/003-pdflatex-image_pdflatex-image.pdf" || fail "the document's file changed"
    ;;
  2) fail "OK in the resample dialog gave no save-as prompt" ;;
  *) fail "File > Save As Other > Reduced Size showed no resample dialog" ;;
esac
focus 'reduced.pdf - Tarvo'
quit_with_ctrl_q

# Page crops: Pages > Crop > Automatic... over all pages crops each page of sample
# 004 to what it paints (every word of the original inside, less than the media box); Remove...
# on the current page gives page 1 its media box back; the saved file says so and is sound.
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/crop.pdf"
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/crop.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "sample 004 not drawn for the crops"
sleep 0.2
focus 'crop.pdf - Tarvo'
# Pages, up to its last item "Crop", into it, to its last item "Remove...", and for
# "Automatic..." one up.
crop_menu() {
  xdotool key alt+p sleep 0.3 key Up sleep 0.2 key Right sleep 0.3 key End sleep 0.2 $1 key Return
}
crop_menu "key Up sleep 0.2"
if wait_for '^crop-pages-dialog kind=2$'; then
  sleep 0.3
  focus 'Auto Crop'
  xdotool key alt+a sleep 0.2 key Return
  wait_for '^cropped pages=1-4 count=4 kind=auto$' || fail "Auto Crop over all pages cropped other than pages 1-4"
else
  fail "Pages > Crop > Automatic showed no crop dialog"
fi
focus 'crop.pdf'
crop_menu ""
if wait_for '^crop-pages-dialog kind=1$'; then
  sleep 0.3
  focus 'Remove Crop'
  xdotool key Return
  wait_for '^cropped pages=1-1 count=1 kind=remove$' || fail "Remove Crop did not take page 1 alone"
else
  fail "Pages > Crop > Remove showed no crop dialog"
fi
focus 'crop.pdf'
xdotool key ctrl+s
wait_for "^saved $work/crop.pdf\$" || fail "the cropped document was not saved"
qpdf --check "$work/crop.pdf" >/dev/null 2>&1 || fail "qpdf --check finds faults in the cropped file"
boxes=$(pdfinfo -box -f 1 -l 4 "$work/crop.pdf" 2>/dev/null)
box() { echo "$boxes" | awk -v p="$1" -v k="$2" '$1 == "Page" && $2 == p && $3 == k":" { print $4, $5, $6, $7 }'; }
[ "$(box 1 CropBox)" = "$(box 1 MediaBox)" ] || fail "page 1's crop is not removed: $(box 1 CropBox)"
# The original's words (top-left origin, height 841.89) must lie in the new crop boxes.
pdftotext -bbox "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/words.html" 2>/dev/null
for p in 2 3 4; do
  set -- $(box "$p" CropBox)
  [ $# -eq 4 ] || { fail "page $p has no crop box"; continue; }
  awk -v l="$1" -v b="$2" -v r="$3" -v t="$4" 'BEGIN { if (!(r - l < 595 || t - b < 841)) exit 1 }' ||
    fail "page $p is not cropped: $*"
  outside=$(awk -v want="$p" -v l="$1" -v b="$2" -v r="$3" -v t="$4" '
    /<page / { page++ }
    page == want && /<word / {
      match($0, /xMin="[^"]*"/); x0 = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /yMin="[^"]*"/); y0 = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /xMax="[^"]*"/); x1 = substr($0, RSTART + 6, RLENGTH - 7) + 0
      match($0, /yMax="[^"]*"/); y1 = substr($0, RSTART + 6, RLENGTH - 7) + 0
      if (x0 < l - 1 || x1 > r + 1 || 841.89 - y1 < b - 1 || 841.89 - y0 > t + 1) n++
    }
    END { print n + 0 }' "$work/words.html")
  [ "$outside" = 0 ] || fail "$outside words of page $p lie outside its automatic crop"
done
quit_with_ctrl_q

# A branded edition whose library builds a ribbon: the ribbon is loaded (one permission
# button numbered); its zoom text and the status bar's slider follow the view, and 250% typed
# into the ribbon's zoom box puts the slider at 75.
# The edition's installation folder: the program's resources and the library.
if [ -e "$(dirname "$tarvo")/RibbonTestSup.so" ] && [ -d "${TARVO_HOME:-}" ]; then
  mkdir -p "$work/home"
  for f in "$TARVO_HOME"/*; do ln -s "$f" "$work/home/"; done
  ln -s "$(dirname "$tarvo")/RibbonTestSup.so" "$work/home/RibbonTestSup.so"
  : > "$TARVO_EVENT_LOG"
  TARVO_HOME=$work/home TARVO_TEST_PRODUCT=RibbonTest "$tarvo" "$work/frame.pdf" /view=Width &
  pid=$!
  if wait_for '^ribbon loaded categories=2 numbered=1$' && wait_for '^ribbon-controls '; then
    grep -q -E '^ribbon-zoom [0-9]+% [0-9]+$' "$TARVO_EVENT_LOG" || fail "the ribbon does not show the view's zoom"
    box=$(grep -E '^ribbon-controls ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*zoom-box=([-0-9]+),([-0-9]+).*/\1 \2/')
    set -- $box
    focus 'frame.pdf'
    xdotool mousemove "$1" "$2" sleep 0.3 click --repeat 3 1 sleep 0.3 type "250%"
    xdotool key Return
    wait_for '^zoom-list 2\.50$' || fail "250% in the ribbon's zoom box did not zoom"
    wait_for '^ribbon-zoom 250% 75$' || fail "the slider is not at 75 for 250%"
    # By the mouse: a click on the slider's trough puts the knob there; then the knob is
    # dragged until it stands at 75 (a pixel or so a step), which draws the page at 2.5 times
    # its size.
    rect=$(grep -E '^ribbon-controls ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*slider=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+).*/\1 \2 \3 \4/')
    set -- $rect
    sy=$(($2 + $4 / 2)) sx=$(($1 + $3 / 4))
    before=$(grep -c '^zoom-slider ' "$TARVO_EVENT_LOG")
    mark=$(wc -l < "$TARVO_EVENT_LOG")
    xdotool mousemove "$sx" "$sy" sleep 0.2 click 1
    wait_for '^zoom-slider ' $((before + 1)) >/dev/null
    at=$(grep '^zoom-slider ' "$TARVO_EVENT_LOG" | tail -1 | cut -d' ' -f2)
    for _ in $(seq 1 8); do
      [ "${at:-75}" = 75 ] && break
      to=$((sx + 75 - at))
      xdotool mousemove "$sx" "$sy" sleep 0.2 mousedown 1 sleep 0.2 mousemove "$to" "$sy" sleep 0.2 mouseup 1
      sleep 0.5
      sx=$to
      at=$(grep '^zoom-slider ' "$TARVO_EVENT_LOG" | tail -1 | cut -d' ' -f2)
    done
    [ "$at" = 75 ] || fail "the slider could not be put at 75 by the mouse (last ${at:-no value})"
    # 2.5 times the actual size: the zoom factor 2.50, drawn at 2.5 x 96/72 pixels a point
    # (after the mouse moved the slider: the zoom box put it there once already).
    [ "$(grep '^zoom-list ' "$TARVO_EVENT_LOG" | tail -1)" = "zoom-list 2.50" ] || fail "slider 75 is not zoom 2.50"
    drawn=
    for _ in $(seq 1 100); do
      tail -n +$((mark + 1)) "$TARVO_EVENT_LOG" | grep -q -E '^draw page=[0-9]+ .* zoom=3\.3333 ' && drawn=1 && break
      sleep 0.1
    done
    [ -n "$drawn" ] || fail "slider 75 did not draw at 2.5 times the size"
  else
    fail "the branding library's ribbon was not loaded"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null; pid=
fi

[ "$failures" -eq 0 ] && echo "gui frame: all checks passed"
