#!/usr/bin/env bash
# The Pages menu under a virtual X server (run by xvfb-run), on a 10-page manual of the TeX
# distribution (77 when it or a checking tool is missing): pages 2-3 deleted, page 1 turned
# clockwise, page 4 cropped to margins, sample 004 inserted after page 5, page 8 moved first
# and a blank Letter page added after it; each page dialog shows with nothing cut off. Then two
# Ctrl+Z take the crop and the turn back on the pages where those pages now lie (6 and 3). The
# saved file is clean (qpdf --check) and has 13 pages in the expected order (each page's text
# matched to its source page by pdftotext), with no page turned and page 6 uncropped.
# Usage: gui_pages.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
manual=/usr/share/doc/texlive-doc/fonts/amsfonts/amsfonts.pdf
for tool in qpdf pdftotext python3 xdotool; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -r "$manual" ] || { echo "skipped: $manual missing"; exit 77; }
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

cp "$manual" "$work/pages.pdf"
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
cp "$sample" "$work/004.pdf"
"$tarvo" "$work/pages.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus 'pages.pdf - Tarvo'
settle_draw
# The hand tool: the text tool would offer to recognise the text of the blank page.
xdotool key h
wait_for '^mode 0' || fail "no hand tool"

# dialog TITLE: waits for the dialog's fit line and fails when a control is cut off.
dialog() {
  wait_for "^dialog $1 cut=" || { fail "no $1 dialog"; return 1; }
  grep -qE "^dialog $1 cut=0" "$TARVO_EVENT_LOG" || fail "$1: $(grep -E "^dialog $1 cut=" "$TARVO_EVENT_LOG" | tail -1)"
  focus "$1"
  sleep 0.3
}
# go N: page N shown through the navigation toolbar's page box.
wait_for '^bar-controls ' || fail "the navigation toolbar's boxes are not on the screen"
page_box=$(grep -E '^bar-controls ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*page-box=([0-9]+,[0-9]+).*/\1/')
go() {
  focus 'pages.pdf - Tarvo'
  local before
  before=$(grep -c -E "^page-box $1\$" "$TARVO_EVENT_LOG")
  xdotool mousemove "${page_box%,*}" "${page_box#*,}" click 1
  sleep 0.3
  xdotool key ctrl+a type --delay 5 "$1"
  xdotool key Return
  wait_for "^page-box $1\$" $((before + 1)) || fail "the page box did not go to page $1"
  sleep 0.3
  to_view
}
# to_view: the keyboard back to the page view (a click on the workspace beside the page).
to_view() {
  local d
  d=$(last_draw)
  local vx vy vh
  vx=$(echo "$d" | sed -E 's/.* view=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+).*/\1/')
  vy=$(echo "$d" | sed -E 's/.* view=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+).*/\2/')
  vh=$(echo "$d" | sed -E 's/.* view=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+).*/\4/')
  xdotool mousemove $((vx + 3)) $((vy + vh / 2)) click 1
  sleep 0.3
}

# Pages > Delete...: pages 2 to 3.
xdotool key alt+p sleep 0.3 key d
if dialog 'Delete Pages'; then
  xdotool key alt+p sleep 0.2 key ctrl+a type 2
  xdotool key Tab sleep 0.1 key ctrl+a type 3
  xdotool key Return
  wait_for '^pages-deleted count=2 pages=8 rc=0' || fail "pages 2-3 not deleted"
fi

# Pages > Rotate... on page 1 (the current page): clockwise, the dialog's first choice.
focus 'pages.pdf - Tarvo'
xdotool key alt+p sleep 0.3 key r
if dialog 'Rotate Pages'; then
  xdotool key Return
  wait_for '^pages-rotated first=1 count=1 direction=1' || fail "page 1 not turned"
fi

# Pages > Crop > Exact... on page 4: a margin of 1 (the ruler's unit) all round.
go 4
xdotool key alt+p sleep 0.3 key Up sleep 0.2 key Right sleep 0.3 key Return
if wait_for '^crop-dialog shown '; then
  focus 'Crop Pages'
  sleep 0.3
  for _ in 1 2 3 4; do xdotool key ctrl+a type 1; xdotool key Tab; done
  xdotool key Return
  wait_for '^cropped pages=4-4' || fail "page 4 not cropped"
else
  fail "no margins dialog"
fi

