#!/usr/bin/env bash
# The Pages menu under a virtual X server (run by xvfb-run), on a 12-page ghostscript file whose
# page k shows "Pk" (US Letter) and a 3-page one showing "Q1".."Q3" (A5); 77 when a tool is
# missing. Through the menus and the keyboard: two A4 landscape blank pages first; Q pages 2-3
# after page 3; pages 4-5 turned 180; Crop > Exact with a top margin of 1 inch on the odd pages
# of 6-9; pages 10-11 resized to Legal; the even pages of 12-16 deleted; pages 1-2 moved after
# the last; page 1 replaced by Q1. Refusals keep their dialog open: a page width of 300 inches,
# a range 5 to 3, deleting every page; a replacement whose file is gone by OK keeps the page.
# Saved: qpdf --check clean, and each page's marker (pdftotext), boxes and rotation (pdfinfo
# -box, 0.5 pt) as the table below says. Then Extract 2-4 a file a page gives three files beside
# the document and leaves the saved file as it was (extracting there again asks before writing
# over them, and No keeps them); Split by 0 is refused, by 4 gives four files whose text joined
# is the document's. Each dialog is whole when shown ("dialog-shown NAME ... cut=0") and Enter
# is its default (gui_pagedialogs.sh walks them all with Tab, at two text scales).
# Usage: gui_pages.sh TARVO CORPUS
set -u
tarvo=$1
for tool in gs qpdf pdftotext pdfinfo python3 xdotool; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool missing"; exit 77; }
done
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
# shellcheck source=page_dialogs_lib.sh
source "$here/page_dialogs_lib.sh"


"$tarvo" "$work/pages.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus 'pages.pdf - Tarvo'
settle_draw
xdotool key h
wait_for '^mode 0' || fail "no hand tool"

# Insert New: a custom width of 300 inches (21,600 points) is refused, the dialog kept; then
# 2 pages, A4 landscape, before the first page.
if menu InsertNewPage 'Insert New Page' alt+p n; then
  xdotool key alt+t Tab ctrl+a type 300
  refused 'The page width must lie between 3 and 14,400 points' 'Insert New Page' "a width of 300 in"
  xdotool key alt+r ctrl+a type 2
  xdotool key alt+s Tab; choose 1
  xdotool key alt+n alt+f shift+Tab; choose 1
  xdotool key alt+r Return
  wait_for '^page-new at=1 size=842.0x595.0 pages=14' || fail "no two A4 landscape pages first"
fi
# Insert From Document: Q pages 2-3 after page 3.
if from_file InsertPages 'Insert Document' "$work/q.pdf" alt+p f; then
  xdotool key ctrl+a type 3
  pages 2 3
  xdotool key Return
  wait_for '^pages-inserted at=4 count=2 pages=16' || fail "Q 2-3 not inserted after page 3"
fi
# Rotate 180 on 4-5; first a range 5 to 3, which is refused with the dialog kept.
if menu RotatePages 'Rotate Pages' alt+p r; then
  xdotool key alt+8
  pages 5 3
  refused 'Please enter a valid page range' 'Rotate Pages' "5 to 3"
  pages 4 5
  xdotool key Return
  wait_for '^pages-rotated first=4 count=2 direction=2' || fail "pages 4-5 not turned 180"
fi
# Crop > Exact: top 1 in (2.54 cm, the ruler unit), the odd pages of 6-9.
if menu Margin 'Crop Pages' alt+p Up Right Return; then
  # The four margins start tied (all 0): the top goes to all four, then the tie is undone and
  # the other three are set back to 0.
  xdotool key ctrl+a type 2.54
  xdotool key alt+v
  for _ in 1 2 3; do xdotool key shift+Tab ctrl+a type 0; done
  pages 6 9
  xdotool key Tab; choose 2
  tab_to $ok
  xdotool key Return
  wait_for '^cropped pages=7-9 count=2 kind=margins' || fail "pages 7 and 9 not cropped"
