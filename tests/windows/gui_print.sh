#!/usr/bin/env bash
# Printing from the command line under a virtual X server (run by xvfb-run), to a print
# server of the test's own: cupsd in the foreground on a private socket (CUPS_SERVER), run in
# a mount namespace of its own whose /etc/cups is the test's folder, so that its PDF queue
# (the CUPS-PDF backend, the default printer) writes into the test's folder. Needs root (the
# print server and the PDF backend run as root), as here and in CI; skipped otherwise.
# - "tarvo /p" of three pages, the second landscape, fit to page: one job; each page of the
#   PDF it writes, trimmed, within 5% of its pixels (fuzz 15%) of its source trimmed (the
#   landscape page turned a quarter clockwise); each page fills the paper's width or height;
#   the paper's top and bottom edges stay white. The run starts no font example pictures and
#   draws no window (it keeps its window hidden), leaving the last shown window's placement.
# - The same with "greyscale" set: every printed pixel grey (R, G and B within 2 of each other).
# - A copy that forbids printing (qpdf --print=none): "The security settings on this PDF do
#   not allow printing.", exit code 1, no job.
# - A stripe of page 2 failing (a test switch): "Printing failed", exit code 1, page 3 never
#   printed, no job.
# - File > Print (Ctrl+P) on the open file at GDK_DPI_SCALE=1.5: the print dialog is whole
#   (screenshot kept in TARVO_SCREENSHOTS when set); "Current page" prints a job of that page
#   alone.
# Usage: gui_print.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in qpdf pdftoppm pdfinfo convert compare ps2pdf; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done
# shellcheck source=print_server.sh
source "$here/print_server.sh"
trap 'stop_print_server; cleanup' EXIT
start_print_server "$work" || exit 77

# Three pages: A4 portrait, A4 landscape, A4 portrait, each with text and shapes away from the
# edges.
cat > "$work/three.ps" <<'PS'
%!PS
/Helvetica-Bold findfont 36 scalefont setfont
<< /PageSize [595 842] >> setpagedevice
0.8 0.1 0.1 setrgbcolor 80 500 300 200 rectfill
0 setgray 80 420 moveto (First page) show
0 0 0.7 setrgbcolor 6 setlinewidth 80 100 moveto 500 300 lineto stroke
showpage
<< /PageSize [842 595] >> setpagedevice
0.1 0.6 0.1 setrgbcolor 60 300 400 200 rectfill
0 setgray 500 200 moveto (Wide page) show
0 setgray 700 80 80 80 rectfill
showpage
<< /PageSize [595 842] >> setpagedevice
0 0 0.8 setrgbcolor 300 600 moveto 300 600 150 0 360 arc fill
0 setgray 100 200 moveto (Third page) show
showpage
PS
ps2pdf "$work/three.ps" "$work/three.pdf" || { echo "no ghostscript"; exit 77; }
printf '[CTarvoPrintDialog]\nfitToPage=1\n' >> "$work/config/tarvo/profile.ini"

# jobs: the number of jobs the server has had.
jobs() { lpstat -W all -o 2>/dev/null | wc -l; }
# print_file FILE [ENV...]: "tarvo /p FILE" (with the environment settings); its exit code.
print_file() {
  local file=$1
  shift
  env "$@" "$tarvo" /p "$file" &
  pid=$!
}

# printed_file: the PDF the queue wrote, in $out ("" when none came within 30 s), once the
# server has no job left.
printed_file() {
  out=
  for _ in $(seq 1 300); do
    out=$(find "$cups/out" -name '*.pdf' -size +0 | head -1)
    [ -n "$out" ] && [ "$(lpstat -o 2>/dev/null | wc -l)" -eq 0 ] && break
    sleep 0.1
  done
  sleep 0.5
}

