#!/usr/bin/env bash
# The watermark dialog on screen, under a virtual X server (run by xvfb-run), on a 6-page
# ghostscript file: a text file named .png is refused with the engine's message and nothing
# changes; a 200x100 PNG, Foreground, 50%, odd pages only, applied twice and saved: pages 1,
# 3 and 5 each draw one KestuWatermark form under an opacity of 0.5, pages 2, 4 and 6 none and
# render as the input; after quitting the picture's temporary PDF is gone. Whole at 1.5x.
# Usage: gui_watermark.sh TARVO
set -u
tarvo=$1
# shellcheck source=gui_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui_lib.sh"

command -v qpdf >/dev/null && command -v convert >/dev/null && command -v compare >/dev/null ||
  { echo "no qpdf or ImageMagick"; exit 77; }
{
  echo '%!PS'
  echo '<< /PageSize [300 300] >> setpagedevice /Helvetica findfont 40 scalefont setfont'
  for k in $(seq 1 6); do echo "100 150 moveto (P$k) show showpage"; done
} > "$work/pages.ps"
ps2pdf "$work/pages.ps" "$work/doc.pdf" || { echo "no ghostscript"; exit 77; }
cp "$work/doc.pdf" "$work/input.pdf"
convert -size 200x100 xc:red "$work/mark.png"
echo "not a picture" > "$work/text.png"
# The temporary files of the run go to a folder of the test's own.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
# Remembered settings: 50% opacity, odd pages only, all pages.
printf '[Watermark dialog]\ntranny=2\ninitEvenOdd=2\ninitPageRangeRadio=1\ninitAtBack=1\n' >> "$work/config/tarvo/profile.ini"

open_dialog() {
  local before; before=$(grep -c '^dialog-shown WatermarkDialog ' "$TARVO_EVENT_LOG")
  focus 'doc.pdf - Tarvo' && xdotool key alt+d sleep 0.3 key m sleep 0.3 key a
  wait_for '^dialog-shown WatermarkDialog ' $((before + 1))
}
# Types the file name into the (focused) file box and applies.
apply_file() { xdotool key ctrl+a BackSpace type --delay 20 "$1"; sleep 0.3; xdotool key alt+f sleep 0.2 key Return; }

