#!/usr/bin/env bash
# Document > Word Count... on screen, under a virtual X server (run by xvfb-run):
# - a groff page of exactly 1,000 words (hyphenation off, no ligature letters) counts 1,000
#   words and as many letters as the source text has, and the dialog shows that total with its
#   bar full;
# - texlive-base's bibtex manuals and samples 004 and 026 count within 2% of pdftotext's words;
# - pages 3 to 2 are refused with "Please enter a valid page range";
# - Stop during a count of a long document shows the partial total;
# - the dialog is whole (no control cut).
# Usage: gui_wordcount.sh TARVO CORPUS
set -u
tarvo=$1
corpus=${2:-}
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v groff >/dev/null && command -v ps2pdf >/dev/null || { echo "no groff or ghostscript"; exit 77; }

# 1,000 words of letters only (no "f": no ligature glyphs), hyphenation off.
python3 - "$work" <<'PY'
import random, sys
random.seed(7)
letters = "abcdeghijklmnopqrstuvwxyz"
words = ["".join(random.choice(letters) for _ in range(random.randint(2, 9))) for _ in range(1000)]
with open(sys.argv[1] + "/words.ms", "w") as out:
    out.write(".hy 0\n.nh\n.ps 8\n.vs 9\n" + "\n".join(words) + "\n")
with open(sys.argv[1] + "/letters", "w") as out:
    out.write(str(sum(len(w) for w in words)))
PY
groff -Tps -P-pletter "$work/words.ms" > "$work/words.ps" && ps2pdf "$work/words.ps" "$work/words.pdf" || { echo "groff failed"; exit 77; }
letters=$(cat "$work/letters")

# open_count FILE: starts the program on FILE and opens Word Count (its dialog whole).
open_count() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$1" /view=Fit &
  pid=$!
  wait_for '^draw page=1 ' || { fail "$(basename "$1"): page 1 not drawn"; return 1; }
  focus "$(basename "$1") - Tarvo" || { fail "no main window for $1"; return 1; }
  xdotool key alt+d w
  wait_for '^dialog-shown WordCount ' || { fail "$(basename "$1"): Document > Word Count... showed no dialog"; return 1; }
  local shown; shown=$(grep '^dialog-shown WordCount ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the word count dialog are cut: $shown"
}
close_program() {
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
}
# count_all FILE: Count over every page; echoes the words.
count_all() {
  xdotool key Return
  wait_for '^word-count words=' 1 60 >/dev/null || return 1
  grep '^word-count words=' "$TARVO_EVENT_LOG" | tail -1
}

if open_count "$work/words.pdf"; then
  got=$(count_all) || fail "the groff page was not counted"
  [[ "$got" == "word-count words=1000 chars=$letters pages=1-1" ]] || fail "groff page: '$got', want 1000 words, $letters letters"
  # What the dialog shows once the count ends: the total and a full bar, not the last drawn
  # running figures.
  timeout 30 /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi_values.py" "Word Count" > "$work/shown.txt" < /dev/null
  if grep -q '^atspi_values: no accessible' "$work/shown.txt"; then
    echo "skipped (no accessibility bus): the shown total"
  else
    grep -qxF "label|1,000 ($(python3 -c "print(f'{$letters:,}')") chars)" "$work/shown.txt" &&
      grep -qxF "progress bar|100" "$work/shown.txt" ||
      fail "the counted groff page shows: $(tr '\n' ';' < "$work/shown.txt")"
  fi
  close_program
fi

files=(/usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf /usr/share/doc/texlive-doc/bibtex/base/btxhak.pdf)
if [ -n "$corpus" ]; then
  files+=("$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$corpus/samples/026-latex-multicolumn_multicolumn.pdf")
fi
first=1
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "skipped (absent): $f"; continue; }
  cp "$f" "$work/"
  copy="$work/$(basename "$f")"
  open_count "$copy" || { close_program; continue; }
  want=$(pdftotext "$copy" - | wc -w)
  got=$(count_all) || { fail "$(basename "$f") was not counted"; close_program; continue; }
  words=$(echo "$got" | sed -E 's/.*words=([0-9]+).*/\1/')
  awk -v g="$words" -v w="$want" 'BEGIN { d = g - w; if (d < 0) d = -d; exit !(d <= 0.02 * w) }' \
    || fail "$(basename "$f"): $words words, pdftotext $want"
  echo "$(basename "$f"): $words words, pdftotext $want"
  # The pages counted go again: the shown page and its neighbours at most stay loaded.
  loaded=$(grep '^word-count loaded=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*loaded=([0-9]+).*/\1/')
  [ "${loaded:-99}" -le 2 ] || fail "$(basename "$f"): $loaded pages stay loaded after the count"
  if [ "$first" = 1 ]; then
    # Pages 3 to 2: refused, nothing counted.
    first=0
    xdotool key alt+p type 3
    xdotool key Tab ctrl+a type 2
    xdotool key Return
    wait_for '^alert Please enter a valid page range' || fail "pages 3-2 were not refused"
    grep -q '^word-count refused pages=3-2' "$TARVO_EVENT_LOG" || fail "the refusal was not of pages 3-2"
    xdotool key Return
    wait_for '^alert-answer ' || fail "the refusal did not close"
  fi
  close_program
done
# Stop on a long document: the count ends early with the words reached so far.
long=${corpus:+$corpus/samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf}
if [ -n "$long" ] && [ -f "$long" ]; then
  cp "$long" "$work/long.pdf"
  if open_count "$work/long.pdf"; then
    xdotool key Return
    wait_for '^word-count-progress ' 1 60 >/dev/null || fail "the long count showed no progress"
    xdotool key alt+s
    if wait_for '^word-count words=' 1 60 >/dev/null; then
      got=$(grep '^word-count words=' "$TARVO_EVENT_LOG" | tail -1)
      [[ "$got" == *" stopped=1" ]] || fail "Stop did not stop the count: $got"
      [[ "$got" != "word-count words=0 "* ]] || fail "the stopped count shows no partial total: $got"
      echo "stopped: $got"
    else
      fail "the stopped count never ended"
    fi
    close_program
  fi
fi
[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
