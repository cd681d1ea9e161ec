#!/usr/bin/env bash
# Export as XLIFF through the online translation service, under a virtual X server (run by
# xvfb-run), against a stand-in of the service on 127.0.0.1 over https (stub_https_server.py
# with a certificate made here), named by the machine settings:
# - nothing is remembered, so Translate > Export as XLIFF shows "Login to Lunvex"; the login
#   sends the typed credentials (escaped) with the API key;
# - the languages come from the stand-in, the last choices are preselected, Export uploads the
#   document: a mail parser finds the six fields in order and the file equal to the document;
# - the first upload is refused with "[-TMF-]" (too many files): the refusal is shown, then the
#   service-problem window offers "Delete oldest PDF" with the account's oldest document; taking
#   it deletes that document and the export runs again, up to a second upload;
# - the export and XLIFF tasks are polled until "active" is false, and the XLIFF the stand-in
#   built is saved as "doc_(de).xlf" where the user chose;
# - Import translated XLIFF with a file whose server-url names a second stand-in: the login
#   window comes for that server with the user name only (no password goes there unasked), the
#   XLIFF is uploaded and imported, the summary is asked about, and the preview PDF the second
#   stand-in built is saved where the user chose and opened; it is a document of the service
#   that forbids changes, so the program says it is a read-only preview;
# - Download Final PDF on that preview logs in to the server the document names: open font
#   problems are offered first ("Fix the problems" opens the account's font page for the
#   document's target); the next time the fee goes through the Buy Final window, the final PDF
#   is built and saved, and "Compare Horizontal" fetches the document's original and attaches it
#   (the translation stays in the normal view).
# Every wait polls the program's event log with a bound (a longer one after worker threads).
# Usage: gui_online.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in openssl python3; do
  command -v "$tool" > /dev/null || { echo "$tool missing"; exit 77; }
done
svcpid=
svc2pid=
stop_server() {
  [ -n "$svcpid" ] && kill "$svcpid" 2>/dev/null
  [ -n "$svc2pid" ] && kill "$svc2pid" 2>/dev/null
  cleanup
}
trap stop_server EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null ||
  { echo "openssl req failed"; exit 1; }
# The file manager and the desktop opener are stand-ins that only log.
mkdir -p "$work/bin" "$work/svc"
for tool in gdbus xdg-open; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/opened.log"\nexit 1\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
export PATH="$work/bin:$PATH"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
s=$work/svc
printf 'SESS42' > "$s/accounts_remote_login"
printf '[{"lang_name":"en","lang_id":1,"language":"English","variation":"","lang_code":"en","nativeName":"English"},{"lang_name":"de","lang_id":2,"language":"German","variation":"","lang_code":"de","nativeName":"Deutsch"}]' \
  > "$s/segments_get_languages"
printf 'Storage full\n[-TMF-] Your account holds too many PDFs' > "$s/segments_remote_upload.1"
printf '{"file_name":"doc.pdf","target_lang":"de","target_lang_id":50,"doc_id":9}' > "$s/segments_remote_upload"
printf '{"doc":"old.pdf","success":true}' > "$s/segments_remote_get_oldest"
printf '{"msg":"deleted","success":true}' > "$s/segments_remote_delete_oldest"
printf '{"task_id":1}' > "$s/segments_remote_export2"
printf '{"task_id":2}' > "$s/segments_remote_build_xliff"
printf '{"value":50,"msg":"Exporting","timeLeft":"2 s","active":true}' > "$s/segments_remote_task_status.1"
printf '{"value":100,"msg":"Done","active":false}' > "$s/segments_remote_task_status"
printf '{"target_lang_id":50,"doc_id":9}' > "$s/segments_get_ocr_doc_id"
printf "<?xml version='1.0'?><xliff server-url='https://127.0.0.1:%s'><file/></xliff>\n" "$port" \
  > "$s/segments_remote_download_xliff2"
