#!/usr/bin/env bash
# Start-up requests of the command line under a virtual X server (run by xvfb-run): two files
# named start without a document and reach the view as a drop of two files; /newDoc makes an
# untitled document of the asked pages; a picture makes a one-page document of it; preferences
# whose language is the placeholder "KESTU" ask for a language once, and the choice is saved.
# Every wait polls the program's event log with a bound; nothing depends on timing.
# Usage: gui_start.sh TARVO CORPUS
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf
cp "$sample" "$work/one.pdf"
cp "$sample" "$work/two.pdf"

# run ARGS...: starts the program and waits until start-up has finished.
run() {
  : > "$TARVO_EVENT_LOG"
  "$tarvo" "$@" &
  pid=$!
  wait_for '^ready' || fail "start-up with $* did not finish"
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=; }

# Two files: the several-files choice (whole); Join opens the join dialog with both listed
# (pages 1-4 and 5-8), which is left; on a second start Compare finds them the same.
run "$work/one.pdf" "$work/two.pdf"
wait_for '^dropped count=2 pictures=0' || fail "two files were not handed to the view"
grep -q '^loaded ' "$TARVO_EVENT_LOG" && fail "two files opened a document"
if wait_for '^dialog-shown DropFileMulti ' 1 60; then
  grep -q '^dialog-shown DropFileMulti .*cut=0' "$TARVO_EVENT_LOG" || fail "the several-files choice is cut: $(grep '^dialog-shown DropFileMulti' "$TARVO_EVENT_LOG")"
  grep -q '^drop-multi-dialog compare=1 checked=4669' "$TARVO_EVENT_LOG" || fail "two PDFs of one page count on an empty window: $(grep '^drop-multi-dialog' "$TARVO_EVENT_LOG")"
  sleep 0.5; xdotool key Return
  wait_for '^multifile ranges=1-4,5-8' 1 30 || fail "Join did not list both files: $(grep '^multifile' "$TARVO_EVENT_LOG")"
  sleep 0.5; xdotool key Escape
  sleep 0.5
  grep -q '^loaded ' "$TARVO_EVENT_LOG" && fail "leaving the join dialog opened a document"
else
  fail "two files did not ask what to do"
fi
stop
run "$work/one.pdf" "$work/two.pdf"
if wait_for '^dialog-shown DropFileMulti ' 1 60; then
  sleep 0.5; xdotool key alt+s; sleep 0.3; xdotool key Return
  wait_for '^alert The files are the same\.' 1 60 || fail "Compare of two copies did not find them the same"
else
  fail "two files did not ask what to do the second time"
fi
stop

run /newDoc=1 /width=300 /height=400 /numNewPages=2
wait_for '^loaded  pages=2$' || fail "/newDoc did not make a two-page untitled document"
wait_for '^draw page=1 ' || fail "the new document's page was not drawn"
stop

if convert -size 40x20 xc:red "$work/red.png" 2>/dev/null; then
  run "$work/red.png"
  wait_for '^loaded  pages=1$' || fail "a picture did not make a one-page document"
  stop
fi

# The preferences name no language yet: the language question comes once. Welsh (the last
# row) has no patterns installed: its download from the language server (a stand-in on
# 127.0.0.1 over https, its certificate as the machine's "WebCAFile") first gets 404, which
# leaves no file and puts the list back on the first row; the second try fetches them into
# the user's folder byte for byte, and OK keeps Welsh in the settings file.
mkdir -p "$work/data/tarvo"
printf 'KESTU PREFS\nOWNER:TARVO\nVERSION:100\n\n[PREFS]\nLanguage =KESTU;\n[-- END --]\n' > "$work/data/tarvo/Tarvo.cfg"
svc=$work/svc; mkdir -p "$svc"
svcpid=
if command -v openssl >/dev/null &&
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # The first request has no reply file (404); the second comes slowly and is stopped; the
  # third gets the patterns.
  head -c 400000 /dev/zero | tr '\0' '%' > "$svc/site_langDownload3.php.2"
  : > "$svc/site_langDownload3.php.2.slow"
  printf '%% Welsh test patterns\n\\patterns{\n1ch 1dd 1ff 1ng 1ll 1ph 1rh 1th\n}\n' > "$svc/site_langDownload3.php.3"
  python3 "$here/stub_https_server.py" "$svc" "$port" "$work/cert.pem" "$work/key.pem" &
  svcpid=$!
  trap '[ -n "$svcpid" ] && kill "$svcpid" 2>/dev/null; cleanup' EXIT
  printf '[Machine]\nLanguageServer=https://127.0.0.1:%s/\nFeedbackServer=https://127.0.0.1:%s/feedback\nWebCAFile=%s\n' \
    "$port" "$port" "$work/cert.pem" >> "$work/config/tarvo/profile.ini"
  echo ok > "$svc/feedback"
