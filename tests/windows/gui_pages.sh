#!/usr/bin/env bash
# The Pages menu under a virtual X server (run by xvfb-run), on a 12-page ghostscript file whose
# page k shows "Pk" (US Letter) and a 3-page one showing "Q1".."Q3" (A5); 77 when a tool is
# missing. Through the menus and the keyboard: two A4 landscape blank pages first; Q pages 2-3
# after page 3; pages 4-5 turned 180; Crop > Exact with a top margin of 1 inch on the odd pages
# of 6-9; pages 10-11 resized to Legal; the even pages of 12-16 deleted; pages 1-2 moved after
# the last; page 1 replaced by Q1. Refusals keep their dialog open: a range 5 to 3, deleting
# every page. Saved: qpdf --check clean, and each page's marker (pdftotext), boxes and rotation
# (pdfinfo -box, 0.5 pt) as the table below says. Then Extract 2-4 a file a page gives three
# files and leaves the saved file as it was; Split by 0 is refused, by 4 gives four files whose
# text joined is the document's. Every dialog is whole when shown ("dialog-shown NAME ... cut=0"),
# Tab reaches each of its enabled controls, Enter is its default and Escape changes nothing.
# Usage: gui_pages.sh TARVO CORPUS
set -u
tarvo=$1
for tool in gs qpdf pdftotext pdfinfo python3 xdotool; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool missing"; exit 77; }
done
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

# The files: page k of p.pdf shows "Pk", page k of q.pdf "Qk".
printf '%%!PS\n/Helvetica findfont 60 scalefont setfont\n1 1 12 { /k exch def 100 600 moveto (P) show k 3 string cvs show showpage } for\n' > "$work/p.ps"
printf '%%!PS\n/Helvetica findfont 60 scalefont setfont\n1 1 3 { /k exch def 100 400 moveto (Q) show k 3 string cvs show showpage } for\n' > "$work/q.ps"
gs -q -sDEVICE=pdfwrite -sPAPERSIZE=letter -o "$work/pages.pdf" "$work/p.ps" || { echo "skipped: gs failed"; exit 77; }
gs -q -sDEVICE=pdfwrite -sPAPERSIZE=a5 -o "$work/q.pdf" "$work/q.ps" || { echo "skipped: gs failed"; exit 77; }
mkdir -p "$work/each" "$work/split"

"$tarvo" "$work/pages.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus 'pages.pdf - Tarvo'
settle_draw
xdotool key h
wait_for '^mode 0' || fail "no hand tool"

