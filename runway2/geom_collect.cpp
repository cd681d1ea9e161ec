// Word collection into lines and text blocks.
#include "runway2/geom_collect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipfont.h"
#include "ipd/iptext.h"
#include "runway2/ditem.h"
#include "runway2/galley.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/line.h"
#include "runway2/para.h"
#include "runway2/runway.h"
#include "runway2/table.h"
#include "runway2/wordList.h"
#include "runway2/wordrun.h"
#include "runway2/zone.h"

namespace {

constexpr int32_t WORD_BATCH = 100;
constexpr uint32_t FLAG_DROP_CAPS = 0x40000;
constexpr uint32_t FLAG_RTL = 0x8000000;
constexpr float SPLIT_APART = 44.0f;

uint32_t flagsOf(const KVOPage* page) { return page->doc ? page->doc->flags1 : 0x740401u; }

KVORect boxOf(const KVOQuad* q) {
  KVORect r;
  kvoQuadBBox(&r, q);
  return r;
}

// Starts a new line with the word in the open chain; 0 or 4.
int startLine(KVOPage* page, PageWord* word, uint32_t flags) {
  PageLine* line = createNewLine(page, word);
  if (!line) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "createNewLine");
    return KVO_ERR_MEMORY;
  }
  line->flags |= flags;
  return 0;
}

// Starts a new block with the word: the open one ends, the block takes the word's cell.
int startBlock(KVOPage* page, PageWord* word, uint32_t flags) {
  if (int rc = blockEnd(page)) return rc;
  page->fillCell = page->wordCell;
  page->blockStructElement = page->wordCell ? page->blockStructElement : wordMarkedContent(word);
  return startLine(page, word, flags | LINE_PARA_START);
}

// The one-character line of a drop capital: the word that follows it lies within its height,
// starts close right of it, and is far smaller. Stores the capital's box.
bool dropCapFollows(KVOPage* page, const PageLine* L, const PageWord* word) {
  KVORect B = boxOf(&L->quad);
  const KVORect& W = word->box;
  float wh = W.top - W.bottom;
  if (wh <= 0) return false;
  if (W.top > B.top + 1 || W.bottom < B.bottom - 1) return false;
  if (W.left - B.right >= (B.right - B.left) / 4) return false;
  if (!(lineModalFontSize(L) > 1.9f * wh) || !(B.top - B.bottom > 1.5f * wh)) return false;
  page->dropCapRect = B;
  page->dropCapValid = 1;
  return true;
}

}  // namespace

bool lineEndsWithHyphen(const ichar* text, const char* fontName) {
  (void)fontName;
  if (!text) return false;
  int32_t n = static_cast<int32_t>(istrlen(text));
  for (int32_t i = n - 1; i >= 0; i--) {
    ichar c = text[i];
    if (c == u' ' || c == WORD_SEPARATOR) continue;
    return c == u'-' || c == 0xAD;
  }
  return false;
}

