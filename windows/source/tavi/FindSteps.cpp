// Find Next and Find Previous over the engine's search (see FindSteps.h).
#include "windows/source/tavi/FindSteps.h"

#include <algorithm>

#include "runway2/kvoEditFind.h"

namespace {

void takeHit(const KVOFindMatch* match, FindStepHit* hit) {
  hit->page = match->page;
  hit->at = match->first;
  hit->sel = match->sel;
  kvoQuadFromRect(&hit->quad, &match->rect);
}

// Points the search at the one page from its start; the marks of galleys searched before go,
// so the page is searched whole again.
void searchPage(KVOFind* search, int page) {
  kvoFindSetDoc(search, kvoFindGetDoc(search));
  kvoFindSetStart(search, page, page);
}

// The number of the page's matches.
int countOn(KVOFind* search, int page) {
  searchPage(search, page);
  int count = 0;
  while (kvoFindNext(search)) count++;
  return count;
}

}  // namespace

bool findStepForward(KVOFind* search, FindStepHit* hit) {
  const KVOFindMatch* match = search ? kvoFindNext(search) : nullptr;
  if (!match) return false;
  takeHit(match, hit);
  return true;
}

void findBackStart(FindBackRound* round, int page, int first, int last) {
  *round = FindBackRound();
  round->first = first;
  round->last = std::max(first, last);
  round->origin = std::clamp(page, round->first, round->last);
}

void findBackStartAt(FindBackRound* round, KVOFind* search, int page, int first, int last, IPVis* from, int after) {
  findBackStart(round, page, first, last);
  if (!search || !from || round->origin != page) return;
  const int all = countOn(search, page);
  kvoFindRestartOnPage(search, page, from, after);
  int atOrAfter = 0;
  while (kvoFindNext(search)) atOrAfter++;
  round->split = std::max(0, all - atOrAfter);
}

bool findStepBackward(KVOFind* search, FindBackRound* round, FindStepHit* hit) {
  if (!search || round->ended) return false;
  while (true) {
    if (round->left <= round->floor) {
      if (round->page < 0) {
        round->page = round->origin;
        round->left = round->split >= 0 ? round->split : countOn(search, round->page);
        round->floor = 0;
        continue;
      }
      if (round->wrapped) {
        round->ended = true;
        return false;
      }
      const int before = round->page > round->first ? round->page - 1 : round->last;
      if (before == round->origin) {
        if (round->split < 0) {
          round->ended = true;
          return false;
        }
        // Round again to the start page: its matches at or after the caret, from the last.
        round->wrapped = true;
        round->floor = round->split;
      } else {
        round->floor = 0;
      }
      round->page = before;
      round->left = countOn(search, round->page);
      continue;
    }
    // The page searched again up to its left-th match.
    searchPage(search, round->page);
    const KVOFindMatch* match = nullptr;
    for (int k = 0; k < round->left && (match = kvoFindNext(search)); k++) {
    }
    round->left--;
    if (!match) {
      round->left = 0;  // the page holds fewer matches than counted: on to the page before
      round->floor = 0;
      continue;
    }
    takeHit(match, hit);
    return true;
  }
}
