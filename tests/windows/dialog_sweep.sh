#!/usr/bin/env bash
# Dialogs opened as if chosen from the menus (TARVO_TEST_COMMANDS) on the 4-page pdflatex
# sample (the problem report on the picture sample), each judged whole through the
# accessibility tree (atspi_whole.py: every control inside the dialog, none overlapping, each
# text inside its control) and by the program's own "cut=" count. One program start per dialog
# and scale; prints one line per dialog and a summary. SET "documents" (the default): every
# document dialog of the File, Document, Text and Help menus, at the default text size and at
# 1.5x; on demand (not a CTest entry: about two minutes):
#   xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- bash tests/windows/dialog_sweep.sh TARVO CORPUS
# SET "text": the font, word count, change log, spelling and substitution dialogs at the SCALEs
# given, each also walked with Tab (atspi_tabs.py: every enabled control reached), closed with
# Escape and kept as a screenshot (in TARVO_SCREENSHOTS when set).
# Usage: dialog_sweep.sh TARVO CORPUS [SET [SCALE...]]
set -u
tarvo=$1
corpus=$2
set=${3:-documents}
shift $(($# < 3 ? $# : 3))
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 1.5)
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v xdotool >/dev/null && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "xdotool or pyatspi missing"; exit 77; }
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
[ -f "$sample" ] || { echo "no sample $sample"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
shots=${TARVO_SCREENSHOTS:-$work}

# Command id and the menu entry it stands for.
if [ "$set" = text ]; then
  dialogs=(
    "3009 Document > Fonts..."
    "3247 Document > Word Count..."
    "3141 Document > Change Log..."
    "3244 File > Font Report..."
    "3073 Edit > Check Spelling..."
    "4154 Translate > Local > Font Substitutions..."
  )
else
  dialogs=(
    "4480 File > Join..."
    "40019 File > Bates Numbering..."
    "3032 File > Problem Report..."
    "40419 File > Compare PDFs..."
    "3149 Document > Properties..."
    "3150 Document > Security..."
    "3006 Document > User Restrictions..."
    "4623 Document > Labels..."
    "3120 Help > Suggestions..."
  )
fi

whole=0 cut=0 missing=0
for scale in "${scales[@]}"; do
  for entry in "${dialogs[@]}"; do
    id=${entry%% *} name=${entry#* }
    # The problem report needs a page with problems to report: the picture sample's.
    if [ "$id" = 3032 ]; then cp "$corpus/samples/003-pdflatex-image_pdflatex-image.pdf" "$work/sweep.pdf"; else cp "$sample" "$work/sweep.pdf"; fi
    : > "$TARVO_EVENT_LOG"
    GDK_DPI_SCALE=$scale TARVO_TEST_COMMANDS=$id "$tarvo" "$work/sweep.pdf" &
    pid=$!
    # The dialog: the program's shown window other than its main one.
    title=""
    for _ in $(seq 1 150); do
      for w in $(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null); do
        t=$(xdotool getwindowname "$w" 2>/dev/null)
        case "$t" in '' | 'sweep.pdf - Tarvo' | Tarvo) ;; *) title=$t ;; esac
      done
      [ -n "$title" ] && break
      sleep 0.2
    done
    if [ -z "$title" ]; then
      echo "scale $scale: $name ($id): no dialog shown"
      missing=$((missing + 1))
    else
      sleep 0.5
      shown=$(grep -E '^dialog-shown ' "$TARVO_EVENT_LOG" | head -1)
      verdict=$(timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$title" < /dev/null 2>&1 | tail -1)
      if ! grep -q ' cut=[1-9]' <<< "$shown" && grep -q ' faults=0' <<< "$verdict"; then
        whole=$((whole + 1))
        echo "scale $scale: $name ($id): $verdict${shown:+ ($shown)}"
      else
        cut=$((cut + 1))
        echo "scale $scale: $name ($id): NOT WHOLE: $verdict; ${shown:-no dialog-shown line}"
      fi
      if [ "$set" = text ]; then
        import -window root "$shots/sweep-$id-$scale.png" 2>/dev/null
        if focus "$title"; then
          tabs=$(timeout 60 /usr/bin/python3 "$here/atspi_tabs.py" "$title" < /dev/null 2>&1)
          echo "scale $scale: $name ($id): $(tail -1 <<< "$tabs")"
          grep -q '^tabs .* reachable=\([0-9]*\) reached=\1 ' <<< "$tabs" || fail "$name at ${scale}x: Tab does not reach every control: $(grep -v '^tabs ' <<< "$tabs" | tr '\n' ';')"
          focus "$title" && xdotool key Escape
          window_gone "^$title\$" 50 || fail "$name at ${scale}x: Escape did not close the dialog"
        else
          fail "$name at ${scale}x: the dialog did not take the keyboard"
        fi
      fi
    fi
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
  done
done
echo "dialog sweep: $whole whole, $cut not whole, $missing not shown, of $((${#scales[@]} * ${#dialogs[@]}))${set/documents/}"
[ "$cut" -eq 0 ] && [ "$missing" -eq 0 ] && [ "$failures" -eq 0 ]
