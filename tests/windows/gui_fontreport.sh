#!/usr/bin/env bash
# File > Font Report... on screen, under a virtual X server (run by xvfb-run), on qpdf's
# field-types.pdf checked against a groff page of letters as the character set: the report
# is valid HTML, names every font pdffonts lists as not embedded outside the standard 14, and
# goes to the desktop's opener; a character set file that does not exist gives "The Character
# set pdf file is missing." and writes nothing. The dialog is whole at 1x and 1.5x text.
# Usage: gui_fontreport.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v groff >/dev/null && command -v ps2pdf >/dev/null && command -v xmllint >/dev/null || { echo "no groff, ghostscript or xmllint"; exit 77; }
src=$corpus/qpdf/field-types.pdf
[ -f "$src" ] || { echo "no $src"; exit 77; }

printf '.nf\nABCDEFGHIJKLMNOPQRSTUVWXYZ\nabcdefghijklmnopqrstuvwxyz 0123456789\n' > "$work/set.ms"
groff -Tps "$work/set.ms" > "$work/set.ps" && ps2pdf "$work/set.ps" "$work/charset.pdf" || { echo "groff failed"; exit 77; }
# The desktop's opener, recording what it is given.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

# report CHARSET OUT: opens the dialog on a fresh copy, sets the character set, OK, and saves
# the report as OUT (when the save dialog comes).
report() {
  cp "$src" "$work/fields.pdf"
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$work/fields.pdf" /view=Width &
  pid=$!
  wait_for '^draw page=1 ' || { fail "page 1 not drawn"; return 1; }
  focus "fields.pdf - Tarvo" || { fail "no main window"; return 1; }
  xdotool key alt+f r
  wait_for '^dialog-shown FontReportDialog ' || { fail "File > Font Report... showed no dialog"; return 1; }
  shown=$(grep '^dialog-shown FontReportDialog ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the font report dialog are cut (${GDK_DPI_SCALE:-1}x): $shown"
  sleep 0.3
  xdotool key alt+h ctrl+a; xdotool type "$1"; xdotool key Return
}

report "$work/charset.pdf"
if wait_for '^save-dialog report for fields.pdf.html' 1 60; then
  sleep 1
  xdotool key ctrl+a; xdotool type "$work/report.html"; xdotool key Return
  wait_for '^font-report saved=' 1 60 || fail "no report written"
  sleep 1
  [ -f "$work/report.html" ] || fail "no report.html"
  xmllint --html --noout "$work/report.html" 2>"$work/xmllint.txt" || fail "the report is not valid HTML: $(head -3 "$work/xmllint.txt")"
  grep -qx "$work/report.html" "$work/opened" 2>/dev/null || fail "the report did not go to the desktop's opener"
  std="Courier Courier-Bold Courier-Oblique Courier-BoldOblique Helvetica Helvetica-Bold Helvetica-Oblique Helvetica-BoldOblique Times-Roman Times-Bold Times-Italic Times-BoldItalic Symbol ZapfDingbats"
  for f in $(pdffonts "$src" 2>/dev/null | tail -n +3 | awk '$(NF-4) == "no" { print $1 }'); do
    case " $std " in *" $f "*) continue ;; esac
    grep -q "$f" "$work/report.html" || fail "the report does not name the unembedded font $f"
  done
else
  fail "OK asked for no report file"
fi
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=

# A character set file that does not exist: the message, no report.
export GDK_DPI_SCALE=1.5
rm -f "$work/opened"
if report "$work/none.pdf"; then
  wait_for '^alert The Character set pdf file is missing' 1 30 || fail "no message for a missing character set file"
  grep -q '^save-dialog' "$TARVO_EVENT_LOG" && fail "a missing character set still asked for a report file"
fi
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=

echo "font report: $failures failure(s)"
[ "$failures" -eq 0 ]