fi
patterns=$work/data/tarvo/hyphenation/hyph-cy.tex
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/one.pdf" &
pid=$!
wait_for '^language-dialog shown count=29' || fail "the language question was not asked"
focus 'Select Language'
if [ -n "$svcpid" ]; then
  xdotool key End
  wait_for '^language-dialog ask Welsh' 1 10 || fail "a language without patterns was not offered for download"
  sleep 0.5; xdotool key Return
  wait_for '^language-download Welsh rc=' 1 30 || fail "no download"
  grep -q '^language-download Welsh rc=0' "$TARVO_EVENT_LOG" && fail "a 404 counted as a download"
  # (The message comes after the progress window went: it is given the keyboard.)
  focus '^Tarvo$'; xdotool key Return
  ls "$work/data/tarvo/hyphenation/" 2>/dev/null | grep -q . && fail "the failed download left a file: $(ls "$work/data/tarvo/hyphenation/")"
  # A long download shows its progress and Stop (the default button) ends it: no file, no
  # message, the list back where it was.
  focus 'Select Language'
  xdotool key End
  wait_for '^language-dialog ask Welsh' 2 10 || fail "Welsh was not offered again"
  sleep 0.5; xdotool key Return
  wait_for '^download-dialog shown name=hyph-cy.tex.part' 1 20 || fail "the download showed no progress dialog"
  focus 'Downloading hyphenation patterns' && sleep 1 && xdotool key Return
  wait_for '^language-download Welsh rc=' 2 30 || fail "the stopped download did not end"
  grep -Eq '^download-dialog result=31 percent=[0-9][0-9]?$' "$TARVO_EVENT_LOG" ||
    fail "Stop did not end the download part way: $(grep '^download-dialog result' "$TARVO_EVENT_LOG")"
  grep -q '^language-download Welsh rc=31' "$TARVO_EVENT_LOG" || fail "the stop was not reported as one"
  ls "$work/data/tarvo/hyphenation/" 2>/dev/null | grep -q . && fail "the stopped download left a file: $(ls "$work/data/tarvo/hyphenation/")"
  focus 'Select Language'
  xdotool key End
  wait_for '^language-dialog ask Welsh' 3 10 || fail "Welsh was not offered a third time"
  sleep 0.5; xdotool key Return
  wait_for '^language-download Welsh rc=0' 1 30 || fail "the third download failed: $(grep '^language-download' "$TARVO_EVENT_LOG")"
  cmp -s "$patterns" "$svc/site_langDownload3.php.3" || fail "the downloaded patterns differ from the served ones"
  grep -q '^GET /site/langDownload3.php?lang=Welsh' "$svc/requests.log" || fail "requests: $(cat "$svc/requests.log")"
  ls "$work/data/tarvo/hyphenation/" | grep -q '\.part' && fail "a partial file was left"
  # (Return on the list would open it: Tab goes on to OK.)
  sleep 0.3; focus 'Select Language'; xdotool key Tab sleep 0.2 key Return
  wait_for '^language-dialog chosen=cy' || fail "Welsh was not chosen"
  wait_for '^ready' || fail "start-up did not finish after the language question"
  grep -q '^Language *=cy;' "$work/data/tarvo/Tarvo.cfg" || fail "the chosen language was not saved"
else
  # Without openssl: Return takes the first row (no patterns needed).
  xdotool key Return
  wait_for '^language-dialog chosen=ar' || fail "the language was not chosen"
  wait_for '^ready' || fail "start-up did not finish after the language question"
  grep -q '^Language *=ar;' "$work/data/tarvo/Tarvo.cfg" || fail "the chosen language was not saved"
fi
stop
run "$work/one.pdf"
grep -q '^language-dialog' "$TARVO_EVENT_LOG" && fail "the language question came again"
# Help > Suggestions posts the suggestion and the address to the feedback server.
if [ -n "$svcpid" ]; then
  focus 'one.pdf - Tarvo' || fail "no document window for Help > Suggestions"
  xdotool key alt+h sleep 0.4 key s
  if wait_for '^dialog Feedback cut=' 1 10; then
    grep -q '^dialog Feedback cut=0' "$TARVO_EVENT_LOG" || fail "the feedback dialog is cut"
    focus Feedback && xdotool type --delay 20 "Faster start" && xdotool key Tab && xdotool type --delay 20 "me@example.org"
    xdotool key alt+s
    wait_for '^feedback url=.* rc=1$' 1 15 || fail "the suggestion was not sent: $(grep '^feedback' "$TARVO_EVENT_LOG")"
    grep -q '^POST /feedback Suggestion=Faster%20start&email=me%40example.org&Submit=Submit&Product=Tarvo&lang=en$' \
      "$svc/requests.log" || fail "the feedback server got: $(grep feedback "$svc/requests.log")"
  else
    fail "Help > Suggestions showed no feedback dialog"
  fi
fi
stop

echo "failures: $failures"
[ "$failures" -eq 0 ]
