#!/usr/bin/env bash
# The text recognition and scanner dialogs under a virtual X server (run by xvfb-run), opened
# through TARVO_TEST_DIALOG with their options preset in the profile:
# - "Recognise Text (OCR)" on page 1 of ocr_check.py's fixture (three scanned pages and a text
#   page), searchable image; Ctrl+S saves; the saved file is clean, page 1 reads as the
#   tesseract program reads its scan and holds one image, pages 2-4 are unchanged;
# - "Insert From Scanner" after the last page of a one-page document, flatbed of the scanner
#   library's test backend, no recognition; "scan more?" is declined; the saved file holds the
#   page as one image of the scan's size after the document's page.
# Every wait polls the program's event log with a bound; nothing depends on timing.
# Usage: gui_ocr.sh TARVO SANE_CONFIG
set -u
tarvo=$1
sane=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
check=$here/../tools/ocr_check.py
export OMP_THREAD_LIMIT=1
for p in groff img2pdf tesseract pdftoppm pdfimages qpdf; do
  command -v "$p" > /dev/null || { echo "skipped: missing $p"; exit 77; }
done
# long_wait PATTERN: as wait_for, for steps that recognise or scan (120 s at most).
long_wait() {
  for _ in $(seq 1 1200); do
    grep -q -E "$1" "$TARVO_EVENT_LOG" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$1'"; cat "$TARVO_EVENT_LOG" 2>/dev/null
  return 1
}
printf '[OCRPDFDlg]\nRange=0\n[OCRDlg]\nPDF Output Style=0\n[CreateFromScannerDlg]\nDevice Index=0\nSource Index=0\nOCR Recognise Text=0\n' \
  >> "$work/config/tarvo/profile.ini"
python3 "$check" --fixture "$work/fx" > /dev/null || { echo "FAIL: no fixture"; exit 1; }

# dialog NAME FILE TITLE [KEYS...]: the program on FILE (in the work folder) with the dialog NAME
# opened at start; Return in the window TITLE, then the keys for the questions that follow (a
# window title and a key each); Ctrl+S once the command ends, then Ctrl+Q.
dialog() {
  local name=$1 file=$2 title=$3
  shift 3
  : > "$TARVO_EVENT_LOG"
  TARVO_TEST_DIALOG=$name "$tarvo" "$work/$file" &
  pid=$!
  wait_for "^test-dialog $name\$" || fail "the $name dialog was not opened"
  focus "$title" && xdotool key Return
  # A question that comes after a slow scan is waited for longer than one focus; its key, gone
  # to no window under load, is pressed again while the question stays.
  while [ $# -ge 2 ]; do
    for _ in 1 2 3; do focus "$1" && break; done && xdotool key "$2"
    window_gone "$1" 50 || { focus "$1" && xdotool key "$2"; }
    shift 2
  done
  long_wait "^test-dialog-done $name\$" || fail "the $name command did not end"
  focus "$file - Tarvo" && xdotool key ctrl+s
  wait_for "^saved $work/$file" || fail "Ctrl+S did not save after $name"
  xdotool key ctrl+q
  wait "$pid" || fail "the program ended with $? after $name"
  pid=
}

# OCR of the current page.
cp "$work/fx/fixture.pdf" "$work/ocr.pdf"
dialog ocr ocr.pdf 'Recognise Text \(OCR\)'
python3 "$check" --saved-ocr "$work/fx" "$work/ocr.pdf" || fail "the saved OCR file failed its checks"

# A flatbed page inserted after the last page; "Scan more pages?" is answered no.
mkdir -p "$work/sane" && cp "$sane"/*.conf "$work/sane/"
export SANE_CONFIG_DIR=$work/sane
cp "$work/fx/text.pdf" "$work/scan.pdf"
dialog scan-insert scan.pdf 'Insert From Scanner' '^Tarvo$' Escape
python3 "$check" --saved-scan "$work/fx/text.pdf" "$work/scan.pdf" || fail "the saved scan failed its checks"

echo "$failures failed"
[ "$failures" -eq 0 ]
