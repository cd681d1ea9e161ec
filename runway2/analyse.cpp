// Page analysis driver (words and galleys of text blocks; no tables, zones, stories or
// pictures yet). Every record it makes hangs off the KVOPage and is freed by
// kvoPageResetAnalysis. Words live in one array ("Word list"); their texts in the page's
// word-text arena; lines are heap records chained per block.
#include "runway2/analyse.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"

// Block size of a page's word-text arena.
constexpr size_t WORD_ARENA_BLOCK = 8192;

void analysisFreeRecords(KVOPage* page) {
  if (!page) return;
  for (DItemBlock* b = page->blocks; b;) {
    DItemBlock* next = b->nextBlock;
    for (PageLine* l = b->firstLine; l;) {
      PageLine* ln = l->next;
      free(l);
      l = ln;
    }
    free(b);
    b = next;
  }
  page->blocks = nullptr;
  page->blockCount = 0;
  kvoGalleyInfoClear(page->galleyInfo);
  for (DItemPicture* p = page->pictures; p;) {
    DItemPicture* next = p->nextPicture;
    for (CaptionNode* c = p->captions; c;) {
      CaptionNode* cn = c->next;
      free(c);
      c = cn;
    }
    free(p);
    p = next;
  }
  page->pictures = nullptr;
  page->pictureCount = 0;
  for (DItemTable* t = page->tables; t;) {
    DItemTable* next = t->nextTable;
    for (TableRow* r = t->firstRow; r;) {
      TableRow* rn = r->next;
      for (TableCell* c = r->firstCell; c;) {
        TableCell* cn = c->next;
        free(c);
        c = cn;
      }
      free(r);
      r = rn;
    }
    free(t);
    t = next;
  }
  page->tables = nullptr;
  page->firstLine = page->lastLine = nullptr;
  page->lineStarted = 0;
  page->lineCount = 0;
  page->currentItem = nullptr;
  page->currentTable = nullptr;
  page->currentPara = nullptr;
  page->outputLine = nullptr;
}

void kvoPageResetAnalysis(KVOPage* page, int freeWords) {
  if (!page) return;
  analysisFreeRecords(page);
  if (freeWords) {
    free(page->words);
    page->words = nullptr;
    page->wordCount = 0;
    kvoChainFree(page->wordArena);
    page->wordArena = nullptr;
  }
  page->analysed = 0;
}
