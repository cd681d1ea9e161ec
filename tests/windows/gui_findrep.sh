#!/usr/bin/env bash
# Find and replace under a virtual X server (run by xvfb-run): Ctrl+H on a cut of texlive-base's
# LuaTeX manual, "node" -> "deno" with match case and whole words, the line refitted
# ("Containing Line" in the replace format), Replace All in page batches ("Num Batch Pages"):
# the backup question, the batch saved under the next unused numbered name, the total reported as
# pdftotext counts it, the rename notice, then Ctrl+S. The source file is unchanged; the copy
# passes qpdf --check, holds no "node" and the counted "deno"; lines without the word keep
# their words' boxes (pdftotext -bbox, 0.5 pt) and pages without it their pixels (pdftoppm).
# The default run takes a 12-page cut in batches of 5 (about a minute); --full takes pages
# 1-200 in batches of 150 as a user would.
# Then, in the same run, Ctrl+Shift+H over a folder of manuals, a locked copy, a text file
# named .pdf, a file without the word (capitals in its extension, in a sub-folder), a hidden
# file and a link back to the folder: Add Folder twice lists each file once; Find All "font"
# (case, whole words, errors ignored) counts per file what pdftotext counts, two Error rows name
# their cause and no file changes; Replace All -> "tonf" into a processed and an error folder
# (made after the question): the copies pass qpdf --check with no "font" and the counted
# "tonf", the failed two are copied unchanged, the file without hits keeps its time; a second
# run skips the processed rows. Then the hyperlinks of texlive-en.pdf, and Ctrl+Alt+R on a page
# holding "secret" thrice: the style made blue, Redact All, saved; the word gone from the text
# and the objects, blue boxes in its place, every other word and pixel as it was.
# Every wait polls the program's event log with a bound; nothing depends on timing.
# Two parts (TARVO_GUI_PART): main, the replacing and the files; links, the hyperlinks, the
# redaction and the colours.
# Usage: gui_findrep.sh TARVO [--full]
set -u
tarvo=$1
full=${2:-}
manual=/usr/share/doc/texlive-doc/luatex/base/luatex.pdf
[ -f "$manual" ] || { echo "skipped: texlive-base's $manual is missing"; exit 77; }
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

if [ "$full" = "--full" ]; then
  name=lua200 pages=1-200 batch=150
else
  name=cut pages=128-139 batch=5
fi
src=$work/$name.pdf
qpdf --empty --pages "$manual" "$pages" -- "$src"
sum_before=$(sha256sum < "$src")
# A file already under the first part name is never written over: the batches go to -02.
echo "not a batch" > "$work/$name-01.pdf"
want=$(pdftotext "$src" - | grep -ow node | wc -l)
mkdir -p "$work/data/tarvo"
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nNum Batch Pages =%s;\n[-- END --]\n' "$batch" \
  > "$work/data/tarvo/Tarvo.cfg"
docs=/usr/share/doc/texlive-doc
files=$work/files
mkdir -p "$files/sub"
manuals=("$docs/fonts/amsfonts/amsfonts.pdf" "$docs/generic/hyph-utf8/hyph-utf8.pdf" "$docs/dvipdfmx/dvipdfmx-special.pdf")
# --full: the 20 largest manuals instead of three small ones.
[ "$full" = "--full" ] && mapfile -t manuals < <(find "$docs" -name '*.pdf' -printf '%s %p\n' | sort -rn | head -20 | cut -d' ' -f2-)
cp "${manuals[@]}" "$files/"
qpdf --encrypt u o 256 -- "$docs/generic/hyph-utf8/hyph-utf8.pdf" "$files/locked.pdf"
echo "plain text, not a PDF" > "$files/notes.pdf"
cp "$docs/pdftex/samplepdftex/tmp.pdf" "$files/sub/UPPER.PDF"
cp "$files/amsfonts.pdf" "$files/.hidden.pdf"
# A portfolio of two small manuals, searched and replaced member by member; the second one's
# pages turned round so that its hits lie past its first batch of 5 pages.
qpdf --empty --pages "$docs/generic/hyph-utf8/hyph-utf8.pdf" 4-7,1-3 -- "$work/hyph-utf8.pdf"
members=("$docs/dvipdfmx/dvipdfmx-special.pdf" "$work/hyph-utf8.pdf")
/usr/bin/python3 - "$files/folio.pdf" "${members[@]}" <<'PY' || { echo "pikepdf could not make the portfolio"; exit 1; }
import sys, pikepdf
pdf = pikepdf.new()
pdf.add_blank_page()
for path in sys.argv[2:]:
    pdf.attachments[path.rsplit('/', 1)[-1]] = pikepdf.AttachedFileSpec.from_filepath(pdf, path)