fi
# Resize 10-11 to Legal.
if menu ResizePages 'Resize Pages' alt+p z; then
  xdotool key ctrl+a type 10
  xdotool key Tab ctrl+a type 11
  xdotool key alt+s Tab; choose 5
  xdotool key alt+p
  xdotool key Return
  wait_for '^pages-resized first=10 count=2 size=612.00x1008.00 unit=4' || fail "pages 10-11 not resized to Legal"
fi
# Delete: every page refused, then the even pages of 12-16.
if menu DeletePages 'Delete Pages' alt+p d; then
  pages 1 16
  refused 'Please enter a valid page range' 'Delete Pages' "deleting every page"
  pages 12 16
  xdotool key Tab; choose 1
  tab_to $ok
  xdotool key Return
  wait_for '^pages-deleted count=3 pages=13 rc=0' || fail "the even pages of 12-16 not deleted"
fi
# Re-order: 1-2 after the last page.
if menu ReorderPages 'Re-order Pages' alt+p o; then
  xdotool key ctrl+a type 1
  xdotool key Tab ctrl+a type 2
  xdotool key alt+l Return
  wait_for '^pages-moved first=1 count=2 to=13 after rc=0' || fail "pages 1-2 not moved after the last"
fi
# Replace with a file that is gone by OK: the insertion fails and the target page stays.
cp "$work/q.pdf" "$work/gone.pdf"
if from_file ReplacePage 'Replace Page' "$work/gone.pdf" alt+p p; then
  rm "$work/gone.pdf"
  xdotool key ctrl+a type 1
  xdotool key Return
  wait_for '^alert Unable To Insert Page/s into Document' || fail "a failed replacement was not told"
  sleep 0.3
  xdotool key Return
  wait_for '^replace-page kept page=1' || fail "a failed replacement did not keep page 1"
  [ "$(count '^pages-deleted')" -eq 1 ] || fail "a failed replacement deleted a page"
fi
# Replace page 1 by Q1.
if from_file ReplacePage 'Replace Page' "$work/q.pdf" alt+p p; then
  xdotool key ctrl+a type 1
  xdotool key Return
  wait_for '^replace-page page=1 source=1' || fail "page 1 not replaced by Q1"
fi
main
xdotool key ctrl+s
wait_for "^saved $work/pages.pdf" || fail "not saved"
sleep 0.5

# The saved pages: marker, media box, crop box and rotation.
table=$(python3 - "$work/pages.pdf" <<'EOF'
import re, subprocess, sys
path = sys.argv[1]
letter, a5, legal, a4l = (0, 0, 612, 792), (0, 0, 420, 595), (0, 0, 612, 1008), (0, 0, 842, 595)
# marker, media box, crop box (None: the media box), rotation
want = [("Q1", a5, None, 0), ("Q2", a5, None, 180), ("Q3", a5, None, 180), ("P2", letter, None, 0),
        ("P3", letter, (0, 0, 612, 720), 0), ("P4", letter, None, 0), ("P5", letter, (0, 0, 612, 720), 0),
        ("P6", legal, None, 0), ("P7", legal, None, 0), ("P9", letter, None, 0), ("P11", letter, None, 0),
        ("", a4l, None, 0), ("", a4l, None, 0)]
info = subprocess.run(["pdfinfo", "-box", "-f", "1", "-l", "99", path], capture_output=True, text=True).stdout
pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
problems = [] if pages == len(want) else [f"{pages} pages, expected {len(want)}"]
for n, (marker, media, crop, rot) in enumerate(want, 1):
    if n > pages:
        break
    text = " ".join(subprocess.run(["pdftotext", "-f", str(n), "-l", str(n), path, "-"], capture_output=True,
                                   text=True).stdout.split())
    if text != marker:
        problems.append(f"page {n} reads '{text}', expected '{marker}'")
    def box(name):
        m = re.search(rf"^Page\s+{n} {name}:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", info, re.M)
        return tuple(float(v) for v in m.groups()) if m else None
    got_rot = re.search(rf"^Page\s+{n} rot:\s+(\d+)", info, re.M)
    got_rot = int(got_rot.group(1)) if got_rot else None
    for name, expected in (("MediaBox", media), ("CropBox", crop or media)):
        got = box(name)
        if not got or any(abs(a - b) > 0.5 for a, b in zip(got, expected)):
            problems.append(f"page {n} {name} {got}, expected {expected}")
    if got_rot != rot:
        problems.append(f"page {n} rot {got_rot}, expected {rot}")
print("\n".join(problems))
EOF
)
qpdf --check "$work/pages.pdf" > /dev/null 2>&1 || fail "qpdf --check found problems in the saved file"
[ -z "$table" ] || fail "$table"
saved=$(md5sum < "$work/pages.pdf")