python3 "$here/stub_https_server.py" "$s" "$port" "$work/cert.pem" "$work/key.pem" &
svcpid=$!
# The second server, named by the XLIFF to import.
port2=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
s2=$work/svc2
mkdir -p "$s2"
printf 'SESS77' > "$s2/accounts_remote_login"
printf '{"success":true,"msg":"3 units","target_lang_id":61,"existing_xlf":"in.xlf"}' > "$s2/segments_remote_upload_xliff"
printf '{"task_id":4}' > "$s2/segments_remote_upload_xliff2"
printf '{"task_id":5}' > "$s2/segments_remote_translate_pdf"
printf '{"value":100,"msg":"Done","active":false}' > "$s2/segments_remote_task_status"
printf '{"msg":"3 segments imported"}' > "$s2/segments_remote_get_target_history"
# The preview and final PDFs are service documents: the service's document id, a target
# (62: not the session's 61) and the server, and no changes allowed.
python3 - "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$s2/segments_remote_download_pdf2" "$port2" <<'PY' ||
import json, subprocess, sys
src, out, port = sys.argv[1], sys.argv[2], sys.argv[3]
doc = json.loads(subprocess.run(["qpdf", "--json-output", src, "-"], check=True, capture_output=True).stdout)
objs = doc["qpdf"][1]
objs["obj:" + objs["trailer"]["value"]["/Root"]]["value"]["/Tarvo"] = {
    "/DocUid": "u:uid-61", "/TargetLang": "u:62", "/ServerUrl": "u:https://127.0.0.1:" + port}
with open(out + ".json", "w") as f:
    json.dump(doc, f)
subprocess.run(["qpdf", "--json-input", out + ".json", out + ".plain"], check=True)
subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--modify=none", "--", out + ".plain", out], check=True)
PY
  { echo "the service PDF was not made"; exit 1; }
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$s2/segments_remote_download_original"
printf '{"fee_pages":3,"credit":5,"file_name":"in","num_issues":2,"details":""}' > "$s2/segments_remote_get_final_fee.1"
printf '{"fee_pages":3,"credit":5,"file_name":"in","num_issues":0,"details":"3 new pages"}' > "$s2/segments_remote_get_final_fee"
printf '{"result":true}' > "$s2/segments_validate_uid"
printf "<?xml version='1.0'?>\n<xliff server-url=\"https://127.0.0.1:%s\"><file/></xliff>\n" "$port2" > "$work/in.xlf"
python3 "$here/stub_https_server.py" "$s2" "$port2" "$work/cert.pem" "$work/key.pem" &
svc2pid=$!
sed -i 's/^UserName=Tester$/UserName=Tester\nSourceLang=English\nTargetLang=German - Deutsch/' \
  "$work/config/tarvo/profile.ini"
printf '[Machine]\nOnlineServer=https://127.0.0.1:%s/\nOnlineApiKey=0123abcd-0000-0000-0000-000000000000\nWebCAFile=%s\n[TaskDialog]\nbrevoltExportTaskDlg=1\n' \
  "$port" "$work/cert.pem" >> "$work/config/tarvo/profile.ini"
cp "$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf" "$work/doc.pdf"
"$tarvo" "$work/doc.pdf" /view=Width &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
sleep 0.2
focus 'doc.pdf - Tarvo' || fail "no main window"

xdotool key alt+r e
if wait_for '^online-login dialog '; then
  line=$(grep '^online-login dialog ' "$TARVO_EVENT_LOG" | tail -1)
  [ "$line" = "online-login dialog user= server=https://127.0.0.1:$port/ remember=0" ] || fail "login dialog: $line"
  focus '^Login to Lunvex$' || fail "no login window"
  xdotool type --delay 5 'me+1@example.org'
  xdotool key Tab
  xdotool type --delay 5 'p&ss w=rd'
  xdotool key Return
  wait_for '^online-login ok ' || fail "no login"
  grep -q '^POST /accounts/remote_login/ username=me%2B1%40example.org&password=p%26ss%20w%3Drd&api_key=0123abcd-0000-0000-0000-000000000000&cat_tool=Tarvo%20v7$' \
    "$s/requests.log" || fail "login request: $(cat "$s/requests.log")"
  if wait_for '^online-export dialog '; then
    line=$(grep '^online-export dialog ' "$TARVO_EVENT_LOG" | tail -1)
    [ "$line" = "online-export dialog items=2 source=0 target=1" ] || fail "export dialog: $line"
    focus '^Export as XLIFF$' || fail "no export window"
    sleep 0.3
    # The button's mnemonic: Return on a focused language list would open the list.
    xdotool key alt+e
    if wait_for '^alert There was a problem processing your PDF\. .*\[-TMF-\]'; then
      sleep 0.3
      xdotool key Return
      wait_for '^prompt Storage full' || fail "no service-problem window"
      sleep 0.3
      xdotool key Return
      wait_for '^prompt-answer 6$' || fail "Delete oldest PDF was not taken: $(grep '^prompt-answer' "$TARVO_EVENT_LOG")"
      wait_for '^online-export dialog ' 2 || fail "the export did not run again"
      focus '^Export as XLIFF$'
      sleep 0.3
      xdotool key alt+e
    else
      fail "the refused upload was not shown"
    fi
    [ "$(grep -c '^POST /segments/remote_delete_oldest/ session_id=SESS42$' "$s/requests.log")" -eq 1 ] ||
      fail "the oldest document was not deleted once"
    if wait_for '^save-dialog doc_\(de\)\.xlf' 1 120; then
      focus '^Save XLIFF$' || fail "no Save XLIFF window"
      sleep 0.5
      xdotool key ctrl+a
      xdotool type --delay 5 "$work/out"
      xdotool key Return
      wait_for "^online xliff saved $work/out.xlf" || fail "the XLIFF was not saved"
      cmp -s "$work/out.xlf" "$s/segments_remote_download_xliff2" || fail "the saved XLIFF differs"
    else
      fail "no Save XLIFF dialog"
    fi
    grep -q '^online upload rc=0 cancelled=0 target=50$' "$TARVO_EVENT_LOG" || fail "upload: $(grep '^online upload' "$TARVO_EVENT_LOG")"
    python3 - "$s/segments_remote_upload.body.2" "$work/doc.pdf" <<'PY' || fail "upload body"