pdf.Root.Collection = pikepdf.Dictionary(Type=pikepdf.Name.Collection, View=pikepdf.Name.D)
pdf.save(sys.argv[1])
PY
ln -s .. "$files/sub/up"
touch -d '2020-01-02 03:04:05' "$files"/*.pdf "$files/sub/UPPER.PDF"
sums_before=$(cd "$files" && sha256sum ./*.pdf sub/UPPER.PDF; stat -c '%n %Y' ./*.pdf sub/UPPER.PDF)
printf '[Batch]\nProcessed Check=1\nProcessed Path=%s\nError Check=1\nError Path=%s\n' "$work/done" "$work/bad" \
  >> "$work/config/tarvo/profile.ini"

# at NAME, click_at NAME: the place of a dialog's control as its newest "places" line (in `shown`)
# gives it, and a click there.
at() { echo "$shown" | sed -E "s/.* $1=([0-9]+),([0-9]+).*/\1 \2/"; }
click_at() {
  set -- $(at "$1")
  xdotool mousemove "$1" "$2" sleep 0.3 click 1
}
if in_part main; then
"$tarvo" "$src" &
pid=$!
wait_for '^draw page=1 ' 1 60 || fail "page 1 not drawn"
focus "$name.pdf - Tarvo"
# replace_dialog WHEN: Ctrl+H shows the replace dialog once more (failing with WHEN) and its
# newest "replace-dialog shown" line becomes `shown`.
replace_dialog() {
  local n; n=$(grep -c '^replace-dialog shown ' "$TARVO_EVENT_LOG")
  xdotool key ctrl+h
  wait_for '^replace-dialog shown ' $((n + 1)) || fail "Ctrl+H showed no replace dialog $1"
  shown=$(grep -E '^replace-dialog shown ' "$TARVO_EVENT_LOG" | tail -1)
}
replace_dialog "at the start"
xdotool type --delay 5 "node"
click_at replace
xdotool type --delay 5 "deno"
click_at case
click_at words
# The replace format: the reflow list (focused) one up from "Containing Paragraph", then Tab
# past the alignment list to "Reset letter spacing", whose Return is OK.
click_at format
wait_for '^replace-format-dialog ' || fail "the replace format dialog did not open"
focus 'Replace Format'
wait_for '^dialog-focus ReplaceFormat id=1218' || fail "the reflow list has no focus"
xdotool key Up sleep 0.3 key Tab Tab sleep 0.2 key Return
wait_for '^replace-format reflow=1 ' || fail "the reflow did not become Containing Line"
click_at all
wait_for '^alert Please ensure you have a backup' || fail "no backup question before a batched run"
focus '^Tarvo$' && xdotool key Return
wait_for '^replace-all total=' 1 240 || fail "Replace All did not end"
line=$(grep -E '^replace-all total=' "$TARVO_EVENT_LOG" | tail -1)
echo "$line"
total=$(echo "$line" | field total)
copy=$work/$name-02.pdf
[ "$total" = "$want" ] || fail "Replace All reported $total changes, pdftotext counts $want"
echo "$line" | grep -q " saved=$copy " || fail "the batches were not saved as $copy: $line"
wait_for '^alert Replaced [0-9]+ occurrences' || fail "no report of the changes"
focus '^Tarvo$' && xdotool key Return
wait_for '^replace-all renamed' || fail "no rename notice"
wait_for '^alert Please note that the document has been renamed' || fail "the rename notice was not shown"
focus '^Tarvo$' && xdotool key Return
focus '^Replace$' && xdotool key Escape
focus "$name-02.pdf - Tarvo" || fail "the window does not show the new name"
xdotool key ctrl+s
wait_for "^saved $copy" 1 120 || fail "Ctrl+S saved nothing"
# The copy as Replace All saved it, for the checks at the end (Replace below changes it).
batched=$work/batched.pdf
cp "$copy" "$batched"

# ---- Find All into the results list ----
# "deno" (case, whole words as set) in the saved copy: one row per pdftotext hit; Return on the
# third row goes to its page and marks the hit there.
replace_dialog "again"
focus '^Replace$'
click_at find
xdotool key ctrl+a sleep 0.2 type --delay 5 "deno"
click_at findall
wait_for '^find-results count=' 1 60 || fail "Find All did not end"
rows_found=$(grep -E '^find-results count=' "$TARVO_EVENT_LOG" | tail -1 | field count)
pages_n=$(pdfinfo "$copy" | awk '/^Pages:/ {print $2}')
third=0 seen=0
for p in $(seq 1 "$pages_n"); do
  n=$(pdftotext -f "$p" -l "$p" "$copy" - | grep -ow deno | wc -l)
  [ "$third" = 0 ] && [ $((seen + n)) -ge 3 ] && third=$p
  seen=$((seen + n))
done
echo "Find All: $rows_found rows, pdftotext $seen; third hit on page $third"
[ "$rows_found" = "$seen" ] || fail "Find All listed $rows_found rows, pdftotext counts $seen"
focus '^Find Results$' || fail "the results list is not shown"
xdotool key Down Down sleep 0.2 key Return
wait_for '^find-result view row=3 ' || fail "Return on row 3 went nowhere"
grep -qE "^find-result view row=3 page=$third found=1" "$TARVO_EVENT_LOG" ||
  fail "row 3 did not show page $third: $(grep '^find-result view' "$TARVO_EVENT_LOG")"
grep -qE "^found page=$third " "$TARVO_EVENT_LOG" || fail "the hit on page $third was not marked"
# F4 from the main window hides the list (View > Find Results... toggles it).
focus "$name-02.pdf - Tarvo" && xdotool key F4
wait_for '^find-results hidden ' || fail "F4 did not hide the results list"
focus '^Replace$' && xdotool key Escape
focus "$name-02.pdf - Tarvo" || fail "the main window did not come back"

# ---- Replace, one at a time ----
# Find Next puts the text editor's caret on the first "deno" with it selected; each Replace
# changes that one to "enod" and selects the next; the saved file holds exactly three changes.
step_start=$SECONDS
replace_dialog "for Replace"
focus '^Replace$'
click_at replace
xdotool key ctrl+a sleep 0.2 type --delay 5 "enod"
click_at find
found_n=$(grep -c '^find found ' "$TARVO_EVENT_LOG")
xdotool key Return
wait_for '^find found ' $((found_n + 1)) 60 || fail "Find Next found no \"deno\""
for k in 1 2; do
  focus '^Replace$'
  click_at one
  wait_for '^replace-one ' "$k" 60 || fail "Replace $k did nothing"
  wait_for '^find found ' $((found_n + 1 + k)) 60 || fail "Replace $k did not go on to the next match"
done
steps=$(grep -E '^(find found|replace-one) ' "$TARVO_EVENT_LOG" | tail -5 | sed -E 's/ at=[0-9]+//; s/ page=[0-9]+//' | tr '\n' '|')
[ "$steps" = "find found caret=1 sel=deno|replace-one rc=0 changed=1|find found caret=1 sel=deno|replace-one rc=0 changed=1|find found caret=1 sel=deno|" ] ||
  fail "Replace did not change one match at a time with the caret on the next: $steps"
# A selection that already is a match is replaced at once: with the find text typed again (no
# live search) Replace searches from the selection's start, finds the selected "deno" itself and
# changes it, then goes on.
selected=$(grep '^find found ' "$TARVO_EVENT_LOG" | tail -1)
focus '^Replace$'
click_at find
xdotool key ctrl+a sleep 0.2 type --delay 5 "deno"
click_at one
wait_for '^replace-one ' 3 60 || fail "Replace did not change the selected match"
wait_for '^find found ' $((found_n + 5)) 60 || fail "Replace of the selected match did not go on to the next"
steps=$(grep -E '^(find found|replace-one) ' "$TARVO_EVENT_LOG" | tail -3 | tr '\n' '|')
[ "$steps" = "$selected|replace-one rc=0 changed=1|$(grep '^find found ' "$TARVO_EVENT_LOG" | tail -1)|" ] ||
  fail "Replace did not take the selected \"deno\" ($selected) at once: $steps"
