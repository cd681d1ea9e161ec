#!/usr/bin/env bash
# Document > Fonts... on screen, under a virtual X server (run by xvfb-run): for samples 002
# and 013 and qpdf's field-types.pdf the table holds one row per font pdffonts lists, "Embedded"
# exactly where pdffonts says emb yes and "Yes" where it says uni yes; the dialog is whole at
# 1x and 1.5x text; Remap on a row opens the glyph remapping dialog for that font.
# Usage: gui_docfonts.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

# rows FILE: "NAME EMB UNI" a font as the dialog lists them, sorted.
dialog_rows() {
  sed -n -E 's/^docfonts row ([^|]*)\|[^|]*\|([^|]*)\|([^|]*)\|.*/\1 \2 \3/p' "$TARVO_EVENT_LOG" |
    awk '{ printf "%s %s %s\n", $1, ($2 == "Embedded" ? "yes" : "no"), ($NF == "Yes" ? "yes" : "no") }' | sort
}
pdffonts_rows() {
  timeout 60 pdffonts "$1" 2>/dev/null | tail -n +3 | awk '{ n = NF; print $1, $(n-4), $(n-2) }' | sort
}

for scale in 1 1.5; do
  export GDK_DPI_SCALE=$scale
  for f in "$corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf" \
           "$corpus/samples/013-reportlab-overlay_reportlab-overlay.pdf" "$corpus/qpdf/field-types.pdf"; do
    [ -f "$f" ] || { fail "missing corpus file $f"; continue; }
    name=$(basename "$f")
    cp "$f" "$work/$name"
    : > "$TARVO_EVENT_LOG"
    "$tarvo" "$work/$name" /view=Width &
    pid=$!
    if wait_for '^draw page=1 ' && focus "$name - Tarvo"; then
      xdotool key alt+d f
      if wait_for '^dialog-shown DocumentFonts '; then
        shown=$(grep '^dialog-shown DocumentFonts ' "$TARVO_EVENT_LOG" | tail -1)
        [[ "$shown" == *" cut=0"* ]] || fail "$name at ${scale}x: controls of the dialog are cut: $shown"
        if [ "$scale" = 1 ]; then
          want=$(pdffonts_rows "$work/$name")
          got=$(dialog_rows)
          [ "$got" = "$want" ] || fail "$name: rows differ from pdffonts: got
$got
want
$want"
        fi
        xdotool key Escape
        sleep 0.3
        xdotool key alt+d c
        if wait_for '^dialog-shown ChangeLog '; then
          shown=$(grep '^dialog-shown ChangeLog ' "$TARVO_EVENT_LOG" | tail -1)
          [[ "$shown" == *" cut=0"* ]] || fail "$name at ${scale}x: controls of the change log are cut: $shown"
          grep -q '^changelog none' "$TARVO_EVENT_LOG" || fail "$name: the change log lists $(grep -c '^changelog row' "$TARVO_EVENT_LOG") savings"
          xdotool key Escape
        else
          fail "$name at ${scale}x: Document > Change Log... showed no dialog"
        fi
      else
        fail "$name at ${scale}x: Document > Fonts... showed no dialog"
      fi
    else
      fail "$name: not shown"
    fi
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
  done
done

# Remap on the selected row: the remapping dialog opens for that font.
unset GDK_DPI_SCALE
f=$corpus/samples/013-reportlab-overlay_reportlab-overlay.pdf
cp "$f" "$work/remap.pdf"
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/remap.pdf" /view=Width &
pid=$!
if wait_for '^draw page=1 ' && focus "remap.pdf - Tarvo"; then
  xdotool key alt+d f
  wait_for '^dialog-shown DocumentFonts ' || fail "no document fonts dialog"
  sleep 0.5
  xdotool key Down Down alt+m
  if wait_for '^dialog-shown FontEncodingDlg '; then
    first=$(sed -n -E 's/^docfonts row ([^|]*)\|.*/\1/p' "$TARVO_EVENT_LOG" | sed -n 2p)
    grep -q "^charpalette font=$first " "$TARVO_EVENT_LOG" || fail "the remapping shows $(grep '^charpalette font=' "$TARVO_EVENT_LOG"), want $first"
    xdotool key Escape
  else
    fail "Remap opened no remapping dialog"
  fi
fi
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=

# Edit > Go To Page... on a one-page document takes only 1: 2 is refused with the range
# message and the dialog stays; 1 closes it.
cp "$corpus/samples/013-reportlab-overlay_reportlab-overlay.pdf" "$work/one.pdf"
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/one.pdf" /view=Width &
pid=$!
if wait_for '^draw page=1 ' && focus "one.pdf - Tarvo"; then
  xdotool key alt+e t
  if wait_for '^dialog-shown GoToPage '; then
    shown=$(grep '^dialog-shown GoToPage ' "$TARVO_EVENT_LOG" | tail -1)
    [[ "$shown" == *" cut=0"* ]] || fail "controls of Go to Page are cut: $shown"
    xdotool type 2; xdotool key Return
    wait_for '^alert Please enter an integer between 1 and 1' || fail "page 2 of 1 was not refused"
    xdotool key Return; sleep 0.3
    xdotool key ctrl+a; xdotool type 1; xdotool key Return
    sleep 0.5
    [ "$(grep -c '^dialog-shown GoToPage ' "$TARVO_EVENT_LOG")" = 1 ] || fail "Go to Page shown again"
  else
    fail "Edit > Go To Page... showed no dialog"
  fi
fi
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=

echo "document fonts: $failures failure(s)"
[ "$failures" -eq 0 ]
