#!/usr/bin/env bash
# Digitally Sign on screen, under a virtual X server and a private session bus, with an openssl
# CA and signer (signing_fixture.sh):
# - Shift+J, a field dragged out on sample 004, Browse to the signer's .p12: a wrong password
#   asks again with the retry line, the right one adds it; Sign with the file gone names it and
#   the dialog stays; Sign with it back saves: pdfsig (the CA in an NSS
#   database) says the signature is valid and the certificate trusted;
# - restarted at 1.5x text: the file entry comes back first, no password kept; the token's
#   certificate (SoftHSM2, PIN asked at Sign; skipped with a note without SoftHSM2) signs a
#   second field, appended: pdfsig finds both signatures valid; one byte changed in a signed
#   range: invalid; the signatures pane shows the first orange before its CA is trusted, later
#   the token's green (the CA trusted by then) and the first red (changed by the later update),
#   and the changed copy's first signature red;
# - the pane's details of the first signature (signer, chain of 2): Add on the CA turns it green;
# - Define... with nothing selected: a picture file becomes Pic.pdf (qpdf --check) and Pic.txt
#   (identity placement); the name "../x" is refused on screen;
# - the signed document's first change (a stored signature inserted) warns once, the next (its
#   turn) does not;
# - Manage Trusted Certificates lists that CA: as a PEM .cer, then as DER: "already in this trust
#   list"; OK keeps one user anchor, saved in the trust file; Delete Signatures removes the
#   chosen stored signature's .pdf and .txt;
# - the Sign Document, password, trust and delete dialogs are whole at 1x, Sign Document and PIN at 1.5x.
# Usage: xvfb-run -a dbus-run-session -- bash gui_signing.sh TARVO CORPUS
set -u
tarvo=$1
corpus=$2
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"
for tool in openssl pdfsig certutil pdfinfo; do command -v $tool >/dev/null || { echo "no $tool"; exit 77; }; done
[ -d "$corpus/samples" ] || { echo "no corpus"; exit 77; }
unset GTK_MODULES NO_AT_BRIDGE
whole() { timeout 60 /usr/bin/python3 "$here/atspi_whole.py" "$1" < /dev/null || fail "the dialog '$1' is not whole"; }
dialog() { wait_for "^dialog-shown $1 " "${2:-1}" && grep "^dialog-shown $1 " "$TARVO_EVENT_LOG" | tail -1 | grep -q ' cut=0'; }

mkdir -p "$work/pki"
token=$(bash "$here/signing_fixture.sh" "$work/pki")
[ "$token" = token ] || echo "note: SoftHSM2 or pkcs11-tool is not installed: the token is not checked"
export SOFTHSM2_CONF=$work/pki/hsm/softhsm2.conf
mkdir -p "$work/nss"
certutil -N -d "sql:$work/nss" --empty-password
certutil -A -d "sql:$work/nss" -n "Fixture CA" -t "CT,C,C" -i "$work/pki/ca.pem"
cp "$work/pki/ca.pem" "$work/pki/ca-pem.cer"
cp "$work/pki/ca.der" "$work/pki/ca-der.cer"
profile=$work/config/tarvo/profile.ini
sed -i "s|^\[Settings\]$|[Machine]\nPKCS11Modules=/usr/lib/softhsm/libsofthsm2.so\n[Settings]|" "$profile"
src="$corpus/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"
# Two stored signatures (appearance and side file each).
signatures=$work/data/tarvo/signatures
mkdir -p "$signatures"
for name in Alpha Beta; do
  cp "$here/../../resources/sigtemp/Standard.pdf" "$signatures/$name.pdf"
  printf 'id-%s\n1.00\n0.00\n0.00\n1.00\n' "$name" > "$signatures/$name.txt"