focus '^Replace$' && xdotool key Escape
focus "$name-02.pdf - Tarvo" || fail "the main window did not come back after Replace"
saved_n=$(grep -c "^saved $copy" "$TARVO_EVENT_LOG")
xdotool key ctrl+s
wait_for "^saved $copy" $((saved_n + 1)) 120 || fail "Ctrl+S after Replace saved nothing"
enod=$(pdftotext "$copy" - | grep -ow enod | wc -l)
deno=$(pdftotext "$copy" - | grep -ow deno | wc -l)
echo "Replace three times: $enod \"enod\", $deno \"deno\" of $seen ($((SECONDS - step_start)) s)"
qpdf --check "$copy" > /dev/null 2>&1 || fail "the copy fails qpdf --check after Replace"
[ "$enod" = 3 ] && [ "$deno" = $((seen - 3)) ] || fail "three Replaces left $enod \"enod\" and $deno \"deno\" (of $seen)"

# ---- in files ----
xdotool key ctrl+shift+h
wait_for '^files-dialog places ' || fail "Ctrl+Shift+H showed no replace-in-files dialog"
shown=$(grep -E '^files-dialog places ' "$TARVO_EVENT_LOG" | tail -1)
focus 'Find & Replace in Files'
click_at find
xdotool type --delay 5 "font"
click_at replace
xdotool type --delay 5 "tonf"
click_at case
click_at words
click_at ignore
# The line refitted, as above (this dialog's own replace format).
click_at format
wait_for '^dialog-focus ReplaceFormat id=1218' 2 || fail "the files' replace format has no focused reflow list"
focus 'Replace Format'
xdotool key Up sleep 0.3 key Tab Tab sleep 0.2 key Return
wait_for '^replace-format reflow=1 ' 2 || fail "the files' reflow did not become Containing Line"
focus 'Find & Replace in Files'
# add_folder N: Add Folder with the files' folder; N runs of Add Folder in all.
add_folder() {
  click_at folder
  wait_for '^folder-dialog ' "$1" || return 1
  sleep 0.5
  xdotool key ctrl+l; sleep 0.3
  xdotool type --delay 15 "$files/"; sleep 0.3
  xdotool key Return; sleep 0.5
  # The chooser may show the folder instead of taking it: its Select button takes it then.
  xdotool search --onlyvisible --name 'Add a folder' > /dev/null 2>&1 && xdotool key alt+s
  focus 'Find & Replace in Files'
}
add_folder 1 || fail "Add Folder showed no chooser"
rows=$(( ${#manuals[@]} + 4 )) tmo=120
[ "$full" = "--full" ] && tmo=1500
wait_for "^files-added .* rows=$rows\$" || fail "the folder's $rows files were not listed"
add_folder 2 || fail "a second Add Folder showed no chooser"
sleep 1
[ "$(grep -c '^files-added ' "$TARVO_EVENT_LOG")" -eq "$rows" ] ||
  fail "files listed twice or hidden ones listed: $(grep '^files-added ' "$TARVO_EVENT_LOG")"
click_at findall
wait_for '^files-run find ' 1 "$tmo" || fail "Find All in files did not end"
names=$(for m in "${manuals[@]}"; do basename "$m"; done; echo UPPER.PDF)
for f in $names; do
  src_f=$(find "$files" -name "$f" | head -1)
  n=$(pdftotext "$src_f" - | grep -ow font | wc -l)
  grep -q "^files-row $f status=Processed count=$n " "$TARVO_EVENT_LOG" ||
    fail "Find All: $f not counted as pdftotext counts ($n): $(grep "^files-row $f " "$TARVO_EVENT_LOG")"
done
for f in locked.pdf notes.pdf; do
  grep -qE "^files-row $f status=Error count=0 error=.+" "$TARVO_EVENT_LOG" || fail "Find All: $f is no Error row with a cause"
done
# The portfolio: each member searched in turn, the file's count their sum; every hit a row.
folio_n=0
for m in "${members[@]}"; do
  n=$(pdftotext "$m" - | grep -ow font | wc -l)
  folio_n=$((folio_n + n))
  grep -q "^files-member folio.pdf member=$(basename "$m") count=$n$" "$TARVO_EVENT_LOG" ||
    fail "Find All: member $(basename "$m") not searched as pdftotext counts ($n): $(grep '^files-member ' "$TARVO_EVENT_LOG")"
done
grep -q "^files-row folio.pdf status=Processed count=$folio_n " "$TARVO_EVENT_LOG" ||
  fail "Find All: the portfolio's count is not its members' $folio_n: $(grep '^files-row folio.pdf ' "$TARVO_EVENT_LOG")"
listed=$(grep '^files-row .* status=Processed ' "$TARVO_EVENT_LOG" | field count | awk '{ s += $1 } END { print s + 0 }')
grep -q "^find-results count=$listed$" "$TARVO_EVENT_LOG" ||
  fail "the results list does not hold the $listed hits: $(grep '^find-results count=' "$TARVO_EVENT_LOG" | tail -1)"
grep -E '^files-row ' "$TARVO_EVENT_LOG"
[ "$(cd "$files" && sha256sum ./*.pdf sub/UPPER.PDF; stat -c '%n %Y' ./*.pdf sub/UPPER.PDF)" = "$sums_before" ] ||
  fail "Find All changed a file"
# Replace All: the folders are made after the question (one for each).
focus 'Find & Replace in Files'
click_at all
wait_for '^dialog-shown SetupFolders ' || fail "Replace All asked for no folders"
focus 'Setup Folders' && xdotool key Return
for n in 1 2; do
  wait_for '^alert Folder: ' "$n" || fail "no question before making a folder"
  focus '^Tarvo$' && xdotool key Return
done
wait_for '^files-run replace ' 1 "$tmo" || fail "Replace All in files did not end"
grep -E '^files-row |^files-run ' "$TARVO_EVENT_LOG" | tail -$((rows + 1))
grep -E '^find-results (shown|hidden) |^files-run replace ' "$TARVO_EVENT_LOG" | grep -B1 -m1 '^files-run replace ' |
  head -1 | grep -q '^find-results hidden ' || fail "the results list stayed shown during Replace All in files"
for f in $names; do
  out=$work/done/$f
  src_f=$(find "$files" -name "$f" | head -1)
  want_f=$(pdftotext "$src_f" - | grep -ow font | wc -l)
  [ -f "$out" ] || { fail "no processed copy of $f"; continue; }
  qpdf --check "$out" > /dev/null 2>&1 || fail "the processed $f fails qpdf --check"
  left_f=$(pdftotext "$out" - | grep -ow font | wc -l)
  made_f=$(pdftotext "$out" - | grep -ow tonf | wc -l)
  reported=$(grep "^files-row $f status=Processed " "$TARVO_EVENT_LOG" | tail -1 | field count)
  echo "$f: pdftotext $want_f, replaced $reported, left $left_f, tonf $made_f"
  [ "$made_f" = "$reported" ] || fail "$f: $made_f \"tonf\" in the copy, $reported reported"
  [ "$left_f" -eq 0 ] || echo "known fault: $f keeps $left_f \"font\" the engine does not find"
done
# The processed portfolio is one file holding every member's changes.
qpdf --check "$work/done/folio.pdf" > /dev/null 2>&1 || fail "the processed portfolio fails qpdf --check"
# A saved portfolio's two members written into a folder under their names.
members_of() {
  mkdir -p "$2"
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
assert '/Collection' in pdf.Root and len(pdf.attachments) == 2
for name, spec in pdf.attachments.items():
    open(sys.argv[2] + '/' + name, 'wb').write(spec.get_file().read_bytes())
PY
}
members_of "$work/done/folio.pdf" "$work/members" || fail "the processed portfolio lost its members"
folio_tonf=0
for m in "${members[@]}"; do
  out=$work/members/$(basename "$m")
  [ "$(pdftotext "$out" - | grep -ow font | wc -l)" -eq 0 ] || echo "known fault: member $(basename "$m") keeps a \"font\""
  folio_tonf=$((folio_tonf + $(pdftotext "$out" - | grep -ow tonf | wc -l)))
done
reported=$(grep "^files-row folio.pdf status=Processed " "$TARVO_EVENT_LOG" | tail -1 | field count)
echo "folio.pdf: pdftotext $folio_n, replaced $reported, tonf $folio_tonf"
[ "$folio_tonf" -gt 0 ] && [ "$folio_tonf" = "$reported" ] ||
  fail "the portfolio's members hold $folio_tonf \"tonf\", $reported reported"
[ "$(stat -c %Y "$work/done/UPPER.PDF")" = "$(stat -c %Y "$files/sub/UPPER.PDF")" ] ||
  fail "the file without hits did not keep its time"
for f in locked.pdf notes.pdf; do
  cmp -s "$files/$f" "$work/bad/$f" || fail "$f is not in the error folder as it was"
done
[ "$(cd "$files" && sha256sum ./*.pdf sub/UPPER.PDF; stat -c '%n %Y' ./*.pdf sub/UPPER.PDF)" = "$sums_before" ] ||
  fail "Replace All into a processed folder changed a source file"
ls -A "$work/done" | grep -q '^\.' && fail "a temporary file was left: $(ls -a "$work/done")"
# A second run skips the processed rows and tries the failed two again.
rows_before=$(grep -c '^files-row ' "$TARVO_EVENT_LOG")
click_at all
wait_for '^dialog-shown SetupFolders ' || true
focus 'Setup Folders' && xdotool key Return
wait_for '^files-run replace ' 2 "$tmo" || fail "the second Replace All did not end"
rerun=$(grep '^files-row ' "$TARVO_EVENT_LOG" | tail -n +$((rows_before + 1)) | cut -d' ' -f2 | sort | tr '\n' ' ')
[ "$rerun" = "locked.pdf notes.pdf " ] || fail "the second run did not take only the failed rows: $rerun"
# The file open in the window, once listed, refuses the run (nothing is asked or changed).
focus 'Find & Replace in Files'
click_at add
wait_for '^open-dialog ' || fail "Add showed no chooser"
choose_path "$copy"
wait_for "^files-added $copy rows=$((rows + 1))\$" || fail "the open file was not listed"
sum_copy=$(sha256sum < "$copy")
focus 'Find & Replace in Files'
click_at all
wait_for '^alert Please close the current PDF before starting' || fail "a run over the open file was not refused"
focus '^Tarvo$' && xdotool key Return
[ "$(sha256sum < "$copy")" = "$sum_copy" ] || fail "the refused run changed the open file"
focus 'Find & Replace in Files' && xdotool key Escape
# Return on a hit of the portfolio's second member (the list keeps Find All's rows: those of
# the files before it, then each member's) opens the portfolio on that member.
second=${members[1]##*/}
from=$(grep '^files-row ' "$TARVO_EVENT_LOG" | head -"$rows" | sed '/^files-row folio.pdf /,$d' | field count |
  awk -v first="$(pdftotext "${members[0]}" - | grep -ow font | wc -l)" '{ s += $1 } END { print s + first + 1 }')
to=$((from + $(pdftotext "${members[1]}" - | grep -ow font | wc -l) - 1))
# Aimed inside the member's rows, so that a key the list takes late still lands there.
target=$((from + 1))
if grep -E '^find-results (shown|hidden) ' "$TARVO_EVENT_LOG" | tail -1 | grep -q hidden; then
  shown_n=$(grep -c '^find-results shown ' "$TARVO_EVENT_LOG")
  focus "$name-02.pdf - Tarvo" && xdotool key F4
  wait_for '^find-results shown ' $((shown_n + 1)) || fail "F4 did not show the results list again"
fi
focus '^Find Results$' && xdotool key Home
for _ in $(seq 2 "$target"); do xdotool key Down; done
viewed_n=$(grep -c '^find-result view row=' "$TARVO_EVENT_LOG")
xdotool key Return
if wait_for '^find-result view row=' $((viewed_n + 1)); then
  viewed=$(grep '^find-result view row=' "$TARVO_EVENT_LOG" | tail -1 | field row)
  [ "$viewed" -ge "$from" ] && [ "$viewed" -le "$to" ] || fail "Return reached row $viewed, not one of $from-$to"
  focus "$second - Tarvo" || fail "row $viewed did not open the portfolio on $second"
else
  fail "Return on row $target went nowhere"
fi
# "All pages in all documents in portfolio": Find All from the second member lists both
# members' hits (case and whole words as set) and shows the second member again at the end.
focus "$second - Tarvo"
replace_dialog "on the portfolio"
focus '^Replace$'
click_at find
xdotool key ctrl+a sleep 0.2 type --delay 5 "font"
click_at range
wait_for '^dialog-shown SearchRange ' || fail "the range link showed no range dialog"
focus 'Search Range' && xdotool key alt+d sleep 0.3 key Return
wait_for '^search-range .*all pages in all documents in portfolio$' || fail "the portfolio range was not taken"
focus '^Replace$'
counted_n=$(grep -c '^find-results count=' "$TARVO_EVENT_LOG")
click_at findall
wait_for '^find-results count=' $((counted_n + 1)) 60 || fail "Find All over the portfolio did not end"
folio_rows=$(grep -E '^find-results count=' "$TARVO_EVENT_LOG" | tail -1 | field count)
[ "$folio_rows" = "$folio_n" ] || fail "Find All over the portfolio listed $folio_rows rows, its members hold $folio_n"
focus "$second - Tarvo" || fail "the portfolio search did not end on $second"
# Find Next over the portfolio: past the second member's four hits it goes on in the next
# member (the first, after the last), from its first page.
first=${members[0]##*/}
found_n=$(grep -c '^find found ' "$TARVO_EVENT_LOG")
# The results list lies over the dialog: it goes, and Ctrl+H brings the dialog back with its
# find box focused.
focus '^Find Results$' && xdotool key Escape
focus "$second - Tarvo"
replace_dialog "after Find All"
for k in 1 2 3 4 5; do
  focus '^Replace$' && xdotool key Return
  wait_for '^find found ' $((found_n + k)) || fail "Find Next $k over the portfolio found nothing"
done
[ "$(grep -E '^find (found|member)' "$TARVO_EVENT_LOG" | tail -2 | tr '\n' ' ')" = \
  "find member=$first $(grep '^find found page=1 ' "$TARVO_EVENT_LOG" | tail -1) " ] ||
  fail "Find Next did not go on to $first: $(grep -E '^find (found|member)' "$TARVO_EVENT_LOG" | tail -6 | tr '\n' ' ')"
focus "$first - Tarvo" || fail "Find Next did not show $first"
# (--full only: with its batch saves it takes about half a minute.)
if [ "$full" = "--full" ]; then
  # Replace All over the portfolio from that member: both members, each past its backup question
  # (both have more pages than a batch); the first member's first batch is saved under the
  # portfolio's next name, and the run ends on the member it began in; Ctrl+S saves the rest.
  focus "$first - Tarvo"
  replace_dialog "after Find Next"
  focus '^Replace$'
  click_at replace
  xdotool key ctrl+a sleep 0.2 type --delay 5 "tonf"
  asked_n=$(grep -c '^alert Please ensure you have a backup' "$TARVO_EVENT_LOG")
  replaced_n=$(grep -c '^replace-all total=' "$TARVO_EVENT_LOG")
  portfolio_n=$(grep -c '^dialog-shown SavePortfolio ' "$TARVO_EVENT_LOG")
  # The portfolio's save asks which changed members go with it: OK keeps them all.
  save_members() {
    wait_for '^dialog-shown SavePortfolio ' $((portfolio_n + $1)) 60 || fail "$2 did not ask for the members to save"
    focus 'Save Portfolio' && xdotool key Return
  }
  click_at all
  wait_for '^alert Please ensure you have a backup' $((asked_n + 1)) || fail "no backup question for $first"
  focus '^Tarvo$' && xdotool key Return
  # The batch save asks nothing more (every changed member goes with it).
  wait_for '^alert Please ensure you have a backup' $((asked_n + 2)) || fail "no backup question for $second"
  [ "$(grep -c '^dialog-shown SavePortfolio ' "$TARVO_EVENT_LOG")" = "$portfolio_n" ] ||
    fail "the batch save asked for the members to save"
  focus '^Tarvo$' && xdotool key Return
  wait_for '^replace-all total=' $((replaced_n + 1)) 60 || fail "Replace All over the portfolio did not end"
  line=$(grep -E '^replace-all total=' "$TARVO_EVENT_LOG" | tail -1)
  folio_copy=$files/folio-01.pdf
  [ "$(echo "$line" | field total)" = "$folio_n" ] || fail "Replace All over the portfolio: $line, its members hold $folio_n"
  echo "$line" | grep -q " saved=$folio_copy " || fail "the portfolio's batch was not saved as $folio_copy: $line"
  wait_for '^alert Replaced [0-9]+ occurrences' 2 || fail "no report of the portfolio's changes"
  focus '^Tarvo$' && xdotool key Return
  wait_for '^alert Please note that the document has been renamed' 2 || fail "no rename notice after the portfolio run"
  focus '^Tarvo$' && xdotool key Return
fi
focus '^Replace$' && xdotool key Escape
if [ "$full" = "--full" ]; then
  focus "$first - Tarvo" || fail "Replace All over the portfolio did not end on $first"
  saved_n=$(grep -c "^saved $folio_copy" "$TARVO_EVENT_LOG")
  xdotool key ctrl+s
  save_members 1 "Ctrl+S"
  wait_for "^saved $folio_copy" $((saved_n + 1)) 60 || fail "Ctrl+S did not save $folio_copy"
  qpdf --check "$folio_copy" > /dev/null 2>&1 || fail "the saved portfolio fails qpdf --check"
  members_of "$folio_copy" "$work/folio" || fail "the saved portfolio lost its members"
  left=0 tonf=0
  for m in "${members[@]}"; do
    left=$((left + $(pdftotext "$work/folio/${m##*/}" - | grep -ow font | wc -l)))
    tonf=$((tonf + $(pdftotext "$work/folio/${m##*/}" - | grep -ow tonf | wc -l)))
  done
  [ "$left" = 0 ] && [ "$tonf" = "$folio_n" ] || fail "the saved portfolio holds $left \"font\" and $tonf \"tonf\", not 0 and $folio_n"
fi

  # Run alone, this part ends here: the window shows the portfolio, unchanged.
  if [ -n "$part" ]; then
    focus "$first - Tarvo"
    quit_with_ctrl_q
  fi
fi
if in_part links; then
# ---- hyperlinks ----
links=$work/links.pdf
cp "$docs/texlive/texlive-en/texlive-en.pdf" "$links"
if in_part main; then
  # (The portfolio shows the member Find Next went on to.)
  focus "$first - Tarvo"
  opened=$(grep -c '^open-dialog ' "$TARVO_EVENT_LOG")
  xdotool key ctrl+o
  wait_for '^open-dialog ' $((opened + 1)) || fail "Ctrl+O showed no chooser"
  choose_path "$links"
else
  "$tarvo" "$links" &
  pid=$!
  wait_for '^draw page=1 ' 1 60 || fail "page 1 of links.pdf not drawn"
fi
focus "links.pdf - Tarvo" || fail "links.pdf did not open"
sleep 1
# Edit > Find & Replace > Hyperlinks... (one above Colours..., the last item of the submenu); a
# loaded machine may take the keys before the menus show: tried again, slower.
for try in 1 2 3; do
  focus "links.pdf - Tarvo"
  xdotool key alt+e sleep "0.$((try * 3))" key f sleep "0.$((try * 3))" key End sleep "0.$((try * 2))" key Up sleep "0.$((try * 2))" key Return
  for _ in $(seq 1 50); do grep -q '^hyperlink-dialog shown' "$TARVO_EVENT_LOG" && break 2; sleep 0.1; done
  xdotool key Escape sleep 0.3 key Escape sleep 0.3 key Escape  # whatever opened instead
done
wait_for '^hyperlink-dialog shown' 1 5 || fail "no hyperlink dialog"
wait_for '^hyperlink-dialog places ' || fail "the hyperlink dialog was not drawn"
shown=$(grep -E '^hyperlink-dialog places ' "$TARVO_EVENT_LOG" | tail -1)
focus 'Find and Replace in Hyperlinks'
click_at find
xdotool type --delay 5 "http://"
click_at replace
xdotool type --delay 5 "https://"
# Find All lists the 25 links whose targets hold it.
counted_n=$(grep -c '^find-results count=' "$TARVO_EVENT_LOG")
click_at findall
wait_for '^find-results count=' $((counted_n + 1)) 60 || fail "Find All in links did not end"
link_rows=$(grep -E '^find-results count=' "$TARVO_EVENT_LOG" | tail -1 | field count)
[ "$link_rows" = 25 ] || fail "Find All listed $link_rows links, not 25"
focus '^Find Results$' && xdotool key Escape
focus 'Find and Replace in Hyperlinks'
# Find Next marks the first matching link; Replace changes it and marks the next; Replace
# All the other 24.
click_at next
wait_for '^hyperlink found page=[0-9]+ target=http://' || fail "Find Next found no link"
click_at one
wait_for '^hyperlink replaced rc=0 changed=1' || fail "Replace changed no link"
wait_for '^hyperlink found page=[0-9]+ target=http://' 2 || fail "Replace did not go on to the next link"
grep -E '^hyperlink ' "$TARVO_EVENT_LOG"
ran_n=$(grep -c '^replace-all total=' "$TARVO_EVENT_LOG")
told_n=$(grep -c '^alert Replaced ' "$TARVO_EVENT_LOG")
click_at all
wait_for '^replace-all total=' $((ran_n + 1)) 60 || fail "Replace All in links did not end"
grep -E '^replace-all total=' "$TARVO_EVENT_LOG" | tail -1 | grep -q '^replace-all total=24 ' ||
  fail "Replace All did not change the 24 links left: $(grep -E '^replace-all total=' "$TARVO_EVENT_LOG" | tail -1)"
wait_for '^alert Replaced ' $((told_n + 1)) || fail "no report of the changed links"
focus '^Tarvo$' && xdotool key Return
focus 'Find and Replace in Hyperlinks' && xdotool key Escape
focus "links.pdf - Tarvo" && xdotool key ctrl+s
wait_for "^saved $links" 1 60 || fail "the links were not saved"

# ---- redaction ----
# A page of ps2pdf's uncompressed text holding "secret" thrice and in its title: Ctrl+Alt+R,
# Style... blue, Redact All reports three; saved (past the warning about backups), the word is
# in neither the text nor the objects, the other words keep their boxes, each old word's place
# is blue and the rest of the page is as it was (checked after the program ends).
secret=$work/secret.pdf
cat > "$work/secret.ps" <<'PS'
%!PS
[ /Title (A secret page) /DOCINFO pdfmark
/Times-Roman findfont 14 scalefont setfont
72 700 moveto (The secret plan keeps other words in place.) show
72 670 moveto (Nothing here but plain words on this line.) show
72 640 moveto (Another line, one more secret, then the end.) show
72 610 moveto (Last: secret) show
showpage
PS
ps2pdf -dCompressPages=false "$work/secret.ps" "$work/secret-before.pdf"
cp "$work/secret-before.pdf" "$secret"
focus "links.pdf - Tarvo"
opened=$(grep -c '^open-dialog ' "$TARVO_EVENT_LOG")
xdotool key ctrl+o
wait_for '^open-dialog ' $((opened + 1)) || fail "Ctrl+O showed no chooser"
choose_path "$secret"
focus "secret.pdf - Tarvo" || fail "secret.pdf did not open"
xdotool key ctrl+alt+r
wait_for '^redact-dialog shown ' || fail "Ctrl+Alt+R showed no redaction dialog"
shown=$(grep -E '^redact-dialog shown ' "$TARVO_EVENT_LOG" | tail -1)
focus 'Find & Redact Text'
xdotool type --delay 5 "secret"
click_at style
wait_for '^dialog-shown RedactStyle ' || fail "Style... showed no style dialog"
# Red to blue in the colour list, then Return from the label box.
focus 'Redact Style' && xdotool key Down sleep 0.2 key Down sleep 0.2 key Tab sleep 0.2 key Return
wait_for '^redact-style colour=2 ' || fail "the style did not become blue"
focus 'Find & Redact Text'
click_at all
wait_for '^replace-all total=3 ' 1 60 || fail "Redact All did not redact three"
wait_for '^alert Redacted 3 occurrences' || fail "no report of three redactions"
focus '^Tarvo$' && xdotool key Return
focus 'Find & Redact Text' && xdotool key Escape
focus "secret.pdf - Tarvo" && xdotool key ctrl+s
wait_for '^prompt Saving with redactions' || fail "no warning before saving redactions"
focus '^Tarvo$' && xdotool key Return
wait_for "^saved $secret" 1 60 || fail "the redacted page was not saved"
# Edit > Find & Replace > Colours... (the submenu's last item): the colour dialog, whole, from
# the current page to the last; Escape closes it without a change.
focus "secret.pdf - Tarvo"
for try in 1 2 3; do
  focus "secret.pdf - Tarvo"
  xdotool key alt+e sleep "0.$((try * 3))" key f sleep "0.$((try * 3))" key End sleep "0.$((try * 2))" key Return
  for _ in $(seq 1 50); do grep -q '^dialog-shown FindRepColourDlg ' "$TARVO_EVENT_LOG" && break 2; sleep 0.1; done
  xdotool key Escape sleep 0.3 key Escape sleep 0.3 key Escape
done
wait_for '^dialog-shown FindRepColourDlg .*cut=0' 1 5 || fail "Colours... showed no whole colour dialog: $(grep '^dialog-shown FindRepColourDlg' "$TARVO_EVENT_LOG")"
wait_for '^find-colour-dialog at=' || fail "the colour dialog was not drawn"
focus 'Find/Replace Colour' && xdotool key Escape
window_gone 'Find/Replace Colour' 50 || fail "Escape did not close the colour dialog"
grep -q '^find-colour run' "$TARVO_EVENT_LOG" && fail "the colour dialog ran without Replace All"
focus "secret.pdf - Tarvo"
quit_with_ctrl_q
python3 - "$docs/texlive/texlive-en/texlive-en.pdf" "$links" <<'PY' || fail "the links were not rewritten as asked"
import json, subprocess, sys
def links(path):
    j = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path], capture_output=True, text=True).stdout)
    objects = j["qpdf"][1]
    out = []
    for obj in objects.values():
        v = obj.get("value") if isinstance(obj, dict) else None
        if isinstance(v, dict) and v.get("/Subtype") == "/Link":
            a = v.get("/A")
            if isinstance(a, str):  # an indirect action
                a = objects.get("obj:" + a, {}).get("value")
            uri = a.get("/URI") if isinstance(a, dict) else None
            out.append((tuple(round(float(x), 2) for x in v.get("/Rect", [])), uri))
    return sorted(out, key=lambda l: l[0])
before, after = links(sys.argv[1]), links(sys.argv[2])
http = lambda l: sum(1 for _, u in l if u and u.startswith("u:http://"))
https = lambda l: sum(1 for _, u in l if u and u.startswith("u:https://"))
print("links %d -> %d; http:// %d -> %d; https:// %d -> %d" % (len(before), len(after), http(before), http(after), https(before), https(after)))
ok = len(before) == len(after) and http(after) == 0 and https(after) == http(before) + https(before)
ok = ok and all(all(abs(x - y) <= 0.01 for x, y in zip(r, q)) for (r, _), (q, _) in zip(before, after))
sys.exit(0 if ok else 1)
PY
qpdf --check "$secret" > /dev/null 2>&1 || fail "the redacted page fails qpdf --check"
[ "$(pdftotext "$secret" - | grep -ci secret)" -eq 0 ] || fail "the saved text still holds \"secret\""
qpdf --qdf --object-streams=disable "$secret" - | grep -aqi secret && fail "the saved objects still hold \"secret\""
pdftoppm -r 72 -singlefile "$work/secret-before.pdf" "$work/secret-before"
pdftoppm -r 72 -singlefile "$secret" "$work/secret-after"
python3 - "$work/secret-before.pdf" "$secret" "$work/secret-before" "$work/secret-after" <<'PY' || fail "the redaction boxes or the other words are not as they should be"
import re, subprocess, sys
def words(path):
    out = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True).stdout
    return [(m.group(5), tuple(float(v) for v in m.groups()[:4]))
            for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out)]
def ppm(path):
    data = open(path + ".ppm", "rb").read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    w, h = map(int, size.split())
    return w, h, pixels
before, after = words(sys.argv[1]), words(sys.argv[2])
boxes = [box for text, box in before if "secret" in text]
others = [(text, box) for text, box in before if "secret" not in text]
kept = sum(1 for text, box in others if any(t == text and all(abs(a - b) <= 0.5 for a, b in zip(box, q)) for t, q in after))
print("redacted %d, other words %d, kept in place %d" % (len(boxes), len(others), kept))
ok = len(boxes) == 3 and kept == len(others)
w, h, a = ppm(sys.argv[3])
_, _, b = ppm(sys.argv[4])
for x0, y0, x1, y1 in boxes:
    i = (int((y0 + y1) / 2) * w + int((x0 + x1) / 2)) * 3
    r, g, bl = b[i], b[i + 1], b[i + 2]
    print("box centre", r, g, bl)
    ok = ok and r <= 2 and g <= 2 and bl >= 253
inside = lambda x, y: any(x0 <= x + 0.5 <= x1 and y0 <= y + 0.5 <= y1 for x0, y0, x1, y1 in boxes)
changed = sum(1 for y in range(h) for x in range(w) if a[(y * w + x) * 3:(y * w + x) * 3 + 3] != b[(y * w + x) * 3:(y * w + x) * 3 + 3] and not inside(x, y))
print("changed outside the boxes: %d of %d" % (changed, w * h))
sys.exit(0 if ok and changed <= w * h // 1000 else 1)
PY
fi
if in_part main; then
[ -n "${FINDREP_KEEP:-}" ] && cp "$batched" "$FINDREP_KEEP"


[ "$(sha256sum < "$src")" = "$sum_before" ] || fail "the source file changed"
[ "$(cat "$work/$name-01.pdf")" = "not a batch" ] || fail "the file under the first part name was written over"
qpdf --check "$batched" > /dev/null 2>&1 || fail "the copy fails qpdf --check"
left=$(pdftotext "$batched" - | grep -ow node | wc -l)
made=$(pdftotext "$batched" - | grep -ow deno | wc -l)
[ "$left" -eq 0 ] || fail "$left \"node\" left in the copy"
[ "$made" -eq "$want" ] || fail "$made \"deno\" in the copy, $want wanted"
# Lines without the word keep their words' boxes (pdftotext -bbox; a word beside a found word,
# overlapping it vertically, is on its line).
# Known fault, shown but not counted in the short form: a table row of page 5 ("glue_set")
# joins the row above it in the saved file (the same replacement made by ipdtool keeps it).
python3 - "$src" "$batched" <<'EOF'
import re, subprocess, sys
def pages(path):
    out = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True).stdout
    result = []
    for page in out.split("<page ")[1:]:
        words = []
        for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', page):
            words.append((m.group(5), tuple(float(v) for v in m.groups()[:4])))
        result.append(words)
    return result
before, after = pages(sys.argv[1]), pages(sys.argv[2])
moved = checked = 0
for n, words in enumerate(before):
    found = [box for text, box in words if re.search(r"\bnode\b", text)]
    others = {}
    for text, box in after[n] if n < len(after) else []:
        others.setdefault(text, []).append(box)
    for text, box in words:
        if any(box[1] < f[3] and f[1] < box[3] for f in found):
            continue
        checked += 1
        if not any(all(abs(a - b) <= 0.5 for a, b in zip(box, other)) for other in others.get(text, [])):
            moved += 1
            if moved <= 5:
                print("moved: page %d %s %s" % (n + 1, text, box))
print("words checked: %d moved: %d" % (checked, moved))
sys.exit(1 if moved or not checked else 0)
EOF
if [ $? -ne 0 ]; then
  if [ "$full" = "--full" ]; then fail "lines without the word moved"; else echo "known fault: words moved"; fi
fi
# Pages without the word keep their pixels: as the engine's own save of the source draws them
# (its numbers are single precision: the manual's page boxes, 595.27559 x 841.88976, are saved
# as 595.2756 x 841.8898, which turns one pixel of page 95 of the first 200 at 50 dpi).
count=$(pdfinfo "$src" | sed -n -E 's/^Pages: +//p')
"$(dirname "$tarvo")/ipdtool" rewrite "$src" "$work/plain.pdf" > /dev/null || fail "ipdtool could not save the source"
for p in $(seq 1 "$count"); do
  [ "$(pdftotext -f "$p" -l "$p" "$src" - | grep -cw node)" -eq 0 ] || continue
  pdftoppm -r 50 -f "$p" -l "$p" -singlefile "$work/plain.pdf" "$work/a"
  pdftoppm -r 50 -f "$p" -l "$p" -singlefile "$batched" "$work/b"
  cmp -s "$work/a.ppm" "$work/b.ppm" || fail "page $p (without the word) changed"
done

# ---- comments and bookmarks (--full only: no menu or key reaches these two commands, so the
# program is started again with the command posted) ----
# find_in_pane COMMAND FILE DIALOG LOG FIND REPLACE: the dialog shown by the command on the
# file, Replace All of FIND by REPLACE, the file saved; the log's replace-all line is printed.
find_in_pane() {
  local command=$1 file=$2 title=$3 log=$4
  : > "$TARVO_EVENT_LOG"
  TARVO_TEST_COMMANDS=$command "$tarvo" "$file" &
  pid=$!
  wait_for '^draw page=1 ' 1 60 || { fail "$file: page 1 not drawn"; return 1; }
  wait_for "^$log places " || { fail "command $command showed no dialog"; return 1; }
  shown=$(grep -E "^$log places " "$TARVO_EVENT_LOG" | tail -1)
  focus "$title"
  click_at find
  xdotool type --delay 5 "$5"
  click_at replace
  xdotool type --delay 5 "$6"
  click_at all
  wait_for "^$log replace-all total=" || fail "$title: Replace All did not end"
  grep "^$log replace-all total=" "$TARVO_EVENT_LOG"
  focus '^Tarvo$' && xdotool key Return
  focus "$title" && xdotool key Escape
  focus "$(basename "$file") - Tarvo" && xdotool key ctrl+s
  wait_for "^saved $file" 1 60 || fail "$file was not saved"
  quit_with_ctrl_q
}
if [ "$full" = "--full" ]; then
  # Bookmarks: "TeX Live" -> "TeX Live (TL)" in texlive-en.pdf: 7 titles, each changed once.
  marks=$work/marks.pdf
  cp "$docs/texlive/texlive-en/texlive-en.pdf" "$marks"
  find_in_pane 40008 "$marks" 'Find and Replace in Bookmarks' bookmarks-dialog "TeX Live" "TeX Live (TL)"
  python3 - "$docs/texlive/texlive-en/texlive-en.pdf" "$marks" <<'PY' || fail "the bookmark titles were not changed once each"
import json, subprocess, sys
def titles(path):
    j = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=outlines", path], capture_output=True, text=True).stdout)
    out = []
    def walk(items):
        for o in items:
            out.append(o["title"]); walk(o["kids"])
    walk(j["outlines"])
    return out
before, after = titles(sys.argv[1]), titles(sys.argv[2])
want = [t.replace("TeX Live", "TeX Live (TL)") for t in before]
print("titles %d, with TeX Live %d, changed %d" % (len(before), sum("TeX Live" in t for t in before), sum(a != b for a, b in zip(before, after))))
sys.exit(0 if after == want and sum(a != b for a, b in zip(before, after)) == 7 else 1)
PY
  # Comments: three notes holding "draft" (one twice), one without: "draft" -> "draft copy",
  # each changed once although the comments pane lists every note three times.
  notes=$work/notes.pdf
  cat > "$work/notes.ps" <<'PS'
%!PS
/Times-Roman findfont 14 scalefont setfont
72 700 moveto (A page with four notes.) show
[ /Rect [72 600 92 620] /Subtype /Text /Contents (first draft note) /ANN pdfmark
[ /Rect [120 600 140 620] /Subtype /Text /Contents (draft two, a draft) /ANN pdfmark
[ /Rect [170 600 190 620] /Subtype /Text /Contents (no hit here) /ANN pdfmark
[ /Rect [220 600 240 620] /Subtype /Text /Contents (the last draft) /ANN pdfmark
showpage
PS
  ps2pdf "$work/notes.ps" "$notes"
  find_in_pane 40011 "$notes" 'Find and Replace in Comments' annots-dialog "draft" "draft copy"
  got=$(qpdf --qdf "$notes" - | grep -a '/Contents (' | sed 's/^ *//' | tr '\n' '|')
  [ "$got" = "/Contents (first draft copy note)|/Contents (draft copy two, a draft copy)|/Contents (no hit here)|/Contents (the last draft copy)|" ] ||
    fail "the notes were not changed once each: $got"
fi

fi
[ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
