#!/bin/sh
# The corpus rule itself: with TARVO_SHARED_DIR naming a folder without corpus/, the gate exits
# 77 at once naming the folder, and a test program whose corpus tests skip still passes (its
# other tests run); with a folder that has one, the gate points the command's paths at it.
# Usage: corpus_skip_check.sh GATE PROGRAM GTEST-FILTER
gate=$1 program=$2 filter=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*"; exit 1; }
# Skips made here on purpose are no skips of the run's own.
unset TARVO_CORPUS_SKIP_LOG
missing=$work/none
out=$(TARVO_SHARED_DIR=$missing bash "$gate" name /configured/shared false 2>&1)
rc=$?
[ "$rc" -eq 77 ] || fail "gate without a corpus: exit $rc"
case $out in *"$missing/corpus"*) ;; *) fail "gate without a corpus names no folder: $out" ;; esac
out=$(TARVO_SHARED_DIR=$missing "$program" --gtest_filter="$filter" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || { echo "$out" | tail -20; fail "$program without a corpus: exit $rc"; }
echo "$out" | grep -q "^\[  SKIPPED \] [1-9]" || fail "$program: nothing skipped"
echo "$out" | grep -q "^\[  PASSED  \] [1-9]" || fail "$program: nothing passed"
echo "$out" | grep -q "no test corpus at $missing/corpus" || fail "$program: the skip names no folder"
mkdir -p "$work/other/corpus"
out=$(TARVO_SHARED_DIR=$work/other bash "$gate" name /configured/shared echo /configured/shared/corpus/a.pdf,/configured/shared/corpus/b.pdf)
[ "$out" = "$work/other/corpus/a.pdf,$work/other/corpus/b.pdf" ] || fail "gate with another folder: $out"
echo "ok"
