// Find Next and Find Previous of the find dialog over the engine's search (KVOFind). Forwards
// the search goes on from its last match as the engine positions it (round the document and
// back to its start page when it was started with kvoFindRestart). Backwards, a round starts
// at the end of a page: each page is searched whole and its matches are given from the last,
// the start page first, then the pages before it and on round from the range's last page,
// until the start page comes again: then the round has ended. GUI-free: tests run it without
// a display.
#pragma once
#include "global/kvoQuad.h"

struct IPTLSelection;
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
  bool ended = false;
};

// Starts a round at the end of the page (brought within first..last).
void findBackStart(FindBackRound* round, int page, int first, int last);
// The match before the one given last (repositions the search), or false once the round is
// back at its start page.
bool findStepBackward(KVOFind* search, FindBackRound* round, FindStepHit* hit);
