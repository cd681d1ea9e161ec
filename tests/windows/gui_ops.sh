#!/usr/bin/env bash
# Image and document commands in one program run, under a virtual X server (run by xvfb-run),
# on a hand-made page of one 160 x 120 picture (left half red, right half blue) with "Tx" in
# black on its blue half, with a recording editor first on PATH as the desktop's opener
# ("xdg-open"):
# - the object tool selects the picture; Object > Image > Extract To File... writes it as a PNG
#   that holds the same pixels as the picture pdfimages -all takes out of the file; Ctrl+Alt+A
#   opens the picture's replacement tag;
# - Object > Image > Edit... hands a PNG of the picture to the opener, which turns its colours
#   round; the program asks to reload it, Yes puts the new picture on the page (the screen shows
#   cyan where the red was) and Ctrl+S saves it (pdfimages finds the edited pixels); Edit With...
#   hands a file of the edited picture to the program chosen in its chooser;
# - the picture is deleted, then File > Revert to Saved... brings the saved page back: the
#   file on disk is unchanged and the screen shows the edited picture again;
# - Document > OCR Corrections > Start... (its prompt answered with the first choice) shows the
#   page for correcting: the text drawn, the picture faint; Finish shows the picture whole again;
#   the file is unchanged;
# - Object > Image > Insert... puts a chosen picture on the page, selected; File > New... from a
#   scanner then asks to save the edited document first; Cancel keeps it open, scans nothing;
# - File > Export > Pages As... of the 4-page sample 004 (opened in place of the edited page,
#   whose edit is given up): HTML 4 from the settings file, then EPUB chosen through the dialog's
#   Format...; each output holds what ipdtool export writes of the same pages with the same
#   settings. A run stopped at once (Escape held down) leaves no file behind.
# Usage: gui_ops.sh TARVO [IPDTOOL CORPUS]
set -u
tarvo=$1 ipdtool=${2:-} corpus=${3:-}
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for p in qpdf convert compare pdfimages import xdotool; do
  command -v "$p" > /dev/null || { echo "skipped: missing $p"; exit 77; }
done

# The page: the picture (deflated RGB samples) and "Tx" in black on its blue half.
python3 - "$work/raw.pdf" <<'PY'
import sys, zlib
w, h = 160, 120
samples = b"".join((b"\xff\x00\x00" * 80 + b"\x00\x00\xff" * 80) for _ in range(h))
image = zlib.compress(samples)
content = b"q 160 0 0 120 0 0 cm /Im1 Do Q BT /F1 28 Tf 0 g 96 16 Td (Tx) Tj ET"
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 120] /Contents 4 0 R"
        b" /Resources << /XObject << /Im1 5 0 R >> /Font << /F1 6 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /XObject /Subtype /Image /Width 160 /Height 120 /ColorSpace /DeviceRGB /BitsPerComponent 8"
        b" /Filter /FlateDecode /Length %d >>\nstream\n" % len(image) + image + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
out = b"%PDF-1.4\n"
for i, o in enumerate(objs):
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
out += b"trailer\n<< /Size 7 /Root 1 0 R >>\n%%EOF\n"
open(sys.argv[1], "wb").write(out)
PY
# qpdf writes the cross-reference table.
qpdf "$work/raw.pdf" "$work/ops.pdf" 2>/dev/null
[ -s "$work/ops.pdf" ] || { echo "qpdf did not write the page"; exit 77; }
mkdir -p "$work/bin" "$work/out"
# The editor: records the file and, a moment later (its modification time must move on),
# turns its colours round in place.
cat > "$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >> "$work/opened.log"
( sleep 1.2; convert "\$1" -negate "$work/edited.png" && cat "$work/edited.png" > "\$1" ) &
SCRIPT
chmod +x "$work/bin/xdg-open"
# The program chosen in Edit With...: records its file.
printf '#!/bin/sh\nprintf "%%s\\n" "$1" > "%s"\n' "$work/recorded.log" > "$work/bin/recorder"
chmod +x "$work/bin/recorder"
export PATH=$work/bin:$PATH

