// Line records and the page's line chain.
#include "runway2/wordrun.h"

#include <cstdlib>

#include "runway2/kvoPage.h"

void lineChainFree(PageLine* first) {
  while (first) {
    PageLine* next = first->next;
    free(first);
    first = next;
  }
}

void lineChainReset(KVOPage* page) {
  if (!page) return;
  page->firstLine = page->lastLine = nullptr;
  page->lineStarted = 0;
}