# folder N: the N-th folder chooser takes the folder it starts in, the document's (a typed path
# meets the chooser's completion, which under load can change it).
folder() {
  wait_for '^folder-dialog ' "$1" || { fail "no folder chooser"; return 1; }
  sleep 1
  xdotool key Return
}
# extract N: Extract 2-4 a file a page beside the document, through the N-th folder chooser.
extract() {
  menu ExtractPages 'Extract Pages' alt+p e || return 1
  xdotool key ctrl+a type 2
  xdotool key Tab ctrl+a type 4
  xdotool key alt+s Return
  folder "$1"
}
each() { find "$work" -maxdepth 1 -name 'pages-[0-9][0-9][0-9].pdf' | sort; }
parts() { find "$work" -maxdepth 1 -name 'pages-[0-9][0-9][0-9]-[0-9][0-9][0-9].pdf' | sort; }
if extract 1; then
  wait_for "^pages-extracted files=3 folder=$work\$" || fail "pages 2-4 not extracted a file a page beside the document"
  sleep 0.5
  xdotool key Return
fi
# Again into the same folder: the files there are named and kept when the user says no.
each | xargs -r touch -d '2000-01-01'
if extract 2; then
  wait_for '^extract-existing count=3' || fail "extracting over existing files asked nothing"
  sleep 0.5
  xdotool key Escape
  sleep 0.5
  [ "$(each | xargs -r find -newermt '2001-01-01' | wc -l)" -eq 0 ] || fail "existing extracted files were written over"
fi
n=$(each | wc -l)
[ "$n" -eq 3 ] || fail "$n files extracted, expected 3: $(each)"
for k in 2 3 4; do
  f="$work/pages-00$k.pdf"
  [ -f "$f" ] && [ "$(pdfinfo "$f" | sed -n 's/^Pages: *//p')" = 1 ] || fail "no one-page $f"
done
# Split: 0 refused, then 4 pages a file.
if menu SplitDocument 'Split Document' alt+d p; then
  xdotool key ctrl+a type 0
  refused 'Each new file must have at least 1 page' 'Split Document' "a split by 0"
  xdotool key ctrl+a type 4
  xdotool key Return
  if folder 3; then
    wait_for "^split files=4 of=4 stopped=0 rc=0 folder=$work\$" || fail "the split made no 4 files beside the document"
    sleep 0.5
    xdotool key Return
  fi
fi
joined=$(for f in $(parts); do pdftotext "$f" -; done | tr -s ' \n\f' ' ')
whole=$(pdftotext "$work/pages.pdf" - | tr -s ' \n\f' ' ')
[ "$(parts | wc -l)" -eq 4 ] || fail "split files: $(parts) ($(grep "^split files" "$TARVO_EVENT_LOG"))"
[ "$joined" = "$whole" ] || fail "the split files' text '$joined' is not the document's '$whole'"
[ "$(md5sum < "$work/pages.pdf")" = "$saved" ] || fail "extracting or splitting changed the saved file"
main
quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "gui pages: all checks passed"
exit "$failures"