done
cp "$src" "$work/doc.pdf"
height=$(pdfinfo "$src" | sed -n -E 's/^Page size: *[0-9.]+ x ([0-9.]+).*/\1/p' | cut -d. -f1)
py() { sy "$((height - $1))"; }
drag() {
  xdotool mousemove "$(sx "$1")" "$(py "$2")" sleep 0.3 mousedown 1 sleep 0.2 \
    mousemove "$(sx $((($1 + $3) / 2)))" "$(py $((($2 + $4) / 2)))" sleep 0.2 mousemove "$(sx "$3")" "$(py "$4")" \
    sleep 0.3 mouseup 1
}
# View > Signatures: the menu's eighth enabled item.
signatures_pane() {
  xdotool key alt+v; sleep 0.5
  for _ in 1 2 3 4 5 6 7; do xdotool key Down; sleep 0.15; done
  xdotool key Return
}
# The screen place of the trust dialog's button NAME (add, ok) where it logged it.
at() { grep '^trustman at ' "$TARVO_EVENT_LOG" | tail -1 | sed -E "s/.* $1=([-0-9]+),([-0-9]+).*/\1 \2/"; }
# pdfsig's verdicts (the fixture's certificates name no OCSP responder), one "valid|invalid trusted|untrusted" line per signature.
verdicts() {
  pdfsig -nssdir "sql:$work/nss" "$1" 2>/dev/null | awk '
    /Signature Validation:/ { v = ($0 ~ /Signature is Valid/) ? "valid" : "invalid" }
    /Certificate Validation:/ { print v, (($0 ~ /Certificate is Trusted/) ? "trusted" : "untrusted") }'
}
start() {
  "$tarvo" "$work/doc.pdf" 2>> "$work/stderr.log" &
  pid=$!
  wait_for '^draw page=1 ' || return 1
  focus 'doc.pdf - Tarvo' || return 1
  settle_draw
}
sign_field() {
  xdotool key shift+j
  wait_for '^mode 30$' "$1" || return 1
  drag "$2" 160 $(($2 + 180)) 110
  dialog DigitalSig "$1"
}

