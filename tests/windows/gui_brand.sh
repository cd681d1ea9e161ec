#!/usr/bin/env bash
# The branded edition Dorvanta, under a virtual X server (run by xvfb-run): its library exports
# the eleven OEM functions and nothing else; its 22 ribbon definitions are well-formed XML with
# the same command ids. Started as Dorvanta beside a partner library of three items: the ribbon
# has 6 tabs and 4 context tabs, 20 menu buttons numbered, and its help menu begins with the
# partner's "MyDorvanta"; sample 003's image selected with the object tool brings the "Image"
# tab. With "UseRibbons" 0 the classic menus get "MyDorvanta" before Help with 18x18 pictures,
# and the partner item that answers 7 closes the program and starts one new instance.
# Usage: gui_brand.sh TARVO CORPUS LIBRARY PARTNER RIBBONS
set -u
tarvo=$1 corpus=$2 library=$3 partner=$4 ribbons=$5
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v nm >/dev/null && command -v xmllint >/dev/null || { echo "no nm or xmllint"; exit 77; }
sample=$corpus/samples/003-pdflatex-image_pdflatex-image.pdf
[ -f "$sample" ] || { echo "no corpus"; exit 77; }
[ -d "${TARVO_HOME:-}" ] || { echo "no installation folder"; exit 77; }

# The exports: the eleven OEM functions are the only code the library shows.
exports=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort | tr '\n' ' ')
want="OEMAdjustToolbarDocks OEMCompanyName OEMFreeMenuImages OEMGetMenuImages OEMInsertMenu OEMMainFrameCreateToolbars OEMMainFrameODSet OEMProcessMenuItem OEMProductFile OEMThumbnailToolbar OEMVisualManager "
[ "$exports" = "$want" ] || fail "the library exports '$exports'"

# The definitions: 22, each well-formed, each with the English one's ids.
ids() { tr -d ' \n' < "$1" | grep -o '<ID><NAME>[^<]*</NAME><VALUE>[0-9]*</VALUE>' | sed 's/<[^>]*>/ /g' | sort; }
count=0
english=$(ids "$ribbons/en-GB.xml")
for f in "$ribbons"/*.xml; do
  count=$((count + 1))
  xmllint --noout "$f" || fail "$(basename "$f") is not well-formed"
  [ "$(ids "$f")" = "$english" ] || fail "$(basename "$f") has other ids than en-GB.xml"
done
[ "$count" = 22 ] || fail "$count ribbon definitions"
echo "ribbon ids: $(echo "$english" | wc -l)"

# The edition's installation folder: the program's resources, the library, the partner.
mkdir -p "$work/home"
for f in "$TARVO_HOME"/*; do ln -s "$f" "$work/home/"; done
ln -s "$library" "$work/home/DorvantaSup.so"
ln -s "$partner" "$work/home/libzorv_inet2.so"
echo 'iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAGUlEQVR4nGM4ISf3nxLMMGrAqAGjBgwXAwAG2gMfBgtJvQAAAABJRU5ErkJggg==' |
  base64 -d > "$work/item.png"
export TARVO_HOME=$work/home TARVO_TEST_PRODUCT=Dorvanta ZORV_STUB_LOG=$work/partner.log ZORV_STUB_IMAGE=$work/item.png
cp "$sample" "$work/image.pdf"

# The ribbon, its clean-up with the partner's sub-menu, the image's context tab.
"$tarvo" "$work/image.pdf" /view=Fit &
pid=$!
wait_for '^ribbon loaded categories=10 numbered=20$' || fail "the ribbon was not loaded whole"
grep -q '^ribbon tabs=6 contexts=4$' "$TARVO_EVENT_LOG" || fail "not 6 tabs and 4 context tabs"
wait_for '^ribbon help items=[0-9]+ first=MyDorvanta$' || fail "the help menu does not begin with MyDorvanta"
if wait_for '^draw page=1 '; then
  settle_draw
  focus 'image.pdf'
  xdotool key v; wait_for '^mode 12$' || fail "object tool not selected"
  # The image stands at 147.6..447.6 x 229.3..429.3 points from the top left.
  xdotool mousemove "$(sx 297)" "$(sy 329)" sleep 0.6 click 1
  wait_for '^select count=1' || fail "the click on the image selected nothing"
  wait_for '^ribbon context 52775 shown=1$' || fail "the Image context tab was not shown"
  wait_for '^ribbon active Image$' || fail "the Image tab is not in front"
fi
quit_with_ctrl_q

# Classic menus: the partner menu before Help, its pictures, its item that restarts.
sed -i 's/^\[Settings\]$/[Settings]\nUseRibbons=0/' "$work/config/tarvo/profile.ini"
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/image.pdf" &
pid=$!
wait_for '^menu-bar .*,MyDorvanta,[^,]+$' || fail "no MyDorvanta menu before the last menu"
grep -q '^menu-image 30001 size=18x18$' "$TARVO_EVENT_LOG" || fail "no 18x18 picture for the partner's first item"
grep -q '^ribbon loaded' "$TARVO_EVENT_LOG" && fail "a ribbon with UseRibbons 0"
if wait_for '^draw page=1 '; then
  focus 'image.pdf'
  # Help by its key, one step left to the partner's menu; its second entry restarts.
  xdotool key alt+h sleep 0.5 key Left sleep 0.4 key Down sleep 0.3 key Return
  for _ in $(seq 1 100); do grep -q '^process 3$' "$work/partner.log" 2>/dev/null && break; sleep 0.1; done
  grep -q '^process 3$' "$work/partner.log" 2>/dev/null || fail "the partner's item was not run"
  wait_exit 30
  grep -q '^shutdown 0$' "$work/partner.log" || fail "the partner was not shut down"
  # One new instance of the program, with no arguments (this run's: other checks may have
  # programs of their own running, told apart by the event log their environment names).
  ours() {
    local p
    for p in $(pgrep -x -f "$tarvo"); do
      tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "TARVO_EVENT_LOG=$TARVO_EVENT_LOG" && echo "$p"
    done
  }
  found=
  for _ in $(seq 1 100); do
    found=$(ours)
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ "$(echo "$found" | grep -c .)" = 1 ] || fail "not one new instance after the restart (${found:-none})"
  for p in $found; do kill "$p" 2>/dev/null; done
fi

[ "$failures" -eq 0 ] && echo "gui brand: all checks passed"
exit "$failures"
