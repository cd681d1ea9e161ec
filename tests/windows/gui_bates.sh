#!/usr/bin/env bash
# File > Bates Numbering... on screen, under a virtual X server and a private session bus:
# - three files of 2, 3 and 1 pages (from sample 004) into out/, header "ABC[BATES]" (six
#   digits), footer "[PAGENUM]" as "Page %d of %d", Liberation Serif 14 pt in red (the header and
#   footer dialog's remembered settings): the outputs read ABC000001 to ABC000006 across the
#   files and "Page k of N" on each page, in LiberationSerif; the inputs are unchanged;
# - started again at 1.5x text, a read-only output folder is refused by name and Cancel in the
#   header and footer dialog writes nothing;
# - the file dialog and the header and footer dialog are whole at both text sizes, and its page
#   range, font and margins dialogs at 1.5x.
# Usage: xvfb-run -a dbus-run-session -- bash gui_bates.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in qpdf pdftotext pdffonts pdftoppm convert; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
[ -d "$corpus/samples" ] || { echo "no corpus"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
whole() { timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$1" < /dev/null || fail "the dialog '$1' is not whole"; }

sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
mkdir -p "$work/in" "$work/out" "$work/locked"
qpdf "$sample" --pages . 1-2 -- "$work/in/a.pdf"
qpdf "$sample" --pages . 1-3 -- "$work/in/b.pdf"
qpdf "$sample" --pages . 4 -- "$work/in/c.pdf"
sums=$(cd "$work/in" && md5sum ./*)
cat >> "$work/config/tarvo/profile.ini" <<'INI'
[HeaderFooterDlg]
initFontName=Liberation Serif
initFontSize=1400
initHasFill=1
initFillSpace=2
initFillChannels=3
initFillC1=100
initFillC2=0
initFillC3=0
initPageIndex=4
initNumDigits=6
initStartNumber=1
INI

add() {
  local n; n=$(grep -c '^multifile files=' "$TARVO_EVENT_LOG")
  add_file "$1" && wait_for '^multifile files=' $((n + 1))
}
# The screen place of the header and footer dialog's control N (1-6 the boxes, 7 OK, 8-10 the
# page range, font and margins links).
at() { grep '^header-footer shown ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* at=//' | tr ';' '\n' | sed -n "$1p" | tr ',' ' '; }
click() { xdotool mousemove $(at "$1") sleep 0.2 click 1; sleep 0.3; }
open_bates() {
  wait_for '^ready' || return 1
  focus 'Tarvo' || return 1
  xdotool key alt+f; sleep 0.4; xdotool key b
  wait_for '^dialog-shown BatesFiles ' && focus 'Choose Files for Bates Numbering'
}
# folder N PATH: the Nth folder chooser of the run takes the path. A chooser shown again (its
# Select came before the typed folder was taken up, under load) is answered again, and counts.
again=0
folder() {
  local n=$(($1 + again))
  for _ in 1 2 3; do
    wait_for '^folder-dialog ' "$n" || return 1
    sleep 0.5
    xdotool key ctrl+l; sleep 0.3
    xdotool type --delay 15 "$2/"; sleep 0.3
    xdotool key Return; sleep 0.5
    # The chooser shows the folder; its Select button takes it.
    grep -q '^dialog-shown HeaderFooter\|^bates refused\|^alert ' "$TARVO_EVENT_LOG" || xdotool key alt+s
    sleep 1
    [ "$(grep -c '^folder-dialog ' "$TARVO_EVENT_LOG")" -gt "$n" ] || return 0
    again=$((again + 1)); n=$((n + 1))
  done
}

"$tarvo" 2>> "$work/stderr.log" &
pid=$!
if open_bates; then
  add "$work/in/a.pdf" && add "$work/in/b.pdf" && add "$work/in/c.pdf" || fail "the three files were not listed"
  grep -q '^multifile files=3 pages=6$' "$TARVO_EVENT_LOG" || fail "the list does not hold 3 files of 6 pages"
  whole 'Choose Files for Bates Numbering'
  xdotool key alt+o
  folder 1 "$work/out"
  if wait_for '^dialog-shown HeaderFooter ' && wait_for '^header-footer shown '; then
    whole 'Add Header and Footer'
    click 1; xdotool type --delay 30 "ABC"; xdotool key alt+b; sleep 0.3
    click 5; xdotool key alt+p; sleep 0.3
    click 7
    wait_for '^header-footer done rc=0' 1 60 || fail "the stamping did not finish"
    wait_for '^bates done rc=0 files=3' || fail "the Bates run did not report success"
    wait_for '^alert Completed' && sleep 0.4 && xdotool key Return
  else
    fail "OK did not lead to the header and footer dialog"
  fi
  focus 'Tarvo' && quit_with_ctrl_q
else
  fail "File > Bates Numbering... showed no dialog"
fi

n=0
for f in a b c; do
  out=$work/out/$f.pdf
  [ -f "$out" ] || { fail "no out/$f.pdf"; continue; }
  pages=$(qpdf --show-npages "$out")
  for k in $(seq 1 "$pages"); do
    n=$((n + 1))
    words=$(pdftotext -f "$k" -l "$k" "$out" - | tr -s ' \n' ' ')
    [[ "$words" == *"ABC$(printf '%06d' "$n")"* ]] || fail "$f.pdf page $k lacks ABC$(printf '%06d' "$n")"
    [[ "$words" == *"Page $k of $pages"* ]] || fail "$f.pdf page $k lacks 'Page $k of $pages'"
  done
  pdffonts "$out" | grep -q LiberationSerif || fail "$f.pdf has no LiberationSerif: $(pdffonts "$out" | tail -n +3)"
done
[ "$n" -eq 6 ] || fail "the outputs have $n pages, not 6"
# The header's words are 14 pt type (their boxes 14-17 pt high) and red on the rendered page.
if [ -f "$work/out/a.pdf" ]; then
  height=$(pdftotext -bbox -f 1 -l 1 "$work/out/a.pdf" - |
    sed -n -E 's/.*yMin="([0-9.]+)".*yMax="([0-9.]+)">ABC000001<.*/\1 \2/p' | awk '{ printf "%.1f", $2 - $1 }')
  awk -v h="${height:-0}" 'BEGIN { exit !(h >= 14 && h <= 17) }' || fail "the header's box is ${height:-no} pt high"
  pdftoppm -r 150 -f 1 -l 1 -png "$work/out/a.pdf" "$work/a1"
  red=$(convert "$work"/a1*.png -crop 100%x8%+0+0 +repage -fx '(r >= 0.78 && g < 0.39) ? 1 : 0' -format '%[fx:int(mean * w * h + 0.5)]' info:)
  [ "${red:-0}" -ge 50 ] || fail "only ${red:-0} red header pixels"
fi
[ "$(cd "$work/in" && md5sum ./*)" = "$sums" ] || fail "an input was changed"

# At 1.5x text: a read-only folder is refused by name; Cancel in the stamping dialog writes nothing.
: > "$TARVO_EVENT_LOG"
chmod 555 "$work/locked"
GDK_DPI_SCALE=1.5 "$tarvo" 2>> "$work/stderr.log" &
pid=$!
if open_bates; then
  add "$work/in/c.pdf" || fail "a file was not listed at 1.5x"
  whole 'Choose Files for Bates Numbering'
  xdotool key alt+o
  folder 1 "$work/locked"
  if [ "$(id -u)" -ne 0 ]; then
    wait_for "^bates refused folder=$work/locked" || fail "a read-only folder was not refused"
    wait_for "^alert .*$work/locked" && sleep 0.4 && xdotool key Return
    folder 2 "$work/out"
  fi
  if wait_for '^dialog-shown HeaderFooter ' && wait_for '^header-footer shown '; then
    whole 'Add Header and Footer'
    grep -q '^dialog-shown HeaderFooter .*cut=0' "$TARVO_EVENT_LOG" ||
      fail "cut controls at 1.5x: $(grep '^dialog-shown HeaderFooter' "$TARVO_EVENT_LOG")"
    # The option dialogs behind the three links, each whole, each closed with Escape.
    for option in "8 PageRangeFile Page Range" "9 HeaderFontColour Header/Footer Font and Color" "10 HeaderMargin Header/Footer Margins"; do
      read -r n name title <<< "$option"
      click "$n"
      if wait_for "^dialog-shown $name "; then
        whole "$title"
        xdotool key Escape; sleep 0.5
      else
        fail "the link opened no $name dialog"
      fi
    done
    focus 'Add Header and Footer'
    xdotool key Escape
    wait_for '^bates done rc=31 ' || fail "Cancel in the header and footer dialog did not end the run"
  else
    fail "no header and footer dialog at 1.5x"
  fi
  focus 'Tarvo' && quit_with_ctrl_q
else
  fail "the Bates dialog did not open at 1.5x"
fi
chmod 755 "$work/locked"
[ -z "$(ls -A "$work/locked")" ] || fail "something was written into the read-only folder"
[ "$(cd "$work/in" && md5sum ./*)" = "$sums" ] || fail "an input was changed"

[ "$failures" -eq 0 ] && echo "Bates dialog checks passed"
exit $((failures > 0))