# Pixels differ in count between two pictures (0 when equal).
differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# The screen's colour at a page point (x, y in points from the top left) as "R,G,B".
screen_at() {
  import -window root -crop "1x1+$(sx "$1")+$(sy "$2")" -depth 8 txt:- 2>/dev/null |
    sed -n -E '2s/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/p'
}
# red, cyan, faint-cyan (a quarter of cyan over white), green, white or other for "R,G,B".
colour_name() {
  IFS=, read -r r g b <<< "$1"
  if [ "${r:-0}" -gt 200 ] && [ "${g:-255}" -lt 60 ] && [ "${b:-255}" -lt 60 ]; then echo red
  elif [ "${r:-255}" -lt 60 ] && [ "${g:-0}" -gt 200 ] && [ "${b:-0}" -gt 200 ]; then echo cyan
  elif [ "${r:-0}" -gt 150 ] && [ "${r:-255}" -lt 230 ] && [ "${g:-0}" -gt 240 ] && [ "${b:-0}" -gt 240 ]; then echo faint-cyan
  elif [ "${r:-255}" -lt 60 ] && [ "${g:-0}" -gt 200 ] && [ "${b:-255}" -lt 60 ]; then echo green
  elif [ "${r:-0}" -gt 240 ] && [ "${g:-0}" -gt 240 ] && [ "${b:-0}" -gt 240 ]; then echo white
  else echo "other($1)"; fi
}
# Dark pixels (the text's) on the screen in the page box x1,y1 to x2,y2 (points from the top left).
dark_pixels() {
  local x y w h
  x=$(sx "$1"); y=$(sy "$2"); w=$(( $(sx "$3") - x )); h=$(( $(sy "$4") - y ))
  import -window root -crop "${w}x${h}+${x}+${y}" -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 && $2 < 80 && $3 < 80 && $4 < 80 { n++ } END { print n + 0 }'
}
# Document > OCR Corrections > ITEM by its key.
ocr_menu() { focus 'ops.pdf - Tarvo' && xdotool key alt+d sleep 0.5 key e sleep 0.5 key "$1"; }
# Object > Image > ITEM by its key (the menu opens on its first item, Image).
image_menu() { focus 'ops.pdf - Tarvo' && xdotool key alt+o sleep 0.5 key Right sleep 0.5 key "$1"; }

# The export settings of the content export: HTML 4, one file, text only, bookmarks.
mkdir -p "$work/data/tarvo"
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nOutput Format =3;\nFile Per Page =0;\nOutput Images =0;\nOutput Text =1;\nBookmarks =1;\nRetain Layout =0;\n[-- END --]\n' \
  > "$work/data/tarvo/Tarvo.cfg"
cp "$work/data/tarvo/Tarvo.cfg" "$work/export.cfg"

"$tarvo" "$work/ops.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
settle_draw
[ "$(colour_name "$(screen_at 40 60)")" = red ] || fail "the page does not show the red half: $(screen_at 40 60)"
xdotool key v
wait_for '^mode 12$' || fail "object tool not selected"
xdotool mousemove "$(sx 40)" "$(sy 60)" sleep 0.4 click 1
wait_for '^select count=1' 1 10 || fail "the picture was not selected"

# Extract To File...: the picture's own pixels.
image_menu e
if wait_for '^save-dialog image from ops-' 1 15; then
  focus 'Enter filename for extracted image' && xdotool key ctrl+a sleep 0.2 type --delay 5 "$work/out/taken.png"
  xdotool key Return
  wait_for "^images-extracted count=1 of=1" 1 20 || fail "the picture was not extracted"
  pdfimages -all "$work/ops.pdf" "$work/out/pdfimages"
  [ -s "$work/out/taken.png" ] && [ "$(differ "$work/out/taken.png" "$work/out/pdfimages-000.png")" = 0 ] ||
    fail "the extracted picture differs from pdfimages': $(differ "$work/out/taken.png" "$work/out/pdfimages-000.png")"
else
  fail "Extract To File showed no save dialog"
fi

# Ctrl+Alt+A with the picture selected: its replacement tag, whole; Escape changes nothing.
n=$(grep -c '^dialog-shown ImageTag ' "$TARVO_EVENT_LOG")
focus 'ops.pdf - Tarvo' && xdotool key ctrl+alt+a
if wait_for '^dialog-shown ImageTag ' $((n + 1)) 10; then
  grep '^dialog-shown ImageTag ' "$TARVO_EVENT_LOG" | tail -1 | grep -q ' cut=0' ||
    fail "the picture's tag dialog is cut: $(grep '^dialog-shown ImageTag ' "$TARVO_EVENT_LOG" | tail -1)"
  xdotool key Escape
  focus 'ops.pdf - Tarvo' || fail "the picture's tag dialog did not close"
else
  fail "Ctrl+Alt+A did not open the selected picture's tag"
fi

