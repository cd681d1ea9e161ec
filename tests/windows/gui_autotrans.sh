#!/usr/bin/env bash
# Auto-translate of the current page through the program's menu, under a virtual X server (run
# by xvfb-run), against stand-ins of the test's own on 127.0.0.1 over https with a certificate
# made here: the machine-translation service (tests/tools/mt_mock.py, which upper-cases text)
# and the tracking service (stub_https_server.py), named by the machine settings.
# - Translate > Auto-translate fetches a key from the tracking stand-in, opens "Auto
#   Translation" with the service's languages (Klingon left out) and the last language chosen;
# - OK translates page 1 into German: the requests carry the key, the page's text is upper
#   case after a save, and the use is reported with the detected and the target language.
# Every wait polls the program's event log with a bound.
# Usage: gui_autotrans.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in openssl pdftotext python3; do
  command -v "$tool" > /dev/null || { echo "$tool missing"; exit 77; }
done
mtpid=
trackpid=
stop_servers() {
  [ -n "$mtpid" ] && kill "$mtpid" 2>/dev/null
  [ -n "$trackpid" ] && kill "$trackpid" 2>/dev/null
  cleanup
}
trap stop_servers EXIT
key=test-key-77
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null ||
  { echo "openssl req failed"; exit 1; }
python3 "$here/../tools/mt_mock.py" --cert "$work/cert.pem" --key "$work/key.pem" --api-key "$key" \
  --log "$work/mt.log" > "$work/mt.port" &
mtpid=$!
mkdir -p "$work/track"
printf '%s:7' "$key" > "$work/track/track_auto_trans_apikey"
printf 'ok' > "$work/track/track_add_usage_info"
trackport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$here/stub_https_server.py" "$work/track" "$trackport" "$work/cert.pem" "$work/key.pem" &
trackpid=$!
for _ in $(seq 1 300); do grep -q '^port ' "$work/mt.port" 2> /dev/null && break; sleep 0.1; done
mtport=$(sed -n 's/^port //p' "$work/mt.port")
[ -n "$mtport" ] || { echo "the translation stand-in did not start"; exit 1; }
sed -i 's/^UserName=Tester$/UserName=Tester\nTargetLang_Auto=German/' "$work/config/tarvo/profile.ini"
printf '[Machine]\nMTServiceBase=https://127.0.0.1:%s/\nMTTrackingBase=https://127.0.0.1:%s/track\nWebCAFile=%s\n' \
  "$mtport" "$trackport" "$work/cert.pem" >> "$work/config/tarvo/profile.ini"
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/doc.pdf"
"$tarvo" "$work/doc.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'doc.pdf - Tarvo' || fail "no main window"

xdotool key alt+r a
if wait_for '^target-lang-dialog '; then
  line=$(grep '^target-lang-dialog ' "$TARVO_EVENT_LOG" | tail -1)
  # Arabic, French, German, Greek: German was the last choice.
  [ "$line" = "target-lang-dialog languages=4 selected=2" ] || fail "language dialog: $line"
  grep -q "^POST /track/auto_trans_apikey?version=[^ ]*&mac=[^ ]* $" "$work/track/requests.log" ||
    fail "no key request to the tracking service: $(cat "$work/track/requests.log")"
  focus '^Auto Translation$' || fail "no Auto Translation window"
  xdotool key Return
  if wait_for '^auto-translate rc=' 1; then
    line=$(grep '^auto-translate ' "$TARVO_EVENT_LOG" | tail -1)
    echo "$line"
    [[ "$line" == "auto-translate rc=0 detected=en "* ]] || fail "translation: $line"
    n=$(echo "$line" | sed -E 's/.* imported=([0-9]+).*/\1/')
    [ "${n:-0}" -gt 0 ] || fail "nothing imported: $line"
    python3 - "$work/mt.log" "$key" <<'PY' || fail "translation requests"
import json, sys
reqs = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
posts = [r for r in reqs if r["method"] == "POST"]
bad = [r["path"] for r in posts if r["path"] != "/translate?api-version=3.0&to=de&textType=html" or not r["key_ok"]]
sys.exit(1 if not posts or bad else 0)
PY
    for _ in $(seq 1 100); do grep -q 'add_usage_info' "$work/track/requests.log" && break; sleep 0.1; done
    grep -q '^POST /track/add_usage_info?uid=7&info1=en&info2=de $' "$work/track/requests.log" ||
      fail "no usage report: $(cat "$work/track/requests.log")"
    focus 'doc.pdf - Tarvo'
    xdotool key ctrl+s
    wait_for "^saved $work/doc.pdf" || fail "the translated document was not saved"
    python3 - "$work/doc.pdf" <<'PY' || fail "page 1 is not upper case after the translation"
import re, subprocess, sys
text = subprocess.run(["pdftotext", "-enc", "UTF-8", "-f", "1", "-l", "1", sys.argv[1], "-"],
                      capture_output=True, text=True).stdout
words = re.findall(r"[^\W\d_]{3,}", text)
lower = [w for w in words if w != w.upper()]
print("words %d, lower-case %d %s" % (len(words), len(lower), lower[:5]))
sys.exit(0 if words and not lower else 1)
PY
  else
    fail "the translation did not finish"
  fi
else
  fail "Auto-translate opened no language dialog"
fi

focus 'doc.pdf - Tarvo'
quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "auto-translate checks passed"
exit $((failures > 0))