# 1x: the .p12 file, a wrong password first.
if start && sign_field 1 72; then
  whole 'Sign Document'
  xdotool key alt+w
  if wait_for '^open-dialog '; then
    choose_path "$work/pki/signer.p12"
    if wait_for '^sig-password attempt=0 retry=0'; then
      sleep 0.4; xdotool type --delay 30 nope; xdotool key Return
      wait_for '^sig-password attempt=1 retry=1' || fail "a wrong password did not ask again with the retry line"
      dialog SigPassword 2 || fail "the password dialog is cut"
      whole 'Password'
      sleep 0.3; xdotool type --delay 30 p12pass; xdotool key Return
    else
      fail "a .p12 with a password asked for none"
    fi
    wait_for '^digsig added file=.*signer.p12' || fail "the certificate file was not added"
  else
    fail "Browse showed no file chooser"
  fi
  # The file gone at Sign: named, nothing signed, the dialog stays; back again: Sign goes on.
  mv "$work/pki/signer.p12" "$work/pki/away.p12"
  focus 'Sign Document' && sleep 0.3 && xdotool key alt+s
  if wait_for '^alert Cannot open certificate file\. .*Fixture Signer'; then
    sleep 0.5; xdotool key Return
    wait_for '^alert-answer ' || fail "the missing certificate's box did not close"
  else
    fail "Sign with a missing certificate file named nothing"
  fi
  grep -q '^digsig sign ' "$TARVO_EVENT_LOG" && fail "Sign with a missing certificate file closed the dialog"
  mv "$work/pki/away.p12" "$work/pki/signer.p12"
  focus 'Sign Document' && sleep 0.3 && xdotool key alt+s
  wait_for '^digsig sign entry=0 kind=0 appearance=.*Standard.pdf' || fail "Sign did not take the file's certificate"
  wait_for "^loaded $work/doc.pdf" 2 60 || fail "the signed document was not saved"
  # The signatures pane before the CA is trusted: orange.
  focus 'doc.pdf - Tarvo' && sleep 0.3 && signatures_pane
  wait_for '^sigpane 1 orange Fixture Signer' || fail "the untrusted signature is not orange: $(grep '^sigpane' "$TARVO_EVENT_LOG")"
  # Its details below the tree; Add on the CA (the chain's first row) trusts it: green.
  if wait_for '^sigpane at='; then
    # shellcheck disable=SC2046
    xdotool mousemove $(grep '^sigpane at=' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*at=([-0-9]+),([-0-9]+).*/\1 \2/') sleep 0.3 click 1
    if wait_for '^sigform shown signer=Fixture Signer.* chain=2 '; then
      # shellcheck disable=SC2046
      xdotool mousemove $(grep '^sigform shown ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.*add=([-0-9]+),([-0-9]+).*/\1 \2/') sleep 0.3 click 1
      wait_for '^sigform added .* result=1' || fail "Add on the CA trusted nothing"
      wait_for '^sigpane 1 green Fixture Signer' || fail "the signature is not green once its CA is trusted: $(grep '^sigpane' "$TARVO_EVENT_LOG")"
    else
      fail "choosing the signature showed no details: $(grep '^sigform' "$TARVO_EVENT_LOG")"
    fi
  else
    fail "the signatures pane logged no place for its first signature"
  fi
  # The trust dialog lists the CA the pane added; the same as a PEM .cer, then as DER: already
  # in the list; OK.
  focus 'doc.pdf - Tarvo' && sleep 0.3 && xdotool key alt+e && sleep 0.4 && xdotool key g && sleep 0.3 && xdotool key m
  if wait_for '^trustman shown anchors=1 '; then
    dialog DigitalSigTrustMan || fail "the trust dialog is cut"
    whole 'Manage Trusted Certificates'
    add() {
      # shellcheck disable=SC2046
      sleep 0.5; xdotool mousemove $(at add) sleep 0.3 click 1
      wait_for '^open-dialog ' "$1" && choose_path "$2"
    }
    add 2 "$work/pki/ca-pem.cer"
    if wait_for '^trustman already .*ca-pem.cer'; then
      sleep 0.5; xdotool key Return
    else
      fail "the CA added in the pane is not in the trust list: $(grep '^trustman' "$TARVO_EVENT_LOG")"
    fi
    add 3 "$work/pki/ca-der.cer"
    if wait_for '^trustman already .*ca-der.cer'; then
      sleep 0.5; xdotool key Return
    else
      fail "the same certificate in DER was not found in the list already"
    fi
    # shellcheck disable=SC2046
    xdotool mousemove $(at ok) sleep 0.3 click 1
    wait_for '^trustman applied anchors=1 selfsigned=0' || fail "OK did not apply one user anchor"
  else
    fail "Edit > Signature > Manage Trusted Certificates showed no dialog"
  fi
  # Delete Signatures: the first stored signature's .pdf and .txt go, the other stays.
  focus 'doc.pdf - Tarvo' && sleep 0.3 && xdotool key alt+e && sleep 0.4 && xdotool key g && sleep 0.3 && xdotool key t
  if wait_for '^delsigs shown rows=2 '; then
    dialog DeleteSignatures || fail "the delete-signatures dialog is cut: $(grep "^dialog-shown DeleteSignatures" "$TARVO_EVENT_LOG")"
    whole 'Delete Signatures'
    read -r rx ry dx dy <<< "$(grep '^delsigs shown ' "$TARVO_EVENT_LOG" | tail -1 |
      sed -E 's/.* row0=([-0-9]+),([-0-9]+) delete=([-0-9]+),([-0-9]+).*/\1 \2 \3 \4/')"
    xdotool mousemove "$rx" "$ry" sleep 0.3 click 1 sleep 0.4 mousemove "$dx" "$dy" sleep 0.3 click 1
    wait_for '^delsigs deleted Alpha' || fail "Delete removed no stored signature"
    sleep 0.3; xdotool key Escape
  else
    fail "Edit > Signature > Delete showed no list of the two stored signatures"
  fi
  for f in Alpha.pdf Alpha.txt; do [ -e "$signatures/$f" ] && fail "$f was not deleted"; done
  for f in Beta.pdf Beta.txt; do [ -e "$signatures/$f" ] || fail "$f was deleted too"; done
  # Define...: from a picture file (nothing selected); the name "../x" is refused on screen, "Pic" kept.
  convert -size 120x40 xc:white -fill blue -draw 'rectangle 10,10 110,30' "$work/pic.png"
  focus 'doc.pdf - Tarvo' && sleep 0.3 && xdotool key alt+e && sleep 0.4 && xdotool key g && sleep 0.3 && xdotool key d
  if wait_for '^open-dialog '; then
    choose_path "$work/pic.png"
    if wait_for '^dialog-shown SignatureName '; then
      sleep 0.5; xdotool key ctrl+a; xdotool type --delay 15 '../x'; xdotool key Return
      wait_for '^signature-name refused \.\./x' || fail "the name ../x was not refused"
      sleep 0.5; xdotool key Return; sleep 0.5
      focus 'Signature Name' && sleep 0.3 && xdotool key ctrl+a && xdotool type --delay 15 'Pic' && xdotool key Return
      wait_for '^signature defined Pic' || fail "no signature was defined from the picture"
    else
      fail "Define from a picture asked no name"
    fi
  else
    fail "Edit > Signature > Define showed no file chooser"
  fi
  [ -e "$work/x.pdf" ] || [ -e "$work/data/tarvo/x.pdf" ] && fail "the refused name wrote outside the signatures folder"
  qpdf --check "$signatures/Pic.pdf" > /dev/null 2>&1 || fail "Pic.pdf is no sound PDF"
  [ "$(sed -n 2,5p "$signatures/Pic.txt" 2>/dev/null | tr '\n' ' ')" = "1 0 0 1 " ] || fail "Pic.txt holds no identity placement: $(cat "$signatures/Pic.txt" 2>/dev/null)"
  # The first stored signature (Beta) inserted (Edit > Signature > Insert) and turned a quarter
  # (Object > Rotate...): the turn joins its placement in Beta.txt. The insertion is the signed
  # document's first change: it warns once (No goes on editing); the turn asks nothing.
  before=$(sed -n 2,5p "$signatures/Beta.txt" 2>/dev/null | tr '\n' ' ')
  focus 'doc.pdf - Tarvo' && sleep 0.3 && xdotool key alt+e && sleep 0.4 && xdotool key g && sleep 0.3 && xdotool key i
  sleep 0.4; xdotool key Return
  if wait_for '^prompt Signature Invalidated Editing this document will invalidate' 1 15; then
    focus '^Tarvo$' && sleep 0.3 && xdotool key Tab space
    wait_for '^prompt-answer 7$' || fail "No on the signed document's warning was not taken"
  else
    fail "the signed document's first change gave no warning"
  fi
  if wait_for '^signature inserted id=id-Beta' 1 15; then
    focus 'doc.pdf - Tarvo' && xdotool key alt+o r
    if wait_for '^rotate-dialog shown'; then
      xdotool key ctrl+a; xdotool type --delay 5 "90"; xdotool key Return
      wait_for '^signature placement ' || fail "the turned signature gave no new placement"
      after=$(sed -n 2,5p "$signatures/Beta.txt" 2>/dev/null | tr '\n' ' ')
      # A quarter turn either way: (a b c d) becomes (b -a d -c) or (-b a -d c).
      awk -v p="$before" -v q="$after" 'function near(x, y) { return x - y < 0.011 && y - x < 0.011 }
        BEGIN { split(p, a, " "); split(q, b, " ");
          cw = near(b[1], a[2]) && near(b[2], -a[1]) && near(b[3], a[4]) && near(b[4], -a[3]);
          ccw = near(b[1], -a[2]) && near(b[2], a[1]) && near(b[3], -a[4]) && near(b[4], a[3]);
          exit !((cw || ccw) && q ~ /\./) }' ||
        fail "Beta.txt does not hold the quarter turn: '$before' became '$after'"
    else
      fail "Object > Rotate... did not open for the inserted signature"
    fi
  else
    fail "Edit > Signature > Insert placed no signature"
  fi
  [ "$(grep -c '^prompt Signature Invalidated' "$TARVO_EVENT_LOG")" -eq 1 ] ||
    fail "the signed document warned $(grep -c '^prompt Signature Invalidated' "$TARVO_EVENT_LOG") times, not once"
  # The signed file stays as signed: the inserted copy is not saved.
  asked=$(grep -c -E '^prompt |^alert ' "$TARVO_EVENT_LOG")
  focus 'doc.pdf - Tarvo' && xdotool key ctrl+q
  if grep -q '^signature inserted id=' "$TARVO_EVENT_LOG"; then
    wait_for '^prompt |^alert ' $((asked + 1)) 10 >/dev/null && { sleep 0.3; xdotool key alt+n; }
  fi
  wait_exit
  [ "$rc" -eq 0 ] || fail "exit code $rc after Ctrl+Q"