"$tarvo" "$work/doc.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn"
if open_dialog; then
  shown=$(grep '^dialog-shown WatermarkDialog ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the watermark dialog are cut: $shown"
  # A text file under a picture's name: the engine's message, nothing placed.
  apply_file "$work/text.png"
  wait_for '^watermark-refused ' 1 10 || fail "a text file named .png was taken"
  wait_for '^alert ' 1 10 && xdotool key Return
  sleep 0.5
  grep -q '^watermark-run ' "$TARVO_EVENT_LOG" && fail "a run started on a text file"
  apply_file "$work/mark.png"
  wait_for '^watermark-done ' 1 60 || fail "the first watermark run did not end"
  grep '^watermark-done ' "$TARVO_EVENT_LOG" | tail -1 | grep -q ' pages=3 cancelled=0 failed=0' ||
    fail "first run: $(grep '^watermark-done ' "$TARVO_EVENT_LOG" | tail -1)"
else
  fail "Document > Watermark > Add showed no dialog"
fi
# Again, with the remembered file: each odd page keeps only the latest watermark.
if open_dialog; then
  xdotool key alt+f sleep 0.2 key Return
  wait_for '^watermark-done ' 2 60 || fail "the second watermark run did not end"
else
  fail "the watermark dialog did not open again"
fi
grep '^watermark-run ' "$TARVO_EVENT_LOG" | tail -1 | grep -q 'restriction=2 opacity=0.50 back=0' ||
  fail "run settings: $(grep '^watermark-run ' "$TARVO_EVENT_LOG" | tail -1)"
temp=$(grep '^watermark-picture ' "$TARVO_EVENT_LOG" | tail -1 | sed -E 's/.* pdf=//')
focus 'doc.pdf - Tarvo'
xdotool key ctrl+s
wait_for "^saved $work/doc.pdf" || fail "save did not finish"
quit_with_ctrl_q
[ -n "$temp" ] || fail "no temporary PDF was made of the picture"
[ -n "$temp" ] && [ -e "$temp" ] && fail "the temporary PDF $temp is left after quitting"
left=$(find "$TMPDIR" -name '*.pdf' | head -3)
[ -z "$left" ] || fail "temporary PDFs left: $left"

# Per page: the watermark forms its content draws, each with the fill opacity in force.
marks=$(qpdf --json --json-stream-data=inline --decode-level=generalized "$work/doc.pdf" | python3 -c '
import base64, json, re, sys
j = json.load(sys.stdin)["qpdf"][1]
def obj(ref): return j["trailer"] if ref == "trailer" else j.get("obj:" + ref, {})
def val(o): return o.get("value", o.get("stream", {}).get("dict", o))
def resolve(v): return val(obj(v)) if isinstance(v, str) and v.endswith(" R") else v
pages = []
def walk(ref):
    d = val(obj(ref))
    if d.get("/Type") == "/Pages":
        for k in d["/Kids"]: walk(k)
    else: pages.append(d)
walk(resolve(val(obj("trailer"))["/Root"])["/Pages"])
for d in pages:
    res = resolve(d.get("/Resources", {}))
    xo = resolve(res.get("/XObject", {})); gs = resolve(res.get("/ExtGState", {}))
    contents = d.get("/Contents", [])
    contents = contents if isinstance(contents, list) else [contents]
    data = b"".join(base64.b64decode(obj(c)["stream"]["data"]) for c in contents).decode("latin-1")
    ca, found = [1.0], []
    for tok in re.finditer(r"(/[^\s/\[\]()<>]+)\s+(gs|Do)\b|\b(q|Q)\b", data):
        if tok.group(3) == "q": ca.append(ca[-1])
        elif tok.group(3) == "Q": ca.pop() if len(ca) > 1 else None
        elif tok.group(2) == "gs": ca[-1] = float(resolve(gs.get(tok.group(1), {})).get("/ca", ca[-1]))
        else:
            f = xo.get(tok.group(1))
            fd = val(obj(f)) if f else {}
            if fd.get("/KestuWatermark") == "/KestuWatermark":
                inner = re.findall(r"/[^\s]+\s+gs", base64.b64decode(obj(f)["stream"]["data"]).decode("latin-1"))
                fgs = resolve(resolve(fd.get("/Resources", {})).get("/ExtGState", {}))
                fca = [float(resolve(fgs.get(n.split()[0], {})).get("/ca", 1)) for n in inner]
                found.append("%.2f" % (ca[-1] * (min(fca) if fca else 1)))
    print(",".join(found) or "none")
')
[ "$marks" = $'0.50\nnone\n0.50\nnone\n0.50\nnone' ] || fail "watermarks per page (opacity of each): $(echo $marks)"
qpdf --check "$work/doc.pdf" >/dev/null 2>&1 || fail "qpdf --check finds faults in the saved file"
for p in 2 4 6; do
  pdftoppm -r 50 -f $p -l $p -png "$work/input.pdf" "$work/in$p"
  pdftoppm -r 50 -f $p -l $p -png "$work/doc.pdf" "$work/out$p"
  ae=$(compare -metric AE "$work"/in$p*.png "$work"/out$p*.png null: 2>&1)
  [ "$ae" = "0" ] || fail "page $p renders differently from the input: AE $ae"
done

# Whole at 1.5x text scale too.
: > "$TARVO_EVENT_LOG"
GDK_DPI_SCALE=1.5 "$tarvo" "$work/doc.pdf" &
pid=$!
wait_for '^draw page=1 ' || fail "page 1 not drawn at 1.5x"
if open_dialog; then
  shown=$(grep '^dialog-shown WatermarkDialog ' "$TARVO_EVENT_LOG" | tail -1)
  [[ "$shown" == *" cut=0"* ]] || fail "controls of the watermark dialog are cut at 1.5x: $shown"
  xdotool key Escape
else
  fail "no dialog at 1.5x"
fi
focus 'doc.pdf - Tarvo'
quit_with_ctrl_q

[ "$failures" -eq 0 ] && echo "watermark checks passed"
exit $((failures > 0))
