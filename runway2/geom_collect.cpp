// Word collection into lines and text blocks.
#include "runway2/geom_collect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/wordrun.h"

namespace {

// Lines of one text block are at most this many font sizes apart.
constexpr float BLOCK_LINE_GAP = 1.5f;
// Words of one line overlap vertically by at least this percentage of the smaller height.
constexpr float LINE_OVERLAP_PERCENT = 50.0f;

// Appends the word to the line (its text and a word separator while they fit).
void lineAddWord(PageLine* line, PageWord* w) {
  if (line->wordCount == 0) {
    line->quad = w->quad;
    line->firstSize = w->fontSize;
    snprintf(line->firstFont, sizeof(line->firstFont), "%s", w->fontName ? w->fontName : "");
  } else {
    KVOQuad u;
    kvoQuadUnion(&u, &line->quad, &w->quad);
    line->quad = u;
    line->gaps[line->wordCount] = w->box.left - line->words[line->wordCount - 1]->box.right;
    KVORect lb;
    kvoQuadBBox(&lb, &line->quad);
    line->offsets[line->wordCount] = w->box.left - lb.left;
  }
  line->words[line->wordCount++] = w;
  line->lastSize = w->fontSize;
  snprintf(line->lastFont, sizeof(line->lastFont), "%s", w->fontName ? w->fontName : "");
  int32_t n = 0;
  while (w->chars[n]) n++;
  if (line->wordCount > 1 && line->textLength + n + 2 <= LINE_TEXT_UNITS - 2) line->text[line->textLength++] = WORD_INSERTED_SPACE;
  if (line->textLength + n + 1 <= LINE_TEXT_UNITS - 2) {
    memcpy(line->text + line->textLength, w->chars, sizeof(ichar) * static_cast<size_t>(n));
    line->textLength += n;
    line->text[line->textLength++] = WORD_SEPARATOR;
    line->text[line->textLength] = 0;
  }
  line->width += static_cast<float>(n) * w->fontSize;
}

bool wordJoinsLine(const PageLine* line, const KVORect* lineBox, const PageWord* w) {
  if (line->wordCount >= LINE_MAX_WORDS) return false;
  float percent = 0.0f;
  if (!kvoRectVerticalOverlap(lineBox, &w->box, &percent) || percent < LINE_OVERLAP_PERCENT) return false;
  // A word drawn well to the left of the line's end begins another line.
  return w->box.left >= lineBox->right - w->fontSize;
}

// Whether the line continues the block whose last line is prev: at most 1.5 sizes below it
// and overlapping it across.
bool lineJoinsBlock(const PageLine* prev, const PageLine* line) {
  KVORect a, b;
  kvoQuadBBox(&a, &prev->quad);
  kvoQuadBBox(&b, &line->quad);
  float size = prev->firstSize > line->firstSize ? prev->firstSize : line->firstSize;
  float gap = a.bottom - b.top;
  if (gap > BLOCK_LINE_GAP * size || gap < -0.5f * size) return false;
  return kvoRectsOverlapH(&a, &b);
}

PageLine* newLine(KVOPage* page) {
  PageLine* line = static_cast<PageLine*>(kvoCalloc(sizeof(PageLine), "createNewLine"));
  if (!line) return nullptr;
  line->page = page;
  page->lineCount++;
  return line;
}

// Appends the line to the page's open chain.
void chainAppend(KVOPage* page, PageLine* line) {
  if (page->lastLine) {
    line->owner = page->lastLine->owner;
    page->lastLine->next = line;
  } else {
    page->firstLine = line;
  }
  page->lastLine = line;
  page->lineStarted = 1;
}

}  // namespace

int blockEnd(KVOPage* page) {
  if (!page || !page->firstLine) return 0;
  PageLine* first = page->firstLine;
  first->flags |= LINE_PARA_START;
  page->firstLine = page->lastLine = nullptr;
  page->lineStarted = 0;
  if (!kvoBlockFromLines(page, first)) {
    for (PageLine* l = first; l;) {
      PageLine* n = l->next;
      free(l);
      l = n;
    }
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  // stage: galley building of the new block (isPartOfGalley, galleyAddBlock / galleyStart)
  return 0;
}

int pageWidgetList(KVOPage* page) {
  if (page && !page->widgets) page->widgetCount = 0;
  return 0;
}

int collectWords(KVOPage* page, float progressWeight) {
  (void)progressWeight;
  PageLine* line = nullptr;
  KVORect lineBox{};
  for (int32_t i = 0; i < page->wordCount; i++) {
    PageWord* w = &page->words[i];
    if (line && wordJoinsLine(line, &lineBox, w)) {
      lineAddWord(line, w);
      kvoQuadBBox(&lineBox, &line->quad);
      continue;
    }
    if (line) {
      if (page->lastLine && !lineJoinsBlock(page->lastLine, line)) {
        if (int rc = blockEnd(page)) {
          free(line);
          return rc;
        }
      }
      chainAppend(page, line);
    }
    line = newLine(page);
    if (!line) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "createNewLine");
      return KVO_ERR_MEMORY;
    }
    lineAddWord(line, w);
    kvoQuadBBox(&lineBox, &line->quad);
  }
  if (line) {
    if (page->lastLine && !lineJoinsBlock(page->lastLine, line)) {
      if (int rc = blockEnd(page)) {
        free(line);
        return rc;
      }
    }
    chainAppend(page, line);
  }
  return 0;
}

void blockSplitApart(KVOPage* page) {
  if (!page) return;
  PageLine* line = page->firstLine;
  while (line && line->next) {
    PageLine* next = line->next;
    KVORect a, b;
    kvoQuadBBox(&a, &line->quad);
    kvoQuadBBox(&b, &next->quad);
    if (b.left - a.left > 44 || a.right - b.right > 44) {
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
  // stage: a last line that draws nothing is unlinked and freed (lineIsBlank)
}
