#!/usr/bin/env bash
# The Help menu and the exit without saving, in one start under a virtual X server (run by
# xvfb-run), with a recording "xdg-open" first on PATH and the installation's tutorials and
# questions addresses set in the machine settings:
# - Help > On-line Tutorials and Help > Frequently Asked Questions... hand exactly those
#   addresses to xdg-open, in that order;
# - Help > User Manual against a help site on 127.0.0.1 over https (stub_https_server.py, its
#   certificate in the machine's "WebCAFile"): the site's help/Tarvo/MAJOR/en/ page while it
#   answers 200; the installed page (the installation's help/en/) when it answers 404, and when
#   the site's certificate names another host;
# - after an edit, the frame's exit without saving (reached through the test switch) closes
#   the program with no save question, exit code 0, the user's file unchanged.
# Usage: gui_help.sh TARVO CORPUS MAJOR
set -u
tarvo=$1
corpus=$2
major=${3:-0}
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
sample=$corpus/samples/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf
[ -f "$sample" ] || { echo "no sample $sample"; exit 77; }
mkdir -p "$work/bin"
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done >> "%s"\n' "$work/opened.log" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
# The help site: one certificate for 127.0.0.1 and one naming another host, both trusted; the
# site answers its page once (200), then 404. The installation seen by the program is the real
# one with an installed manual page added.
for c in 127.0.0.1:IP:127.0.0.1 wrong.example:DNS:wrong.example; do
  IFS=: read -r cn kind name <<< "$c"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=$cn" \
    -addext "subjectAltName=$kind:$name" -keyout "$work/$cn.key" -out "$work/$cn.pem" 2> /dev/null ||
    { echo "openssl req failed"; exit 1; }
done
cat "$work/127.0.0.1.pem" "$work/wrong.example.pem" > "$work/ca.pem"
mkdir -p "$work/site"
printf '<html><body>manual</body></html>' > "$work/site/help_Tarvo_${major}_en_Introduction.html.1"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$here/stub_https_server.py" "$work/site" "$port" "$work/127.0.0.1.pem" "$work/127.0.0.1.key" &
server=$!
installed=${TARVO_HOME:-$(cd "$(dirname "$tarvo")/../share/tarvo" && pwd)}
mkdir -p "$work/home/help/en"
for e in "$installed"/*; do [ "$(basename "$e")" = help ] || ln -s "$e" "$work/home/"; done
printf '<html><body>installed</body></html>' > "$work/home/help/en/Introduction.html"
export TARVO_HOME=$work/home
printf '[Machine]\nTutorialsAddress=https://help.invalid/tutorials\nFAQAddress=https://help.invalid/questions\nHelpAddress=https://127.0.0.1:%s\nWebCAFile=%s\n' \
  "$port" "$work/ca.pem" >> "$work/config/tarvo/profile.ini"
cp "$sample" "$work/user.pdf"
before=$(sha256sum < "$work/user.pdf")

: > "$TARVO_EVENT_LOG"
TARVO_TEST_CRASH=unsaved-exit "$tarvo" "$work/user.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
focus "user.pdf - Tarvo"
settle_draw
# help_item KEY ADDRESS: the Help menu's item of that mnemonic hands the address over.
# COUNT: the launches of that address by then (1 unless said).
help_item() {
  xdotool key alt+h sleep 0.5 key "$1"
  wait_for "^launch $2\$" "${3:-1}" || fail "Help > $1 did not open $2"
}
help_item o https://help.invalid/tutorials
help_item f https://help.invalid/questions
for _ in $(seq 1 50); do [ "$(wc -l < "$work/opened.log" 2>/dev/null)" = 2 ] && break; sleep 0.1; done
[ "$(cat "$work/opened.log" 2>/dev/null)" = "$(printf 'https://help.invalid/tutorials\nhttps://help.invalid/questions')" ] ||
  fail "xdg-open got '$(cat "$work/opened.log" 2>/dev/null)'"
# User Manual: the site's page, then (404) the installed one, then, the site now showing a
# certificate for another host on the same port, the installed one again.
help_item u "https://127.0.0.1:$port/help/Tarvo/$major/en/Introduction.html"
help_item u "$work/home/help/en/Introduction.html"
kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
python3 "$here/stub_https_server.py" "$work/site" "$port" "$work/wrong.example.pem" "$work/wrong.example.key" &
server=$!
for _ in $(seq 1 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break; sleep 0.1; done
help_item u "$work/home/help/en/Introduction.html" 2
grep -c 'help/Tarvo' "$work/site/requests.log" | grep -qx 2 ||
  fail "the help site was asked $(grep -c 'help/Tarvo' "$work/site/requests.log" 2>/dev/null) times, not 2 (the wrong host must not be asked)"

# An edit, then the exit without saving: no question, the file as it was.
focus "user.pdf - Tarvo"
locate
click_after_lorem "$work/user.pdf"
wait_for '^text-open page=1' || fail "the click did not open the line"
xdotool type --delay 50 " Zanzibar"
wait_for '^exit-without-saving$' || fail "the exit without saving was not reached"
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "the program did not close without saving"; kill -9 "$pid"; fi
wait "$pid"; rc=$?; pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after the exit without saving"
grep -q '^alert ' "$TARVO_EVENT_LOG" && fail "a question was shown: $(grep '^alert ' "$TARVO_EVENT_LOG")"
[ "$(sha256sum < "$work/user.pdf")" = "$before" ] || fail "the exit without saving changed the file"
[ "$failures" -eq 0 ]