import email, email.policy, sys
raw = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(b"Content-Type: multipart/form-data; boundary=FFF3F395A90B452BB8BEDC878DDBD152\r\n\r\n" + raw,
                               policy=email.policy.HTTP)
parts = [(p.get_param("name", header="content-disposition"), p.get_payload(decode=True)) for p in msg.iter_parts()]
names = [n for n, _ in parts]
want = ["session_id", "auto_trans", "final", "original_lang", "target_lang", "target_lang_name", "filename", "submitted"]
fields = dict(parts)
ok = names == want and fields["session_id"] == b"SESS42" and fields["target_lang"] == b"de" \
    and fields["filename"] == open(sys.argv[2], "rb").read()
print(names, fields["session_id"], fields["target_lang_name"])
sys.exit(0 if ok else 1)
PY
    [ "$(grep -c '^POST /segments/remote_task_status/ ' "$s/requests.log")" -eq 3 ] ||
      fail "status polls: $(grep -c remote_task_status "$s/requests.log")"
    grep -q '^POST /segments/remote_build_xliff/ session_id=SESS42&target_id=50$' "$s/requests.log" ||
      fail "no XLIFF task"
  else
    fail "no export dialog"
  fi
else
  fail "Export as XLIFF showed no login window"
fi

focus 'doc.pdf - Tarvo'
xdotool key alt+r i
if wait_for '^online-import dialog '; then
  focus '^Import XLIFF via' || fail "no import window"
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 5 "$work/in.xlf"
  xdotool key alt+i
else
  fail "no import window"
fi
if wait_for '^online-login dialog .*127.0.0.1:'"$port2"; then
  line=$(grep '^online-login dialog ' "$TARVO_EVENT_LOG" | tail -1)
  # The user name of the current login comes along; its password does not.
  [ "$line" = "online-login dialog user=me+1@example.org server=https://127.0.0.1:$port2 remember=1" ] ||
    fail "second login dialog: $line"
  [ ! -e "$s2/requests.log" ] || fail "the second server was contacted before the login window"
  focus '^Login to Lunvex$' || fail "no login window for the second server"
  xdotool type --delay 5 'me@example.org'
  xdotool key Tab
  xdotool type --delay 5 'second'
  xdotool key Return
  if wait_for '^alert 3 segments imported' 1 120; then
    grep -q '^POST /accounts/remote_login/ username=me%40example.org&password=second&' "$s2/requests.log" ||
      fail "second login: $(cat "$s2/requests.log")"
    grep -q 'remote_login' "$s/requests.log" && [ "$(grep -c remote_login "$s/requests.log")" -ne 1 ] &&
      fail "the first server got another login"
    grep -q '^POST /segments/remote_upload_xliff2/ session_id=SESS77&target_id=61&existing_xlf=in.xlf$' "$s2/requests.log" ||
      fail "no import request"
    sleep 0.3
    xdotool key alt+y
    if wait_for '^save-dialog in-de-preview.pdf' 1 120; then
      focus '^Save preview PDF from Lunvex$' || fail "no Save preview PDF from Lunvex window"
      sleep 0.5
      xdotool key ctrl+a
      xdotool type --delay 5 "$work/preview"
      xdotool key Return
      if wait_for '^prompt Open Translated Document' 1 120; then
        sleep 0.3
        xdotool key Return
        if wait_for '^alert Protected Document.*This is a preview and cannot be modified'; then
          sleep 0.3
          xdotool key Return
        else
          fail "the service document was not called a read-only preview"
        fi
        wait_for "^loaded $work/preview.pdf " || fail "the preview was not opened"
        cmp -s "$work/preview.pdf" "$s2/segments_remote_download_pdf2" || fail "the preview differs"
      else
        fail "no view question"
      fi
    else
      fail "no Save dialog for the preview"
    fi
  else
    fail "no import summary"
  fi