# ---- three pages, fit to page (font examples allowed: a run that prints and ends makes none),
# the window of an earlier run maximised: the hidden run keeps its placement.
printf '[Window Positions]\nMainFrame=30 40 900 700\n[Window Maximised]\nMainFrame=TRUE\n' >> "$work/config/tarvo/profile.ini"
print_file "$work/three.pdf" -u TARVO_NO_FONT_EXAMPLES
wait_for '^print page=3 ' 1 60 || fail "page 3 was not printed"
wait_exit 60
[ "$rc" -eq 0 ] || fail "exit code $rc after printing"
grep -q '^font-examples started' "$TARVO_EVENT_LOG" && fail "printing from the command line rendered font examples"
grep -q '^draw page=' "$TARVO_EVENT_LOG" && fail "printing from the command line drew its window"
grep -q -x 'MainFrame=30 40 900 700' "$work/config/tarvo/profile.ini" &&
  grep -q -x 'MainFrame=TRUE' "$work/config/tarvo/profile.ini" || fail "the hidden print run changed the window's placement"
sed -i '/^MainFrame=/d' "$work/config/tarvo/profile.ini"
printed_file
if [ -z "$out" ]; then
  fail "the queue wrote no PDF: $(lpstat -W all -o; tail -5 "$cups/log/error_log")"
else
  pages=$(pdfinfo "$out" | sed -n 's/^Pages: *//p')
  [ "$pages" = 3 ] || fail "the job holds $pages pages, not 3"
  pdftoppm -r 50 -png "$work/three.pdf" "$work/src"
  pdftoppm -r 50 -png "$out" "$work/got"
  for n in 1 2 3; do
    src=$(ls "$work"/src-*"$n".png) got=$(ls "$work"/got-*"$n".png)
    turn=0
    [ "$n" = 2 ] && turn=90
    convert "$src" -rotate "$turn" -trim +repage "$work/src$n.png"
    # The edges of the paper: white, not dark bands of a page turned into one image.
    for edge in north south; do
      v=$(convert "$got" -gravity "$edge" -crop 100%x1%+0+0 +repage -format '%[fx:minima]' info:)
      awk -v v="$v" 'BEGIN { exit !(v > 0.9) }' || fail "page $n: the paper's $edge edge is dark (darkest $v)"
    done
    convert "$got" -trim +repage "$work/got$n.png"
    size=$(identify -format '%wx%h' "$work/src$n.png")
    convert "$work/got$n.png" -resize "$size!" "$work/fit$n.png"
    ae=$(compare -metric AE -fuzz 15% "$work/src$n.png" "$work/fit$n.png" null: 2>&1)
    total=$(identify -format '%[fx:w*h]' "$work/src$n.png")
    echo "page $n: $ae of $total pixels differ"
    awk -v a="${ae%% *}" -v t="$total" 'BEGIN { exit !(a + 0 <= 0.05 * t) }' ||
      fail "printed page $n differs from its source in $ae of $total pixels"
    line=$(grep -E "^print page=$n " "$TARVO_EVENT_LOG" | tail -1)
    size=$(echo "$line" | sed -E 's/.* size=([0-9]+x[0-9]+).*/\1/') area=$(echo "$line" | sed -E 's/.* area=([0-9]+x[0-9]+).*/\1/')
    [ "${size%x*}" = "${area%x*}" ] || [ "${size#*x}" = "${area#*x}" ] ||
      fail "page $n does not fill the paper: $line"
  done
  grep -q '^print page=2 .* turned=1' "$TARVO_EVENT_LOG" || fail "the landscape page was not turned: $(grep '^print page=2 ' "$TARVO_EVENT_LOG")"
fi

