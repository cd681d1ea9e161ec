#!/usr/bin/env bash
# Runs a test that reads the shared corpus, or skips it at once (exit 77, the skip code CTest is
# given for these tests) when the corpus folder is missing, naming that folder.
# Usage: corpus_gate.sh TEST-NAME CONFIGURED-SHARED-DIR COMMAND [ARG...]
# TARVO_SHARED_DIR in the environment names another shared folder: the configured one is
# replaced by it in the command's arguments. With TARVO_CORPUS_SKIP_LOG set, a skip appends a
# line to that file (scripts/test counts them).
name=$1 configured=$2
shift 2
shared=${TARVO_SHARED_DIR:-$configured}
if [ ! -d "$shared/corpus" ]; then
  echo "$name: skipped: no test corpus at $shared/corpus: point TARVO_SHARED_DIR at a folder holding corpus/"
  if [ -n "${TARVO_CORPUS_SKIP_LOG:-}" ]; then printf 'entry\t%s\n' "$name" >>"$TARVO_CORPUS_SKIP_LOG"; fi
  exit 77
fi
if [ "$shared" != "$configured" ]; then
  args=()
  for a in "$@"; do args+=("${a//"$configured"/"$shared"}"); done
  set -- "${args[@]}"
fi
exec "$@"
