#!/usr/bin/env bash
# Crash report under a virtual X server (run by xvfb-run): the test switch TARVO_TEST_CRASH
# makes the program fault (a write to an unmapped page) in a hidden command once the open
# document has unsaved edits. The report and the dump are written into the shared data
# folder and name the command, the crash reporter beside the program gets its arguments, the
# user's file is unchanged; the next start tells of the crash once and offers the recovery
# copy, which opens with the typed text while the user's file stays as it was.
# The guard's handler is installed in main, after the address sanitizer's own, and takes the
# fatal signals over from it (the sanitizer lets a program install its own handler), so this
# runs the same in the sanitizer build.
# Usage: gui_crash.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf
cp "$sample" "$work/user.pdf"
before=$(sha256sum < "$work/user.pdf")
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
# A recording crash reporter (the program looks for one beside itself or at this variable).
cat > "$work/reporter.sh" <<SCRIPT
#!/bin/sh
printf '%s|%s\n' "\$1" "\$2" > "$work/reporter.args"
SCRIPT
chmod +x "$work/reporter.sh"

: > "$TARVO_EVENT_LOG"
TARVO_TEST_CRASH=segv TARVO_CRASH_REPORTER=$work/reporter.sh "$tarvo" "$work/user.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus "user.pdf - Tarvo"
locate
# An edit: the text tool, a click after "Lorem", a few letters typed.
click_after_lorem "$work/user.pdf"
wait_for '^text-open page=1' || fail "the click did not open the line"
xdotool type --delay 50 " Zanzibar"
# The crash: the program ends (the reporter started, exit code 0) within 30 s.
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "the test switch did not crash the program"; kill -9 "$pid"; fi
wait "$pid"; rc=$?; pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the crash with a reporter"
reports=$work/data/tarvo
for f in ERRORLOG.TXT CRASH.DMP; do [ -s "$reports/$f" ] || fail "$f not written"; done
grep -q 'caused an Access Violation (signal 11)' "$reports/ERRORLOG.TXT" || fail "the report does not name the fault"
grep -q 'Command being carried out: 40990' "$reports/ERRORLOG.TXT" || fail "the report does not name the command"
grep -q "Last PDF Opened - $work/user.pdf" "$reports/ERRORLOG.TXT" || fail "the report does not name the document"
grep -q '^Signal: 11 (an Access Violation)' "$reports/CRASH.DMP" || fail "the dump does not name the signal"
grep -q 'Command being carried out: 40990' "$reports/CRASH.DMP" || fail "the dump does not name the command"
grep -q "^Backtrace:" "$reports/CRASH.DMP" && grep -q "tarvo" "$reports/CRASH.DMP" || fail "the dump has no backtrace or modules"
for _ in $(seq 1 50); do [ -s "$work/reporter.args" ] && break; sleep 0.1; done
[ "$(cat "$work/reporter.args" 2>/dev/null)" = "tarvo|$reports" ] || fail "reporter arguments: $(cat "$work/reporter.args" 2>/dev/null)"
[ "$(sha256sum < "$work/user.pdf")" = "$before" ] || fail "the crash changed the user's file"

# The next start: the notice names the report and offers the recovered document; Yes opens
# the file, whose recovery copy is offered (Yes) and saved under the proposed name (in the
# working folder: no document is open yet to lend its folder).
: > "$TARVO_EVENT_LOG"
tarvo=$(realpath "$tarvo")
cd "$work" || exit 1
"$tarvo" &
pid=$!
wait_for "^crash-notice report=$reports/ERRORLOG.TXT recovered=$work/user.pdf$" || fail "no crash notice"
grep -q "^alert Tarvo closed unexpectedly.*ERRORLOG.TXT.*Open it now" "$TARVO_EVENT_LOG" || fail "the notice does not read as it should"
focus '^Tarvo$'; xdotool key Return
wait_for "^alert An 'autosave' backup" || fail "the recovery copy was not offered"
sleep 0.3; xdotool key Return
wait_for '^save-dialog user \(recovered\)\.pdf' || fail "no save dialog for the recovered copy"
sleep 0.5; xdotool key Return
wait_for "^loaded $work/user \(recovered\)\.pdf" || fail "the recovered copy did not open"
pdftotext "$work/user (recovered).pdf" - 2>/dev/null | grep -q Zanzibar || fail "the recovered copy lacks the typed text"
[ "$(sha256sum < "$work/user.pdf")" = "$before" ] || fail "recovery changed the user's file"
quit_with_ctrl_q
# Told once.
: > "$TARVO_EVENT_LOG"
"$tarvo" &
pid=$!
wait_for '^ready' || fail "the third start did not finish"
grep -q '^crash-notice' "$TARVO_EVENT_LOG" && fail "the crash was told twice"
kill "$pid"; wait "$pid" 2>/dev/null; pid=

echo "failures: $failures"
[ "$failures" -eq 0 ]
