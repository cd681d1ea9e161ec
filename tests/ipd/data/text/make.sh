#!/bin/sh
# Makes the committed text-layout fixtures (*.pdf) from their .fodt sources with LibreOffice
# Writer (libreoffice-writer-nogui). Run by hand when a source changes; not part of CI.
set -e
cd "$(dirname "$0")"
for f in *.fodt; do
  soffice --headless --convert-to pdf --outdir . "$f" >/dev/null
done
