#!/usr/bin/env bash
# Local translation through the program's dialogs, under a virtual X server (run by xvfb-run),
# on a copy of the 4-page pdflatex sample:
# - Ctrl+Alt+E opens "CAT Export" on "All Pages" (no story is edited) with 4 pages; OK and a
#   file name in the save dialog write an XML file that xmllint takes, with P elements carrying
#   ids; pages done are let go (only those the view shows stay loaded); the document is
#   saved and then holds the export's text fields;
# - Ctrl+Alt+I opens "Import Document Translation"; OK with an empty file field keeps it open
#   with "Please choose a translated file to import"; the file with its text upper-cased asks
#   whether installed fonts may stand in for the subset fonts (they lack the capitals; no question
#   where a cmr10 with them is installed), then imports paragraphs, and the document saved then
#   shows upper-cased words in pdftotext.
# Every wait polls the program's event log with a bound.
# Usage: gui_translate.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in xmllint pdftotext; do
  command -v "$tool" > /dev/null || { echo "$tool missing"; exit 77; }
done
# The reminder to save after an export is turned off.
printf '[TaskDialog]\nexportXMLTaskDlg=1\n' >> "$work/config/tarvo/profile.ini"
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/doc.pdf"
"$tarvo" "$work/doc.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'doc.pdf - Tarvo' || fail "no main window"

# Export.
xdotool key ctrl+alt+e
if wait_for '^trans-export-dialog '; then
  line=$(grep '^trans-export-dialog ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$line" == *" pages=4 "*" story=0"* ]] || fail "export dialog: $line"
  focus '^CAT Export$' || fail "no CAT Export window"
  xdotool key Return
  if wait_for '^save-dialog '; then
    focus 'Save Exported Text As'
    xdotool key ctrl+a
    xdotool type --delay 5 "$work/doc"
    xdotool key Return
    wait_for '^trans-export ' 1 120 || fail "the export did not finish"
    # Pages done are let go; the view keeps those it shows (page 4 is not among them).
    loaded=$(grep '^trans-export ' "$TARVO_EVENT_LOG" | tail -1 | sed -n 's/.* loaded=\([0-9]*\).*/\1/p')
    [[ -n "$loaded" && "$loaded" -lt 4 ]] || fail "the export kept ${loaded:-?} of 4 pages loaded"
    wait_for "^saved $work/doc.pdf" || fail "the document was not saved after the export"
  else
    fail "no save dialog after OK"
  fi
else
  fail "Ctrl+Alt+E opened no export dialog"
fi
xml=$work/doc.xml
if [ -s "$xml" ]; then
  xmllint --noout "$xml" || fail "the export is no well-formed XML"
  grep -q '<P[^>]* id="[0-9]' "$xml" || fail "no paragraph with an id in the export"
  grep -c 'TRANSEG' "$work/doc.pdf" > /dev/null || fail "the saved document holds no text fields"
  # The translation: the text outside the tags upper-cased.
  python3 - "$xml" "$work/upper.xml" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
out = re.sub(r">([^<]+)<", lambda m: ">" + m.group(1).upper() + "<", text)
open(sys.argv[2], "w", encoding="utf-8").write(out)
PY
else
  fail "no export file $xml"
fi

# Import.
focus 'doc.pdf - Tarvo'
xdotool key ctrl+alt+i
if wait_for '^trans-import-dialog '; then
  focus '^Import Document Translation$' || fail "no import window"
  xdotool key Return
  if wait_for '^alert Please choose a translated file to import'; then
    xdotool key Return  # the message; the dialog stays
    wait_for '^alert-answer ' || fail "the message did not close"
  else
    fail "OK with an empty file field gave no message"
  fi
  grep -q '^trans-import ' "$TARVO_EVENT_LOG" && fail "OK with an empty file field ran an import"
  focus '^Import Document Translation$'
  xdotool type --delay 5 "$work/upper.xml"
  xdotool key Return
  # The subset fonts lack the capitals: OK lets installed fonts stand in and imports again. An
  # installed face of the text's font (cmr10) that has them solves that without a question.
  if wait_for '^(alert Some fonts of the document lack characters|trans-import )' 1 120; then
    if grep -q '^alert Some fonts of the document lack characters' "$TARVO_EVENT_LOG"; then
      xdotool key Return
    elif ! fc-list : family | grep -qix cmr10; then
      fail "no question about the fonts that lack the translation's characters"
    fi
  else
    fail "neither a question about the fonts nor an import"
  fi
  if wait_for '^trans-import ' 1 120; then
    line=$(grep '^trans-import ' "$TARVO_EVENT_LOG" | tail -1)
    echo "$line"
    [[ "$line" == *" rc=0 "* ]] || fail "import: $line"
    n=$(echo "$line" | sed -E 's/.* imported=([0-9]+).*/\1/')
    [ "${n:-0}" -gt 0 ] || fail "nothing imported: $line"
    focus 'doc.pdf - Tarvo'
    xdotool key ctrl+s
    wait_for "^saved $work/doc.pdf" 2 || fail "the imported document was not saved"
    pdftotext -enc UTF-8 "$work/doc.pdf" - | grep -q "HUARD\|THE " || fail "no upper-cased text after the import"
  else
    fail "the import did not finish"
  fi
else
  fail "Ctrl+Alt+I opened no import dialog"
fi

focus 'doc.pdf - Tarvo'
quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "translate checks passed"
exit $((failures > 0))