# Pages > Insert From Document...: sample 004 after page 5.
go 5
xdotool key alt+p sleep 0.3 key f
if wait_for '^open-dialog '; then
  sleep 1
  xdotool type --delay 5 "$work/004.pdf"
  xdotool key Return
  if dialog 'Insert Pages'; then
    xdotool key Return
    wait_for '^pages-inserted at=6 count=4 pages=12' || fail "sample 004 not inserted after page 5"
  fi
else
  fail "no file chooser for the inserted document"
fi

# Pages > Re-order...: page 8 before page 1.
go 8
xdotool key alt+p sleep 0.3 key o
if dialog 'Re-order Pages'; then
  xdotool key Return
  wait_for '^pages-moved first=8 count=1 to=1 before rc=0' || fail "page 8 not moved first"
fi

# Pages > Insert New...: a Letter page after the current page (the moved one, now first).
focus 'pages.pdf - Tarvo'
xdotool key alt+p sleep 0.3 key n
if dialog 'Insert New Page'; then
  xdotool key alt+l
  sleep 0.2
  xdotool key Return
  wait_for '^page-new at=2 size=612.0x792.0 pages=13' || fail "no Letter page after page 1"
fi

# Two steps back: the crop, then the turn, on the pages where they now lie (6 and 3).
focus 'pages.pdf - Tarvo'
to_view
xdotool key ctrl+z
wait_for '^undo page=6' || fail "Ctrl+Z did not take the crop back on page 6"
xdotool key ctrl+z
wait_for '^undo page=3' || fail "Ctrl+Z did not take the turn back on page 3"
xdotool key ctrl+s
wait_for "^saved $work/pages.pdf" || fail "not saved"
quit_with_ctrl_q

# The order, rotations and crop boxes: (source, page) of each saved page, blank as "-".
check=$(python3 - "$work" "$manual" "$sample" <<'EOF'
import difflib, json, subprocess, sys
work, manual, sample = sys.argv[1:4]
def words(path, page):
    out = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), path, "-"], capture_output=True, text=True).stdout
    return " ".join(out.split())
def alike(a, b):
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()
def pages(path):
    return json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", path],
                                     capture_output=True, text=True).stdout)
sources = [("m", manual, i) for i in range(1, 11)] + [("s", sample, i) for i in range(1, 5)]
texts = {(k, i): words(p, i) for k, p, i in sources}
expected = [("s", 3), "-", ("m", 1), ("m", 4), ("m", 5), ("m", 6), ("m", 7), ("s", 1), ("s", 2), ("s", 4),
            ("m", 8), ("m", 9), ("m", 10)]
problems = []
def box(objects, ref, name):
    v = objects.get("obj:" + ref, {}).get("value", {})
    return v.get(name) if isinstance(v, dict) else None
for label, path, turned, cropped in (("saved", work + "/pages.pdf", False, False),):
    j = pages(path)
    plist = j["pages"]
    if len(plist) != 13:
        problems.append(f"{label}: {len(plist)} pages, expected 13")
        continue
    objects = j["qpdf"][1]
    for n, want in enumerate(expected, 1):
        got = words(path, n)
        if want == "-":
            if got:
                problems.append(f"{label}: page {n} should be blank")
            continue
        best = max(texts, key=lambda k: alike(texts[k], got))
        if best != want:
            problems.append(f"{label}: page {n} holds {best}, expected {want}")
    ref3 = plist[2]["object"]; ref6 = plist[5]["object"]
    rot = box(objects, ref3, "/Rotate")
    if turned != (rot in (90, "90")):
        problems.append(f"{label}: page 3 /Rotate {rot}")
    media = box(objects, ref6, "/MediaBox"); crop = box(objects, ref6, "/CropBox")
    smaller = crop is not None and media is not None and any(abs(float(a) - float(b)) > 0.5 for a, b in zip(crop, media))
    if cropped != smaller:
        problems.append(f"{label}: page 6 /CropBox {crop} in /MediaBox {media}")
    other = [n for n, p in enumerate(plist, 1) if n != 3 and box(objects, p["object"], "/Rotate") not in (None, 0, "0")]
    if other:
        problems.append(f"{label}: pages {other} turned")
print("\n".join(problems))
EOF
)
qpdf --check "$work/pages.pdf" > /dev/null 2>&1 || fail "qpdf --check found problems in the saved file"
[ -z "$check" ] || fail "$check"

[ "$failures" -eq 0 ] && echo "gui pages: all checks passed"
exit "$failures"