# Edit...: the opener edits the file; the program takes it back when asked.
image_menu d
wait_for '^image-edit path=.* started=1' 1 15 || fail "the picture was not handed to the opener"
wait_for '^alert .*an image has been edited outside of the application' 1 30 || fail "no question after the edit"
n=$(grep -c '^draw page=1 ' "$TARVO_EVENT_LOG")
focus '^Tarvo$' && xdotool key Return
if wait_for '^image-reloaded path=.* same-size=1' 1 20; then
  wait_for '^draw page=1 ' $((n + 1)) 10 >/dev/null
  sleep 0.5; settle_draw
  [ "$(colour_name "$(screen_at 40 60)")" = cyan ] || fail "the page does not show the edited picture: $(screen_at 40 60)"
else
  fail "the edited picture was not reloaded"
fi
[ "$(wc -l < "$work/opened.log" 2>/dev/null)" = 1 ] || fail "the opener got: $(cat "$work/opened.log" 2>/dev/null)"
# Edit With...: the program chosen gets a file of the picture as it now is.
image_menu w
if wait_for '^open-with-dialog' 1 15; then
  focus 'Choose the program to edit the image with' && choose_path "$work/bin/recorder"
  if wait_for '^image-edit path=.* started=1' 2 15; then
    for _ in $(seq 1 50); do [ -s "$work/recorded.log" ] && break; sleep 0.1; done
    got=$(cat "$work/recorded.log" 2>/dev/null)
    [ -s "$got" ] && [ "$(differ "$got" "$work/edited.png")" = 0 ] ||
      fail "the chosen program got '$got', not the edited picture"
  else
    fail "Edit With did not start the chosen program"
  fi
else
  fail "Edit With showed no program chooser"
fi
focus 'ops.pdf - Tarvo' && xdotool key ctrl+s
wait_for "^saved $work/ops.pdf" || fail "Ctrl+S did not save"
rm -f "$work"/out/pdfimages-*
pdfimages -all "$work/ops.pdf" "$work/out/pdfimages"
[ "$(differ "$work/edited.png" "$work/out/pdfimages-000.png")" = 0 ] || fail "the saved file lacks the edited picture"
saved=$(sha256sum < "$work/ops.pdf")

# Revert to Saved...: the deleted picture comes back, the file stays as saved.
focus 'ops.pdf - Tarvo' && xdotool key v
xdotool mousemove "$(sx 40)" "$(sy 60)" sleep 0.4 click 1 sleep 0.4 key Delete
wait_for '^deleted page=1' 1 10 || fail "the picture was not deleted"
sleep 0.5; settle_draw
[ "$(colour_name "$(screen_at 40 60)")" = white ] || fail "the picture was not deleted: $(screen_at 40 60)"
n=$(grep -c '^draw page=1 ' "$TARVO_EVENT_LOG")
xdotool key alt+f sleep 0.5 key v
wait_for '^alert Revert to last saved version' 1 10 || fail "Revert to Saved asked nothing"
xdotool key Return
wait_for '^draw page=1 ' $((n + 1)) 20 || fail "the page was not drawn after the revert"
settle_draw
[ "$(colour_name "$(screen_at 40 60)")" = cyan ] || fail "the reverted page does not show the saved picture: $(screen_at 40 60)"
[ "$(sha256sum < "$work/ops.pdf")" = "$saved" ] || fail "the revert changed the file"

# OCR Corrections: Start... (the prompt's first choice) shows the page for correcting its text:
# the text drawn as it is, the picture faint under it; Finish shows the picture whole again.
[ "$(dark_pixels 96 84 130 104)" -gt 20 ] || fail "the page's text is not shown: $(dark_pixels 96 84 130 104) dark pixels"
ocr_menu s
wait_for '^prompt ' 1 10 && sleep 0.3 && xdotool key Return
if wait_for '^ocr-correction answer=1' 1 10; then
  sleep 0.5; settle_draw
  [ "$(dark_pixels 96 84 130 104)" -gt 20 ] || fail "Start hid the text: $(dark_pixels 96 84 130 104) dark pixels"
  [ "$(colour_name "$(screen_at 40 60)")" = faint-cyan ] || fail "Start left the picture as it was: $(screen_at 40 60)"
  ocr_menu f
  wait_for '^ocr-correction finished' 1 10 || fail "OCR Corrections > Finish did nothing"
  sleep 0.5; settle_draw
  [ "$(colour_name "$(screen_at 40 60)")" = cyan ] || fail "Finish did not show the picture whole: $(screen_at 40 60)"
