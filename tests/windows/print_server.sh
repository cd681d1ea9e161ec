# A print server of the caller's own, sourced by the print test and the print benchmark:
# cupsd in the foreground on a private socket (CUPS_SERVER), run in a mount namespace of its
# own whose /etc/cups is the caller's folder, so that its PDF queue "tarvopdf" (the CUPS-PDF
# backend, the default printer) writes into that folder ($cups/out). Needs root (the server
# and the PDF backend run as root) and the right to make a mount namespace.
#   start_print_server FOLDER   sets cups and CUPS_SERVER; false (a reason printed) when the
#                               server cannot run here
#   stop_print_server           ends the server started here
cupspid=
start_print_server() {
  local tool
  for tool in cupsd lpadmin lpstat unshare; do
    command -v "$tool" >/dev/null || { echo "no $tool"; return 1; }
  done
  [ -x /usr/lib/cups/backend/cups-pdf ] || { echo "no CUPS-PDF backend"; return 1; }
  local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  [ -f "$ppd" ] || { echo "no CUPS-PDF printer description"; return 1; }
  [ "$(id -u)" = 0 ] || { echo "the private print server needs root"; return 1; }
  unshare -m true 2>/dev/null || { echo "no mount namespace for the print server"; return 1; }
  # The filters run as the server's own user, which must reach these folders.
  cups=$1/cups
  chmod 755 "$1"
  mkdir -p "$cups/root" "$cups/spool/tmp" "$cups/cache" "$cups/state" "$cups/log" "$cups/out" "$cups/pdfspool"
  chmod 755 "$cups" "$cups/root" "$cups/cache" "$cups/state" "$cups/log"
  chmod 1777 "$cups/out"
  chgrp lp "$cups/spool" "$cups/spool/tmp" && chmod 710 "$cups/spool" && chmod 1770 "$cups/spool/tmp"
  cat > "$cups/root/cupsd.conf" <<EOF
Listen $cups/cups.sock
LogLevel info
Browsing No
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
  cat > "$cups/root/cups-files.conf" <<EOF
ServerRoot $cups/root
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
Sandboxing Relaxed
EOF
  printf 'Out %s\nAnonDirName %s\nSpool %s\nLog %s\nLabel 0\n' "$cups/out" "$cups/out" "$cups/pdfspool" "$cups/log" \
    > "$cups/root/cups-pdf.conf"
  unshare -m --propagation private sh -c 'mount --bind "$1/root" /etc/cups && exec cupsd -f -c "$1/root/cupsd.conf" -s "$1/root/cups-files.conf"' \
    sh "$cups" > "$cups/log/stdout" 2>&1 &
  cupspid=$!
  export CUPS_SERVER=$cups/cups.sock
  for _ in $(seq 1 100); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
  lpstat -r >/dev/null 2>&1 || { echo "the print server did not start: $(cat "$cups/log/stdout")"; return 1; }
  # A server that has just begun to answer may still refuse the queue: a few tries.
  local try
  for try in 1 2 3 4 5; do
    lpadmin -p tarvopdf -E -v cups-pdf:/ -P "$ppd" 2>"$cups/log/lpadmin" && lpadmin -d tarvopdf 2>>"$cups/log/lpadmin" &&
      return 0
    sleep 0.5
  done
  echo "no PDF queue: $(grep -v deprecated "$cups/log/lpadmin")"
  return 1
}
stop_print_server() {
  [ -n "$cupspid" ] && kill "$cupspid" 2>/dev/null && wait "$cupspid" 2>/dev/null
  cupspid=
}