int blockEnd(KVOPage* page) {
  if (!page || !page->firstLine) return 0;
  PageLine* first = page->firstLine;
  first->flags |= LINE_PARA_START;
  lineChainReset(page);
  if (!kvoPageAddFragment(page, first)) {
    lineChainFree(first);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  GalleyInfo* info = page->galleyInfo;
  DItemBlock* block = page->blocks;
  if (isPartOfGalley(info, block)) {
    galleyAddBlock(info, block);
    return 0;
  }
  return galleyStart(page, info, block);
}

int pageWidgetList(KVOPage* page) {
  if (page && !page->widgets) page->widgetCount = 0;
  return 0;
}

void blockSplitApart(KVOPage* page) {
  if (!page) return;
  PageLine* line = page->firstLine;
  while (line && line->next) {
    PageLine* next = line->next;
    KVORect a = boxOf(&line->quad), b = boxOf(&next->quad);
    if (b.left - a.right > SPLIT_APART || a.left - b.right > SPLIT_APART) {
      // the lines so far end as a block; the next line opens the new chain
      PageLine* last = page->lastLine;
      line->next = nullptr;
      page->lastLine = line;
      if (blockEnd(page)) {
        lineChainFree(next);
        return;
      }
      next->flags |= LINE_PARA_START | LINE_SPLIT;
      next->owner = nullptr;
      page->firstLine = next;
      page->lastLine = last;
      page->lineStarted = 1;
    }
    line = next;
  }
  // a last line that draws nothing goes
  PageLine* last = page->lastLine;
  if (last && lineIsBlank(last)) {
    PageLine* prev = linePrevious(last);
    if (prev) {
      prev->next = nullptr;
      page->lastLine = prev;
      pageLineFree(last);
      page->lineCount--;
    }
  }
}

int placeWord(KVOPage* page, PageWord* word) {
  PageLine* L = page->lastLine;
  uint32_t flags1 = flagsOf(page);
  // 1. drop capitals
  if (page->dropCapCandidate) {
    page->dropCapCandidate = 0;
    if (L && dropCapFollows(page, L, word)) {
      if (!(flags1 & FLAG_DROP_CAPS)) {
        if (int rc = blockEnd(page)) return rc;
        return startLine(page, word, LINE_DROP_CAP | LINE_PARA_START);
      }
      PageWord* cap = L->wordCount == 1 ? L->words[0] : nullptr;
      int32_t capEnd = L->textLength;
      float gap = lineGapToWord(&L->quad, &word->quad);
      pageLineAddWord(L, word);
      if (cap && cap->spaceAfter && gap < DROP_CAP_SPACE_GAP && capEnd + 1 < L->textLength &&
          L->text[capEnd] == WORD_SEPARATOR && L->text[capEnd + 1] == WORD_INSERTED_SPACE) {
        // the capital and its word read as one
        memmove(L->text + capEnd + 1, L->text + capEnd + 2, sizeof(ichar) * static_cast<size_t>(L->textLength - capEnd - 1));
        L->textLength--;
        cap->spaceAfter = 0;
      }
      KVORect lb = boxOf(&L->quad);
      L->quad.p[0].y = word->box.bottom;
      L->quad.p[1].y = word->box.top;
      L->quad.p[2] = word->quad.p[2];
      L->quad.p[3] = word->quad.p[3];
      word->quad.p[0].x = lb.left;
      word->quad.p[1].x = lb.left;
      L->flags |= LINE_DROP_CAP;
      return 0;
    }
  }
  // 2. the word's table cell
  if (IPDict* element = wordMarkedContent(word)) page->wordCell = tableFromStructure(page, element);
  // 3. the line test
  int reason = 0;
  if (L) {
    KVORect lb = boxOf(&L->quad);
    if (pageLineAcceptsWord(L, &lb, word, &reason)) {
      pageLineAddWord(L, word);
      return 0;
    }
  }
  // 5. a raised prefix of the line
  if (L && !(flags1 & FLAG_RTL) && lineAbsorbRaisedPrefix(L, word)) return 0;
  // 6. scripts of the line left behind
  if (L) {
    lineSplitGappy(page);
    lineMarkScripts(page);
  }
  // 7. another cell, or a ruling line between
  if (!L || page->fillCell != page->wordCell || reason) {
    if (L) blockSplitApart(page);
    return startBlock(page, word, 0);
  }
  // 8. placement
  uint32_t code = 0;
  if (!isNewParagraph(page, word, &code, 0)) return startLine(page, word, code);
  if (code != BREAK_OTHER) blockSplitApart(page);
  // 9. a new block
  return startBlock(page, word, code);
}

namespace {

int placeAllWords(KVOPage* page, float progressWeight) {
  ProgBar* progress = page->doc && page->doc->runway ? page->doc->runway->progress : nullptr;
  int32_t batches = (page->wordCount + WORD_BATCH - 1) / WORD_BATCH;
  if (batches < 1) batches = 1;
  float step = progressWeight / static_cast<float>(batches);
  for (int32_t i = 0; i < page->wordCount; i++) {
    PageWord* w = &page->words[i];
    if (i > 0 && i % WORD_BATCH == 0) kvoProgressStep(progress, step);
    if (!w->text || !w->chars || !w->chars[0]) continue;
    if (w->lastRun == 0 && w->fontName && !strcmp(w->fontName, "EditControl")) continue;
    int32_t n = static_cast<int32_t>(istrlen(w->chars));
    if (n >= LINE_TEXT_UNITS) w->chars[LINE_TEXT_UNITS - 1] = 0;
    bool noHeight = w->quad.p[1].y == w->quad.p[0].y;
    bool noWidth = w->quad.p[1].x == w->quad.p[3].x;
    if (noHeight && noWidth) continue;
    if (zoneInDeadZone(page, &w->quad)) continue;
    page->wordCell = nullptr;
    if (int rc = placeWord(page, w)) return rc;
  }
  kvoProgressStep(progress, step);
  lineMarkScripts(page);
  lineSplitGappy(page);
  return 0;
}

}  // namespace

int collectWords(KVOPage* page, float progressWeight) {
  if (!page) return 0;
  // Line texts are made of their words' texts and the analysis's own separators and spaces:
  // with no right-to-left character among the words, and no line made before, none can arise.
  page->noRightToLeftText = !page->firstLine && !page->blocks && !pageWordsHoldRightToLeft(page);
  int rc = placeAllWords(page, progressWeight);
  page->noRightToLeftText = 0;
  return rc;
}