else
  fail "OCR Corrections > Start did not start"
fi
cmp -s <(sha256sum < "$work/ops.pdf") <(echo "$saved") || fail "the corrections mode changed the file"

# File > New... from a scanner with an edited document: asked to save it first; Cancel keeps it
# open and scans nothing.
# Object > Image > Insert...: a green picture chosen in the open dialog covers the page, selected.
convert -size 40x30 xc:lime "$work/green.png"
image_menu i
if wait_for '^open-dialog ' 1 15; then
  focus 'Select file to insert into document' && choose_path "$work/green.png"
  if wait_for '^image-inserted page=1' 1 15; then
    sleep 0.5; settle_draw
    [ "$(grep -E '^mode [0-9]+$' "$TARVO_EVENT_LOG" | tail -1)" = "mode 12" ] || fail "the object tool is not on after Insert"
    [ "$(colour_name "$(screen_at 40 60)")" = green ] || fail "the inserted picture is not shown: $(screen_at 40 60)"
  else
    fail "Insert placed no picture"
  fi
else
  fail "Object > Image > Insert... showed no open dialog"
fi
n=$(grep -c '^prompt ' "$TARVO_EVENT_LOG")
xdotool key alt+f sleep 0.5 key Return
if wait_for '^prompt ' $((n + 1)) 10; then
  sleep 0.3
  focus '^Tarvo$' && xdotool key Tab sleep 0.2 key space
  if wait_for '^alert Do you want to save the changes to ops.pdf' 1 10; then
    a=$(grep -c '^alert-answer ' "$TARVO_EVENT_LOG")
    xdotool key Escape
    wait_for '^alert-answer ' $((a + 1)) 10 >/dev/null
    sleep 0.5
    grep -q -E '^(closed|scan)' "$TARVO_EVENT_LOG" && fail "the document was closed or a scan started after Cancel"
    focus 'ops.pdf - Tarvo' || fail "the document's window went after Cancel"
  else
    fail "New from scanner did not ask to save the edited document"
  fi
else
  fail "File > New... showed no choice"
