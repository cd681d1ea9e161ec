#!/usr/bin/env bash
# The resample dialog on screen, under a virtual X server (run by xvfb-run), on an img2pdf file
# of two 900 x 900 pixel pictures at 300 ppi (a colour JPEG, a grey PNG): a colour JPEG quality
# of 0 is refused with its message and nothing changes; Object > Image > Resample... with colour
# images limited to 72 DPI as JPEG at 75 and greyscale images off, saved: page 1's image is a
# 72 ppi (within 1) JPEG, page 2's is the same 300 ppi picture byte for byte. File > Save As
# Other > Reduced Size... makes a 72 ppi copy and leaves the open file as it was. Whole at
# 1.5x.
# Usage: gui_resample.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

command -v img2pdf >/dev/null && command -v convert >/dev/null && command -v pdfimages >/dev/null ||
  { echo "no img2pdf, ImageMagick or pdfimages"; exit 77; }
convert -size 900x900 gradient:red-blue -quality 92 "$work/colour.jpg"
convert -size 900x900 gradient: -colorspace Gray -depth 8 "$work/grey.png"
img2pdf --imgsize 300dpix300dpi "$work/colour.jpg" "$work/grey.png" -o "$work/res.pdf" || { echo "img2pdf failed"; exit 77; }
cp "$work/res.pdf" "$work/input.pdf"
printf '[Downsample dialog]\ninitDownsampleGrey=0\ninitColourComp=1\ninitColJpegQuality=75\ninitDPIFromCol=72\ninitPageRangeRadio=1\n' \
  >> "$work/config/tarvo/profile.ini"
# page N: "ppi enc" of the page's image.
image_of() { pdfimages -list "$1" | awk -v p="$2" 'NR > 2 && $1 == p { print $13, $9 }'; }
# The md5 of the page's image data as pdfimages writes it.
image_md5() { rm -rf "$work/x"; mkdir "$work/x"; pdfimages -f "$2" -l "$2" -all "$1" "$work/x/i"; md5sum "$work"/x/i-* | cut -d' ' -f1; }
# Object > Image > Resample... by keys (once more after closing the menus when the first
# try went astray).
open_dialog() {
  local before; before=$(grep -c '^dialog-shown DownsampleImgDlg ' "$TARVO_EVENT_LOG")
  for _ in 1 2; do
    focus "$1 - Tarvo" && xdotool key alt+o sleep 0.5 key m sleep 0.5 key Right sleep 0.5 key m
    wait_for '^dialog-shown DownsampleImgDlg ' $((before + 1)) 8 >/dev/null && return 0
    xdotool key Escape sleep 0.2 key Escape sleep 0.2 key Escape
  done
  return 1
}

"$tarvo" "$work/res.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
# Quality 0: refused, nothing resampled.
if open_dialog res.pdf; then
  shown=$(grep '^dialog-shown DownsampleImgDlg ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the resample dialog are cut: $shown"
  wait_for '^resample-dialog at=' || fail "no place of the quality box"
  p=$(grep '^resample-dialog at=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=//')
  xdotool mousemove "${p%,*}" "${p#*,}" click --repeat 3 1 sleep 0.2 key ctrl+a type 0
  sleep 0.3
  xdotool key Return
  wait_for '^alert The colour JPEG quality must contain a value between 1 and 100%' 1 10 ||
    fail "quality 0 was not refused"
  xdotool key Return; sleep 0.3
  xdotool key Escape; sleep 0.5
  grep -q '^resampled ' "$TARVO_EVENT_LOG" && fail "images were resampled with quality 0"
else
  fail "Object > Image > Resample... showed no dialog"
fi
# Colour to 72 DPI JPEG 75, greyscale off.
if open_dialog res.pdf; then
  xdotool key Return
  wait_for '^resampled images=1 ' 1 60 || fail "the colour image was not resampled"
  wait_for '^alert .*Resampled' 1 10 && xdotool key Return
else
  fail "the resample dialog did not open again"
fi
focus 'res.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/res.pdf" || fail "save did not finish"
read -r ppi enc <<< "$(image_of "$work/res.pdf" 1)"
[ "$enc" = "jpeg" ] && [ "${ppi:-0}" -ge 71 ] && [ "${ppi:-0}" -le 73 ] || fail "page 1's image: ${ppi:-?} ppi ${enc:-?}"
[ "$(image_of "$work/res.pdf" 2 | cut -d' ' -f1)" = "300" ] || fail "page 2's image: $(image_of "$work/res.pdf" 2)"
[ "$(image_md5 "$work/res.pdf" 2)" = "$(image_md5 "$work/input.pdf" 2)" ] || fail "page 2's image data changed"
quit_with_ctrl_q

# Reduced size: a 72 ppi copy, the open file kept.
cp "$work/input.pdf" "$work/big.pdf"
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/big.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "big.pdf not drawn"
sleep 0.2
focus 'big.pdf - Tarvo'
reduced_size_save "$work/reduced.pdf"
case $? in
  0)
    wait_for '^alert .*Resampled' 1 60 && xdotool key Return
    wait_for "^saved $work/reduced.pdf\$" || fail "the reduced copy was not saved"
    ppi=$(image_of "$work/reduced.pdf" 1 | cut -d' ' -f1)
    [ "${ppi:-0}" -ge 71 ] && [ "${ppi:-0}" -le 73 ] || fail "the reduced copy's page 1 image is at ${ppi:-?} ppi"
    cmp -s "$work/big.pdf" "$work/input.pdf" || fail "the open file changed"
    ;;
  2) fail "OK in the reduced-size dialog gave no save-as prompt" ;;
  *) fail "File > Save As Other > Reduced Size showed no resample dialog" ;;
esac
focus 'reduced.pdf - Tarvo'
quit_with_ctrl_q

# Whole at 1.5x text scale too.
: > "$TARVO_EVENT_LOG"
GDK_DPI_SCALE=1.5 "$tarvo" "$work/input.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn at 1.5x"
if open_dialog input.pdf; then
  shown=$(grep '^dialog-shown DownsampleImgDlg ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the resample dialog are cut at 1.5x: $shown"
  xdotool key Escape
else
  fail "no resample dialog at 1.5x"
fi
focus 'input.pdf - Tarvo'
quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "resample checks passed"
exit $((failures > 0))