count() { grep -c -E "$1" "$TARVO_EVENT_LOG" 2>/dev/null; }
main() { focus 'pages.pdf - Tarvo'; sleep 0.2; }
# opened NAME TITLE BEFORE: the dialog NAME's next showing (after BEFORE of them) is whole and
# has the focus (its window found by TITLE).
opened() {
  wait_for "^dialog-shown $1 " $(($3 + 1)) || { fail "no $1 dialog"; return 1; }
  local line; line=$(grep -E "^dialog-shown $1 " "$TARVO_EVENT_LOG" | tail -1)
  [[ "$line" == *" cut=0"* ]] || fail "$1 is cut: $line"
  focus "^$2\$" || { fail "no window titled $2"; return 1; }
  sleep 0.3
}
# menu NAME TITLE KEYS...: the keys open the dialog from the main window.
menu() {
  local name=$1 title=$2 before; shift 2
  before=$(count "^dialog-shown $name ")
  main
  xdotool key "$@"
  opened "$name" "$title" "$before"
}
# walk NAME: Tab round the dialog reaches every control its tab-stop line names: each one
# takes the focus, and a whole round (from OK back to OK) takes one press a control (a drop-down
# list, whose focus the toolkit does not tell, is a press that moves the focus nowhere seen).
walk() {
  local ids n start problem
  ids=$(grep -E "^dialog-tabstops $1 " "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* ids=//')
  n=$(echo "$ids" | tr ',' '\n' | grep -c .)
  start=$(wc -l < "$TARVO_EVENT_LOG")
  for _ in $(seq 1 $((2 * n + 2))); do xdotool key Tab; sleep 0.15; done
  sleep 0.3
  problem=$(tail -n +$((start + 1)) "$TARVO_EVENT_LOG" | python3 -c '
import sys
name, ids = sys.argv[1], sys.argv[2].split(",")
stops = []  # the control each press reached, None when no focus line followed it
for line in sys.stdin:
    if line.startswith("dialog-tab " + name):
        stops.append(None)
    elif line.startswith("dialog-focus " + name + " ") and stops:
        stops[-1] = line.split("id=")[1].strip()
missing = [i for i in ids if i not in stops and i]
oks = [k for k, s in enumerate(stops) if s == "5100"]
round_ = oks[1] - oks[0] if len(oks) > 1 else -1
if missing and round_ != len(ids):
    print("Tab did not reach controls %s (of %s; a round took %d presses)" % (" ".join(missing), ",".join(ids), round_))
elif round_ != len(ids):
    print("a Tab round took %d presses for %d controls" % (round_, len(ids)))
' "$1" "$ids")
  [ -z "$problem" ] || fail "$1: $problem"
}
# escape NAME TITLE: Escape closes the dialog.
escape() {
  xdotool key Escape
  for _ in $(seq 1 50); do timeout 5 xdotool search --onlyvisible --name "^$2\$" > /dev/null || return 0; sleep 0.1; done
  fail "Escape did not close $1"
}
# tab_to ID: Tab until the control ID has the focus (30 presses at most).
tab_to() {
  for _ in $(seq 1 30); do
    [ "$(grep -E '^dialog-focus ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* id=//')" = "$1" ] && return 0
    xdotool key Tab; sleep 0.1
  done
  fail "Tab never reached control $1"
}
# choose TEXT N: the focused list's entry N (0-based) by Home and Down.
choose() { xdotool key Home; for _ in $(seq 1 "$1"); do xdotool key Down; done; sleep 0.2; }
ok=5100

# Every page dialog first opened, walked with Tab and left with Escape (nothing may change).
for spec in "InsertNewPage|Insert New Page|alt+p n" "RotatePages|Rotate Pages|alt+p r" \
            "ResizePages|Resize Pages|alt+p z" "ReorderPages|Re-order Pages|alt+p o" \
            "DeletePages|Delete Pages|alt+p d" "ExtractPages|Extract Pages|alt+p e" \
            "Margin|Page Margins|alt+p m" "Margin|Crop Pages|alt+p Up Right Return" \
            "AutoCrop|Auto Crop|alt+p Up Right Down Return" "RemoveCrop|Remove Crop|alt+p Up Right Down Down Return" \
            "SplitDocument|Split Document|alt+d p" "NewDocument|New Document|alt+f Return"; do
  IFS='|' read -r name title keys <<< "$spec"
  # shellcheck disable=SC2086
  menu "$name" "$title" $keys && { walk "$name"; escape "$name" "$title"; }
done
# The dialogs that follow a chosen file: insert, replace, place.
for spec in "InsertPages|Insert Document|alt+p f" "ReplacePage|Replace Page|alt+p p" \
            "PlacePage|Place PDF|alt+f d"; do
  IFS='|' read -r name title keys <<< "$spec"
  before=$(count "^dialog-shown $name ")
  dialogs=$(count '^open-dialog ')
  main
  # shellcheck disable=SC2086
  xdotool key $keys
  if wait_for '^open-dialog ' $((dialogs + 1)); then
    sleep 1
    xdotool type --delay 5 "$work/q.pdf"
    xdotool key Return
    opened "$name" "$title" "$before" && { walk "$name"; escape "$name" "$title"; }
  else
    fail "no file chooser before $name"
  fi
done
grep -q -E '^(pages-|page-new|page-placed|cropped|replace-page)' "$TARVO_EVENT_LOG" && fail "Escape changed pages: $(grep -E '^(pages-|page-new|page-placed|cropped)' "$TARVO_EVENT_LOG")"

# Insert New: 2 pages, A4 landscape, before the first page.
if menu InsertNewPage 'Insert New Page' alt+p n; then
  xdotool key alt+r ctrl+a type 2
  xdotool key alt+s Tab; choose 1
  xdotool key alt+n alt+f shift+Tab; choose 1
  xdotool key alt+r Return
  wait_for '^page-new at=1 size=842.0x595.0 pages=14' || fail "no two A4 landscape pages first"
fi
# Insert From Document: Q pages 2-3 after page 3.
before=$(count '^dialog-shown InsertPages ')
dialogs=$(count '^open-dialog ')
main
xdotool key alt+p f
if wait_for '^open-dialog ' $((dialogs + 1)); then
  sleep 1
  xdotool type --delay 5 "$work/q.pdf"
  xdotool key Return
  if opened InsertPages 'Insert Document' "$before"; then
    xdotool key ctrl+a type 3
    xdotool key alt+p ctrl+a type 2
    xdotool key Tab ctrl+a type 3
    xdotool key Return
    wait_for '^pages-inserted at=4 count=2 pages=16' || fail "Q 2-3 not inserted after page 3"
  fi
fi
# Rotate 180 on 4-5; first a range 5 to 3, which is refused with the dialog kept.
if menu RotatePages 'Rotate Pages' alt+p r; then
  xdotool key alt+8 alt+p ctrl+a type 5
  xdotool key Tab ctrl+a type 3
  alerts=$(count '^alert Please enter a valid page range')
  xdotool key Return
  wait_for '^alert Please enter a valid page range' $((alerts + 1)) || fail "5 to 3 not refused"
  xdotool key Return
  sleep 0.5
  focus '^Rotate Pages$' || fail "the rotate dialog went after the refusal"
  xdotool key alt+p ctrl+a type 4
  xdotool key Tab ctrl+a type 5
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
  xdotool key alt+p ctrl+a type 6
  xdotool key Tab ctrl+a type 9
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
  xdotool key alt+p ctrl+a type 1
  xdotool key Tab ctrl+a type 16
  alerts=$(count '^alert Please enter a valid page range')
  xdotool key Return
  wait_for '^alert Please enter a valid page range' $((alerts + 1)) || fail "deleting every page not refused"
  xdotool key Return
  sleep 0.5
  focus '^Delete Pages$' || fail "the delete dialog went after the refusal"
  xdotool key alt+p ctrl+a type 12
  xdotool key Tab ctrl+a type 16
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
# Replace page 1 by Q1.
before=$(count '^dialog-shown ReplacePage ')
dialogs=$(count '^open-dialog ')
main
xdotool key alt+p p
if wait_for '^open-dialog ' $((dialogs + 1)); then
  sleep 1
  xdotool type --delay 5 "$work/q.pdf"
  xdotool key Return
  if opened ReplacePage 'Replace Page' "$before"; then
    xdotool key ctrl+a type 1
    xdotool key Return
    wait_for '^replace-page page=1 source=1' || fail "page 1 not replaced by Q1"
  fi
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

# Extract 2-4, a file a page, into a folder.
if menu ExtractPages 'Extract Pages' alt+p e; then
  xdotool key ctrl+a type 2
  xdotool key Tab ctrl+a type 4
  xdotool key alt+s Return
  if wait_for '^folder-dialog '; then
    sleep 1
    xdotool key ctrl+l sleep 0.3 type --delay 5 "$work/each/"
    xdotool key Return
    wait_for '^pages-extracted files=3 ' || fail "pages 2-4 not extracted a file a page"
    sleep 0.5
    xdotool key Return
  else
    fail "no folder chooser for the extracted pages"
  fi
fi
n=$(ls "$work/each"/*.pdf 2>/dev/null | wc -l)
[ "$n" -eq 3 ] || fail "$n files extracted, expected 3: $(ls "$work/each")"
for k in 2 3 4; do
  f="$work/each/pages-00$k.pdf"
  [ -f "$f" ] && [ "$(pdfinfo "$f" | sed -n 's/^Pages: *//p')" = 1 ] || fail "no one-page $f"
done
# Split: 0 refused, then 4 pages a file.
if menu SplitDocument 'Split Document' alt+d p; then
  xdotool key ctrl+a type 0
  xdotool key Return
  wait_for '^alert Each new file must have at least 1 page' || fail "a split by 0 was not refused"
  xdotool key Return
  sleep 0.5
  focus '^Split Document$' || fail "the split dialog went after the refusal"
  xdotool key ctrl+a type 4
  xdotool key Return
  if wait_for '^folder-dialog ' 2; then
    sleep 1
    xdotool key ctrl+l sleep 0.3 type --delay 5 "$work/split/"
    xdotool key Return
    wait_for '^split files=4 of=4 stopped=0 rc=0' || fail "the split made no 4 files"
    sleep 0.5
    xdotool key Return
  else
    fail "no folder chooser for the split"
  fi
fi
joined=$(for f in "$work/split"/*.pdf; do pdftotext "$f" -; done | tr -s ' \n\f' ' ')
whole=$(pdftotext "$work/pages.pdf" - | tr -s ' \n\f' ' ')
[ "$(ls "$work/split"/*.pdf 2>/dev/null | wc -l)" -eq 4 ] || fail "split files: $(ls "$work/split") ($(grep "^split files" "$TARVO_EVENT_LOG"))"
[ "$joined" = "$whole" ] || fail "the split files' text '$joined' is not the document's '$whole'"
[ "$(md5sum < "$work/pages.pdf")" = "$saved" ] || fail "extracting or splitting changed the saved file"
main
quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "gui pages: all checks passed"
exit "$failures"
