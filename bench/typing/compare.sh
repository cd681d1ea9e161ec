#!/usr/bin/env bash
# Two builds' typing saves compared: bench/typing/run.sh --save with each, then the two saved
# files as `qpdf --qdf --static-id` with the run's stamps (dates, IDs, subset tags) removed.
# Usage: bench/typing/compare.sh BUILD-A BUILD-B (run under xvfb-run -a); ends 1 when they differ.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in a b; do
  build=$1
  [ "$side" = b ] && build=$2
  bash "$here/run.sh" "$build" --save "$work/$side.pdf" > "$work/$side.log" 2>&1 ||
    { echo "typing save failed with $build"; cat "$work/$side.log"; exit 2; }
  qpdf --qdf --static-id --object-streams=disable "$work/$side.pdf" "$work/$side.qdf" 2> /dev/null
  # Stamps that differ from run to run.
  sed -E -e 's#/(CreationDate|ModDate) *\([^)]*\)##g' -e 's#/ID *\[ *<[0-9A-Fa-f]*> *<[0-9A-Fa-f]*> *\]##g' \
    -e 's#/[A-Z]{6}\+#/SUBSET+#g' -e 's#/KSUID *\([^)]*\)##g' -e 's#/GalleyColumn +-?[0-9]+##g' \
    -e 's#/uid */[A-Za-z0-9_]+##g' "$work/$side.qdf" > "$work/$side.txt"
done
if cmp -s "$work/a.txt" "$work/b.txt"; then
  echo "typing saves identical ($(wc -c < "$work/a.txt") bytes normalised)"
else
  echo "typing saves differ:"; diff "$work/a.txt" "$work/b.txt" | head -20
  exit 1
fi
