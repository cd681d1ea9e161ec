// Find Next and Find Previous of the find dialog over the engine's search (KVOFind). Forwards
// the search goes on from its last match as the engine positions it (round the document and
// back to its start page when it was started with kvoFindRestart). Backwards, a round starts
// at the end of a page, or at the caret in it: each page is searched whole and its matches are
// given from the last, the start page first (those before the caret), then the pages before it
// and on round from the range's last page, until the start page comes again: then the round
// ends (with the start page's matches after the caret, when it began there). GUI-free: tests
// run it without a display.
#pragma once
#include "global/kvoQuad.h"

struct IPTLSelection;
struct IPVis;
struct KVOFind;

// A match as Find Next shows it: its 0-based page, its first unit in its galley's text, the
// page-space quad it covers and, for a search of the edited text, the selection of its chars
// (the search's own record, valid until its next step).
struct FindStepHit {
  int page = -1;
  int at = 0;
  KVOQuad quad{};
  IPTLSelection* sel = nullptr;
};

// The search's next match, or false when it has none left (or was stopped).
bool findStepForward(KVOFind* search, FindStepHit* hit);

// A backward round over the pages first..last (0-based).
struct FindBackRound {
  int first = 0;
  int last = 0;
  int origin = -1;  // the page the round began on
  int page = -1;    // the page whose matches are being given; -1 before the first
  int left = 0;     // that page's matches not given yet: the next one given is the left-th
  int floor = 0;    // the page's matches up to the floor-th are not given (in this visit)
  int split = -1;   // from a caret: the start page's matches before it (-1: none, whole page)
  bool wrapped = false;  // the start page's matches after the caret are being given
  bool ended = false;
};

// Starts a round at the end of the page (brought within first..last).
void findBackStart(FindBackRound* round, int page, int first, int last);
// Starts a round at a char of the page's edited text (the caret: at the char, or just after
// it with after 1): the page's matches before it first, from the last, then the pages before
// and round from the range's last page, ending with the page's matches at or after the char.
// Without a char, or with the page outside first..last, as findBackStart.
void findBackStartAt(FindBackRound* round, KVOFind* search, int page, int first, int last, IPVis* from,
                     int after);
// The match before the one given last (repositions the search), or false once the round is
// back at its start page.
bool findStepBackward(KVOFind* search, FindBackRound* round, FindStepHit* hit);