else
  fail "Import XLIFF brought no login window for the XLIFF's server"
fi

# Download Final PDF: the font problems first. The window's title names the opened preview.
focus '^preview.pdf - Tarvo$' || fail "the window's title does not name the opened preview"
xdotool key alt+r d
if wait_for "^prompt Unresolved 'Problem Report' issues"; then
  sleep 0.3
  xdotool key Return
  for _ in $(seq 1 300); do grep -q view_user_font_issues "$work/opened.log" 2>/dev/null && break; sleep 0.1; done
  grep -q "^xdg-open https://127.0.0.1:$port2/segments/view_user_font_issues/?session_id=SESS77&target_lang=62$" \
    "$work/opened.log" || fail "font problem page: $(cat "$work/opened.log")"
else
  fail "no font-problem question"
fi
grep -q '^POST /segments/remote_get_final_fee/ session_id=SESS77&target_id=62$' "$s2/requests.log" ||
  fail "no fee request for the document's target"
# The document names the server already logged in to: no login window.
[ "$(grep -c '^online-login dialog ' "$TARVO_EVENT_LOG")" -eq 2 ] || fail "Download Final PDF asked for a login again"
# Then the fee: Buy Final shows the totals, Buy & Download builds the final PDF.
focus '^preview.pdf - Tarvo$' || fail "no main window"
xdotool key alt+r d
if wait_for '^buy-final credit=5 cost=3 enough=1$'; then
  focus '^Buy Final' || fail "no Buy Final window"
  sleep 0.3
  # The button's mnemonic: the focus may rest in the window's text.
  xdotool key alt+b
  if wait_for '^save-dialog in-de-final.pdf' 1 120; then
    focus '^Save final PDF from Lunvex$' || fail "no Save final PDF from Lunvex window"
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 5 "$work/final"
    xdotool key Return
    if wait_for '^prompt Open Translated Document' 2 120; then
      # The second choice: Compare Horizontal.
      sleep 0.3
      xdotool key Tab space
      wait_for '^prompt-answer 4807$' || fail "Compare Horizontal was not chosen"
      wait_for '^alert Protected Document.*This is a preview' 2 && { sleep 0.3; xdotool key Return; }
      wait_for "^loaded $work/final.pdf " || fail "the final PDF was not opened"
      grep -q '^POST /segments/remote_translate_pdf/ session_id=SESS77&target_id=62&final=1$' "$s2/requests.log" ||
        fail "no final build: $(grep translate_pdf "$s2/requests.log")"
      if wait_for '^online compare 4807 ' 1 60; then
        grep -q '^online compare 4807 valid=1 attached=1$' "$TARVO_EVENT_LOG" ||
          fail "compare: $(grep '^online compare' "$TARVO_EVENT_LOG")"
        grep -q '^POST /segments/validate_uid/ session_id=SESS77&uid=uid-61&edit_count=0&compare_count=1$' "$s2/requests.log" ||
          fail "no comparison check of the document id"
        grep -q '^GET /segments/remote_download_original/?session_id=SESS77&uid=uid-61&' "$s2/requests.log" ||
          fail "the original was not fetched: $(grep original "$s2/requests.log")"
      else
        fail "Compare Horizontal did not run on the final PDF"
      fi
    else
      fail "no view question for the final PDF"
    fi
  else
    fail "no Save dialog for the final PDF"
  fi
else
  fail "no Buy Final window: $(grep '^buy-final' "$TARVO_EVENT_LOG")"
fi

focus '^final.pdf - Tarvo$' || fail "the window's title does not name the final PDF"
quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "online export checks passed"
exit $((failures > 0))