else
  fail "Digitally Sign showed no Sign Document dialog"
fi
grep -q 'User' "$work/data/tarvo/signaturetrust.xml" 2>/dev/null || fail "the user anchor was not saved in the trust file"

[ "$(verdicts "$work/doc.pdf")" = "valid trusted" ] || fail "pdfsig on the .p12 signature: $(verdicts "$work/doc.pdf")"
grep -q 'p12pass' "$profile" && fail "the certificate's password was kept in the profile"

# 1.5x, restarted: the remembered file first; the token's certificate chosen and signed with.
if [ "$token" = token ]; then
  : > "$TARVO_EVENT_LOG"
  export GDK_DPI_SCALE=1.5
  sed -i 's/^initCertificateSel=.*/initCertificateSel=1/' "$profile"
  if start && sign_field 1 300; then
    wait_for '^digsig shown entries=2 selected=1 ' || fail "not the remembered file and the token's certificate: $(grep '^digsig shown' "$TARVO_EVENT_LOG")"
    whole 'Sign Document'
    focus 'Sign Document' && sleep 0.3 && xdotool key alt+s
    if wait_for '^sig-password attempt=0 '; then
      dialog SigPassword || fail "the PIN dialog is cut at 1.5x"
      whole 'PIN'
      sleep 0.3; xdotool type --delay 30 4711; xdotool key Return
    else
      fail "Sign with the token's certificate asked for no PIN"
    fi
    wait_for '^digsig sign entry=1 kind=1 ' || fail "Sign did not take the token's certificate"
    wait_for "^loaded $work/doc.pdf" 2 60 || fail "the document signed by the token was not saved"
    # The signatures pane: the token's signature green (its CA a user anchor now); the first one
    # red, the document changed after it (by the second signature's update).
    focus 'doc.pdf - Tarvo' && sleep 0.3 && signatures_pane
    if wait_for '^pane signatures items=2'; then
      grep -q '^sigpane 1 red Fixture Signer' "$TARVO_EVENT_LOG" || fail "the first signature is not red: $(grep '^sigpane' "$TARVO_EVENT_LOG")"
      grep -q '^sigpane 2 green Fixture Signer' "$TARVO_EVENT_LOG" || fail "the token's signature is not green: $(grep '^sigpane' "$TARVO_EVENT_LOG")"
    else
      fail "View > Signatures listed no two signatures"
    fi
    focus 'doc.pdf - Tarvo' && quit_with_ctrl_q
  else
    fail "the second Digitally Sign showed no whole dialog: $(grep "^dialog-shown DigitalSig" "$TARVO_EVENT_LOG")"
  fi
  # The token holds the signer's certificate alone: its signature carries no chain to the CA.
  [[ "$(verdicts "$work/doc.pdf" | tr '\n' ';')" =~ ^"valid trusted;valid " ]] ||
    fail "pdfsig after the token's signature: $(verdicts "$work/doc.pdf" | tr '\n' ';')"
