#!/usr/bin/env bash
# Damaged files under a virtual X server (run by xvfb-run): a page whose font's embedded
# program cannot be opened is drawn with a substitute and the user is told; a file whose
# cross-reference had to be rebuilt says so when it opens. Waits poll the event log with a bound.
# Usage: gui_damaged.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
command -v qpdf > /dev/null || { echo "qpdf missing: skipped"; exit 0; }
python3 "$here/../tools/damaged_fixtures.py" "$corpus" "$work" || { echo "no fixtures"; exit 1; }

"$tarvo" "$work/badfont.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
wait_for '^font-damaged page=1 font=BAAAAA\+DejaVuSans$' || fail "the damaged font was not reported"
if focus 'badfont.pdf - Tarvo'; then xdotool key ctrl+q; else fail "no window"; kill "$pid"; fi
wait "$pid"; pid=

: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/cut.pdf" &
pid=$!
wait_for '^loaded .*cut.pdf' || fail "the cut file did not open"
wait_for '^document-repaired$' || fail "the repaired file was not reported"
if focus 'cut.pdf - Tarvo'; then xdotool key ctrl+q; else fail "no window"; kill "$pid"; fi
wait "$pid"; pid=

[ "$failures" -eq 0 ] && echo "gui damaged: all checks passed"
exit "$failures"