# ---- greyscale
rm -f "$cups/out"/*.pdf
profile=$work/config/tarvo/profile.ini
cp "$profile" "$work/profile.colour"
printf '[GeneralInfo]\nUserName=Tester\n[CTarvoPrintDialog]\nfitToPage=1\ngreyscale=1\n' > "$profile"
print_file "$work/three.pdf"
wait_for '^print page=3 ' 1 60 || fail "page 3 was not printed in greyscale"
wait_exit 60
printed_file
if [ -n "$out" ]; then
  pdftoppm -r 30 -png "$out" "$work/grey"
  for page in "$work"/grey-*.png; do
    convert "$page" -channel R -separate "$work/r.png"
    convert "$page" -channel G -separate "$work/g.png"
    convert "$page" -channel B -separate "$work/b.png"
    rg=$(compare -metric AE -fuzz 1% "$work/r.png" "$work/g.png" null: 2>&1)
    gb=$(compare -metric AE -fuzz 1% "$work/g.png" "$work/b.png" null: 2>&1)
    [ "${rg%% *}" = 0 ] && [ "${gb%% *}" = 0 ] || fail "$(basename "$page") is not grey: $rg, $gb pixels differ"
  done
else
  fail "the greyscale job wrote no PDF"
fi
cp "$work/profile.colour" "$profile"
before=$(jobs)

# ---- a copy that forbids printing
: > "$TARVO_EVENT_LOG"
qpdf --encrypt "" owner 256 --print=none -- "$work/three.pdf" "$work/locked.pdf"
print_file "$work/locked.pdf"
wait_for '^alert The security settings on this PDF do not allow printing\.' || fail "printing a locked copy was not refused"
# The run's window stays hidden: the alert, titled as the program, takes the key.
focus '^Tarvo$'; xdotool key Return
wait_exit 30
[ "$rc" -eq 1 ] || fail "exit code $rc after a refused print"
grep -q '^print page=' "$TARVO_EVENT_LOG" && fail "a page of the locked copy was printed"

# ---- a stripe of page 2 fails
: > "$TARVO_EVENT_LOG"
print_file "$work/three.pdf" TARVO_TEST_PRINT_FAIL_PAGE=2
wait_for '^alert Printing failed' 1 60 || fail "the failed stripe did not say 'Printing failed'"
focus '^Tarvo$'; xdotool key Return
wait_exit 30
[ "$rc" -eq 1 ] || fail "exit code $rc after a failed print"
grep -q '^print page=3 ' "$TARVO_EVENT_LOG" && fail "page 3 was printed after the failure"
grep -q '^print-failed page=2' "$TARVO_EVENT_LOG" || fail "the failure was not on page 2"
sleep 2
[ "$(jobs)" = "$before" ] || fail "a refused or failed print sent a job: $(lpstat -W all -o)"

# ---- the print dialog, current page
: > "$TARVO_EVENT_LOG"
rm -f "$cups/out"/*.pdf
GDK_DPI_SCALE=1.5 "$tarvo" "$work/three.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "three.pdf not drawn"
focus 'three.pdf - Tarvo'
xdotool key ctrl+p
if wait_for '^dialog Print cut=' 1 60; then
  grep -q '^dialog Print cut=0' "$TARVO_EVENT_LOG" || fail "the print dialog is cut: $(grep '^dialog Print cut=' "$TARVO_EVENT_LOG")"
  sleep 0.5
  if [ -n "${TARVO_SCREENSHOTS:-}" ]; then
    mkdir -p "$TARVO_SCREENSHOTS"
    import -window root "$TARVO_SCREENSHOTS/print-dialog-1.5.png" 2>/dev/null
  fi
  xdotool key alt+u; sleep 0.3; xdotool key Return
  wait_for '^print-end printed=1' 1 60 || fail "the current page was not printed"
  [ "$(grep -c '^print page=' "$TARVO_EVENT_LOG")" = 1 ] && grep -q '^print page=1 ' "$TARVO_EVENT_LOG" ||
    fail "Current page printed: $(grep '^print page=' "$TARVO_EVENT_LOG")"
  printed_file
  [ -n "$out" ] && [ "$(pdfinfo "$out" | sed -n 's/^Pages: *//p')" = 1 ] || fail "the current page's job: ${out:-none}"
else
  fail "Ctrl+P showed no print dialog"
fi
focus 'three.pdf - Tarvo' && quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "print checks passed"
exit $((failures > 0))