fi
# File > Export > Pages As... of the 4-page sample; the edit of ops.pdf is given up (No).
sample=${corpus:+$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf}
# export_to PATH: the export dialog (Ctrl+E) whole, OK, then PATH in the save dialog.
export_to() {
  local n; n=$(grep -c '^dialog-shown Export Pages ' "$TARVO_EVENT_LOG")
  focus 's4.pdf - Tarvo' && xdotool key ctrl+e
  wait_for '^dialog-shown Export Pages ' $((n + 1)) 15 || return 1
  grep '^dialog-shown Export Pages ' "$TARVO_EVENT_LOG" | tail -1 | grep -q ' cut=0' ||
    fail "the export dialog is cut: $(grep '^dialog-shown Export Pages ' "$TARVO_EVENT_LOG" | tail -1)"
  [ -z "${2:-}" ] || "$2"
  n=$(grep -c '^save-dialog s4\.' "$TARVO_EVENT_LOG")
  focus '^Export Pages$' && xdotool key Return
  wait_for '^save-dialog s4\.' $((n + 1)) 15 || return 1
  focus 'Choose a filename for the output' && xdotool key ctrl+a sleep 0.2 type --delay 5 "$1"
}
# The EPUB format chosen in the export dialog's Format... (the export sheet's list, OK).
choose_epub() {
  xdotool key alt+f
  wait_for '^dialog Export Format cut=' 1 15 && focus 'Export Format' || { fail "Format... showed no sheet"; return; }
  tab_to 1003; xdotool key Tab; sleep 0.2
  xdotool key --delay 80 Home Down Down Down Down Down; sleep 0.2
  tab_to 5100; xdotool key Return
  wait_for '^export-summary Epub' 1 10 || fail "the summary does not name EPUB: $(grep '^export-summary' "$TARVO_EVENT_LOG" | tail -1)"
}
# same_zip A B: the two archives hold the same members with the same contents, but for the
# package's identifier (urn:uuid:, a new one at each export).
same_zip() {
  [ "$(unzip -Z1 "$1" | sort)" = "$(unzip -Z1 "$2" | sort)" ] || { echo "members: $(unzip -Z1 "$1" | tr '\n' ' ')"; return 1; }
  local m
  for m in $(unzip -Z1 "$1"); do
    diff <(unzip -p "$1" "$m" | grep -v 'urn:uuid:') \
      <(unzip -p "$2" "$m" | grep -v 'urn:uuid:') > "$work/zip.diff" ||
      { echo "member $m differs: $(head -4 "$work/zip.diff")"; return 1; }
  done
}
if [ -n "$ipdtool" ] && [ -f "$sample" ] && command -v unzip > /dev/null; then
  cp "$sample" "$work/s4.pdf"
  mkdir -p "$work/export" "$work/ref"
  n=$(grep -c '^open-dialog ' "$TARVO_EVENT_LOG")
  a=$(grep -c '^alert Do you want to save the changes to ops.pdf' "$TARVO_EVENT_LOG")
  focus 'ops.pdf - Tarvo' && xdotool key ctrl+o
  if wait_for '^alert Do you want to save the changes to ops.pdf' $((a + 1)) 10; then
    sleep 0.3; focus '^Tarvo$' && xdotool key Tab sleep 0.2 key space
  fi
  if wait_for '^open-dialog ' $((n + 1)) 10; then
    focus 'Select PDF file to edit' && choose_path "$work/s4.pdf"
    focus 's4.pdf - Tarvo' || fail "the sample did not open"
  else
    fail "Ctrl+O showed no open dialog"
  fi
  # HTML 4: the settings file's format.
  if export_to "$work/export/s4.html"; then
    grep -q '^export-summary HTML 4, hyperlinks, bookmarks\.$' "$TARVO_EVENT_LOG" ||
      fail "the dialog's summary: $(grep '^export-summary' "$TARVO_EVENT_LOG" | tail -1)"
    xdotool key Return
    if wait_for '^exported first=1 last=4 format=3 ' 1 30; then
      "$ipdtool" export --format html3 --settings "$work/export.cfg" "$work/s4.pdf" "$work/ref/s4.html" > /dev/null
      cmp -s "$work/export/s4.html" "$work/ref/s4.html" ||
        fail "the HTML export differs from ipdtool's: $(diff "$work/export/s4.html" "$work/ref/s4.html" | head -5)"
    else
      fail "the HTML export did not finish"
    fi
  else
    fail "Export > Pages As... showed no dialog or save dialog"
  fi
  # EPUB, chosen through Format...
  if export_to "$work/export/s4.epub" choose_epub; then
    xdotool key Return
    if wait_for '^exported first=1 last=4 format=5 ' 1 30; then
      "$ipdtool" export --format epub --settings "$work/export.cfg" "$work/s4.pdf" "$work/ref/s4.epub" > /dev/null
      grep -q 'urn:uuid:' <(unzip -p "$work/export/s4.epub" OPS/s4.opf) || fail "the EPUB package has no identifier"
      same_zip "$work/export/s4.epub" "$work/ref/s4.epub" || fail "the EPUB export differs from ipdtool's"
    else
      fail "the EPUB export did not finish"
    fi
  else
    fail "the EPUB export showed no dialog or save dialog"
  fi
  # Stopped at once: Escape held down from the moment the save dialog has gone (the run takes
  # a fraction of a second; its cancel queries see the key down).
  if export_to "$work/export/stopped.epub"; then
    xdotool key Return
    for _ in $(seq 1 100); do
      xdotool search --onlyvisible --name 'Choose a filename for the output' > /dev/null || break
      sleep 0.01
    done
    xdotool keydown Escape
    wait_for '^export-failed rc=31 ' 1 20 || fail "Escape did not stop the export"
    xdotool keyup Escape
    [ ! -e "$work/export/stopped.epub" ] || fail "a stopped export left $(ls -l "$work/export/stopped.epub")"
    [ "$(ls "$work/export" | sort | tr '\n' ' ')" = "s4.epub s4.html " ] || fail "the export folder holds: $(ls "$work/export")"
  else
    fail "the third export showed no dialog or save dialog"
  fi
  focus 's4.pdf - Tarvo' && xdotool key ctrl+q
else
  echo "note: the content export is not checked (no ipdtool, sample 004 or unzip)"
  # The edit is given up at the end: No in the save question.
  xdotool key ctrl+q
  if wait_for '^alert Do you want to save the changes to ops.pdf' 2 10; then
    sleep 0.3
    focus '^Tarvo$' && xdotool key Tab sleep 0.2 key space
  fi
fi
wait_exit 30
[ "${rc:-1}" -eq 0 ] || fail "exit code $rc at the end"
[ "$(sha256sum < "$work/ops.pdf")" = "$saved" ] || fail "the file changed at the end"

[ "$failures" -eq 0 ] && echo "ops checks passed"
exit $((failures > 0))