fi

# One byte changed inside the first signed range: pdfsig says invalid.
python3 - "$work/doc.pdf" "$work/changed.pdf" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'/Producer')
at = at if at > 0 else 200
data[at + 2] ^= 0x01
open(sys.argv[2], 'wb').write(data)
PY
verdicts "$work/changed.pdf" | grep -q '^valid' && fail "pdfsig finds a changed file's signature valid"
# The changed copy in the program: its signatures pane shows the first signature red.
: > "$TARVO_EVENT_LOG"
"$tarvo" "$work/changed.pdf" 2>> "$work/stderr.log" &
pid=$!
if wait_for '^draw page=1 ' && focus 'changed.pdf - Tarvo'; then
  sleep 0.3; signatures_pane
  wait_for '^sigpane 1 red ' || fail "the changed file's first signature is not red: $(grep '^sigpane' "$TARVO_EVENT_LOG")"
  focus 'changed.pdf - Tarvo' && quit_with_ctrl_q
else
  fail "the changed copy did not open"
fi
[ "$failures" -eq 0 ] && echo "signing checks passed"
[ "$failures" -eq 0 ] || { tail -40 "$work/stderr.log"; grep -E "^(digsig|sig-|annot-|loaded|saved|alert)" "$TARVO_EVENT_LOG"; }
exit $((failures > 0))
