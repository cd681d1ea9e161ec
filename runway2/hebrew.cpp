// Right-to-left words: mirroring, word text reversal and the word and line passes.
#include "runway2/hebrew.h"

#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipvisual.h"
#include "runway2/galley.h"
#include "runway2/galley2.h"
#include "runway2/wordrun.h"
#include "runway2/line.h"
#include "runway2/zone.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/proForma.h"
#include "runway2/ditem.h"
#include "runway2/kvoPage.h"
#include "runway2/wordList.h"

namespace {

// Pairs of characters that swap in right-to-left display.
constexpr ichar kMirrorPairs[][2] = {
    {0x0028, 0x0029}, {0x003E, 0x003C}, {0x005B, 0x005D}, {0x007B, 0x007D}, {0x00AB, 0x00BB},
    {0x2018, 0x2019}, {0x201C, 0x201D}, {0x301D, 0x301E}, {0x2032, 0x2035}, {0x2033, 0x2036},
    {0x2034, 0x2037}, {0x2039, 0x203A}, {0x2045, 0x2046},
};

// Tolerance when a word's box is compared with its text object's box.
constexpr float kInsideTolerance = 0.5f;

template <typename F>
void eachLine(KVOPage* page, F f) {
  // Lines are chained through next across paragraph borders, so a paragraph ends where the next
  // one's first line begins; the last paragraph runs to the end of the chain. Without stop, later
  // paragraphs' lines would be visited again for each earlier one. A page without galleyInfo
  // yields no calls.
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; info && i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    for (int32_t p = 0; p < g->paraCount; p++) {
      const PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
      for (PageLine* l = g->paras[p]; l && l != stop; l = l->next) f(g, p, l);
    }
  }
}

// Mirrors the quad across the page (x becomes width - x) and swaps its ends so that its
// baseline keeps running from p[0] to p[3].
void mirrorQuad(const QuadSpace* qs, KVOQuad* q) {
  // With width 600, a baseline from x = 100 to x = 150 becomes 500 to 450; the swaps below turn it
  // back to 450 to 500, so it still runs left to right.
  for (KVOPoint& p : q->p) p.x = qs->width - p.x;
  KVOPoint t = q->p[0];
  q->p[0] = q->p[3];
  q->p[3] = t;
  t = q->p[1];
  q->p[1] = q->p[2];
  q->p[2] = t;
}

// The word's quad as the page's current transform makes it: a word built before the mirror
// was installed lies outside its text object's mirrored box and is mirrored; one built through
// the mirror already is kept.
void wordRequad(KVOPage* page, PageWord* w) {
  const QuadSpace* qs = page->space;
  if (!qs || qs->transform != kvoQuadMirror) return;
  if (w->text) {
    // The object's quad is copied because the transform works in place and the text object must
    // keep its own.
    KVOQuad object = w->text->quad;
    qs->transform(qs, &object);
    KVORect ob;
    kvoQuadBBox(&ob, &object);
    if (kvoRectInsideTol(&w->box, &ob, kInsideTolerance)) return;
  }
  // A word without a text object has nothing to be compared with and is mirrored unconditionally.
  // The box is derived from the quad, so it has to be rebuilt after it.
  mirrorQuad(qs, &w->quad);
  kvoQuadBBox(&w->box, &w->quad);
}

}  // namespace

bool charMirror(ichar c, ichar* mirror) {
  for (const auto& pair : kMirrorPairs) {
    if (pair[0] == c || pair[1] == c) {
      // c is a copy, so mirror may point at the very character being tested, as istrMirror does.
      // Without a pair *mirror is left untouched, and callers rely on that to keep the character.
      // A null mirror only asks whether a pair exists.
      if (mirror) *mirror = pair[0] == c ? pair[1] : pair[0];
      return true;
    }
  }
  return false;
}

void istrMirror(istr text) {
  if (!text) return;
  for (; *text; text++) charMirror(*text, text);
}

void istrReverse(istr text) {
  if (!text) return;
  size_t n = istrlen(text);
  // Swapping stops at the middle; with an odd length the middle unit stays where it is.
  for (size_t i = 0; i < n / 2; i++) {
    ichar t = text[i];
    text[i] = text[n - 1 - i];
    text[n - 1 - i] = t;
  }
}

bool textMostlyLatin(const ichar* text) {
  if (!text) return false;
  int32_t latin = 0, other = 0;
  for (; *text; text++) {
    ichar c = *text;
    if (c > 0xFF) {
      other++;
    } else if (c != u'"' && c != u'\'' && c != u'-' && c != u'.') {
      latin++;
    }
  }
  // A tie counts as not Latin, and so does an empty text or one made up only of the four ignored
  // marks. Digits and spaces lie below U+0100 and count as Latin.
  return latin > other;
}

void wordReverseText(PageWord* word) {
  if (!word || !word->chars) return;
  ichar* text = word->chars;
  size_t n = istrlen(text);
  if (n < 2) {
    if (n == 1) charMirror(text[0], &text[0]);
    return;
  }
  // Decided once for the whole text, before anything moves. In a mostly Latin word even letters
  // and digits are turned singly, so "ab(" becomes ")ba".
  bool latin = textMostlyLatin(text);
  ichar* out = static_cast<ichar*>(malloc(sizeof(ichar) * (n + 1)));
  if (!out) return;  // the text stays as it is
  size_t k = 0;
  // The test decrements i before the body uses it, so the unsigned index covers n - 1 down to 0
  // without wrapping.
  for (size_t i = n; i-- > 0;) {
    if (!latin && iisalnum(text[i])) {
      size_t j = i;
      while (j > 0 && iisalnum(text[j - 1])) j--;
      for (size_t m = j; m <= i; m++) out[k++] = text[m];
      // Resumes before the run: one at 3 to 5 is copied in the order 3, 4, 5, and the loop goes on
      // at 2.
      i = j;
      continue;
    }
    ichar c = text[i];
    charMirror(c, &c);
    out[k++] = c;
  }
  // Each unit is written exactly once, so k has reached n and the terminator already in the text
  // still fits.
  memcpy(text, out, sizeof(ichar) * n);
  free(out);
}

void rtlReorderWords(KVOPage* page) {
  if (!page) return;
  if (page->rightToLeft == 1 && page->wordCount > 0) {
    // The old word count is the capacity of the new array. If it cannot be allocated the order
    // stays as it was, but the quads are still handled below.
    PageWord* fresh = static_cast<PageWord*>(
        kvoCalloc(sizeof(PageWord) * static_cast<size_t>(page->wordCount), "New word array"));
    if (fresh) {
      int32_t n = 0;
      bool overflow = false;
      eachLine(page, [&](DItemGalley* g, int32_t p, PageLine* l) {
        if (g->paras[p]->flags & LINE_MERGED) return;
        for (int32_t i = l->wordCount - 1; i >= 0 && !overflow; i--) {
          if (n >= page->wordCount) {
            overflow = true;
            break;
          }
          // The struct copy shares its chars with the original, so the reversal on the next line
          // changes the text seen through both.
          fresh[n] = *l->words[i];
          wordReverseText(&fresh[n]);
          l->words[i] = &fresh[n];
          n++;
        }
      });
      if (overflow) {
        free(fresh);  // the old list stays (the lines still point into it)
      } else {
        free(page->words);
        page->words = fresh;
        page->wordCount = n;
      }
    }
  }
  // Runs for either word progression, over the list as it now stands; wordRequad itself does
  // nothing unless the page's transform is the mirror.
  for (int32_t i = 0; i < page->wordCount; i++) wordRequad(page, &page->words[i]);
}

int rtlResortColumns(KVOPage* page) {
  if (!page || !page->galleyInfo) return 0;
  // Stops at the first galley that fails, with the earlier ones already sorted. A failure that
  // recorded no code is reported as KVO_ERR_INTERNAL, so it cannot pass for success.
  for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++) {
    if (pageWordsSortInBox(page, page->galleyInfo->galleys[i]->head.rect, 1))
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  }
  return 0;
}

bool lineNextLatinRun(const PageLine* line, int32_t start, int32_t* next) {
  // A missing word ends a run just as a non-Latin one does. With Latin words at 0 and 1 and a
  // Hebrew one at 2, start 0 gives true and 2, start 2 gives false and 3; next moves forward
  // either way, which keeps the caller's loop going.
  int32_t k = start;
  while (k < line->wordCount && line->words[k] && textMostlyLatin(line->words[k]->chars)) k++;
  if (k > start) {
    *next = k;
    return true;
  }
  *next = start + 1;
  return false;
}

void lineReverseRun(PageLine* line, int32_t start, int32_t end) {
  // end is exclusive. A run of one word passes: it changes no places, but its text is still
  // reversed or mirrored.
  if (!line || start < 0 || end > line->wordCount || end - start < 1) return;
  bool rtl = line->page && line->page->rightToLeft == 1;
  for (int32_t i = start; i < end; i++) {
    if (!line->words[i]) continue;
    if (rtl) {
      // Pass 0 turned these letters back to front under the same progression, so reversing them
      // again restores their reading order.
      istrReverse(line->words[i]->chars);
    } else {
      istrMirror(line->words[i]->chars);
    }
  }
  PageWord* firstWord = line->words[start];
  PageWord* lastWord = line->words[end - 1];
  // Both flags are read before the swaps, while first and last still name the original places.
  uint8_t lastPlaceSpace = lastWord ? lastWord->spaceAfter : 0;
  uint8_t firstPlaceSpace = firstWord ? firstWord->spaceAfter : 0;
  for (int32_t i = start, j = end - 1; i < j; i++, j--) {
    PageWord* w = line->words[i];
    line->words[i] = line->words[j];
    line->words[j] = w;
    // scripts runs parallel to words by index, so its entries must move together with them.
    uint8_t s = line->scripts[i];
    line->scripts[i] = line->scripts[j];
    line->scripts[j] = s;
  }
  // The last place keeps its space-after flag; the word that left it takes the first place's.
  if (end - start > 1 && firstWord && lastWord) {
    // For words A, B, C with flags 1, 1, 0 the new order is C, B, A: A now stands last and gets 0,
    // C gets 1, and B keeps its own.
    firstWord->spaceAfter = lastPlaceSpace;
    lastWord->spaceAfter = firstPlaceSpace;
  }
}

void rtlAdjustLatinRuns(KVOPage* page) {
  if (!page) return;
  eachLine(page, [&](DItemGalley*, int32_t, PageLine* l) {
    for (int32_t i = 0; i < l->wordCount;) {
      int32_t next = i + 1;
      if (lineNextLatinRun(l, i, &next)) lineReverseRun(l, i, next);
      i = next;
    }
    // Built only after the runs have been turned, since the text follows the order of the words.
    // If it cannot be built, the line keeps its former text and the walk goes on with the next
    // line.
    istr text = lineBuildText(l);
    if (!text) return;
    size_t n = istrlen(text);
    // The cut leaves one unit of LINE_TEXT_UNITS for the terminator, which the request below
    // counts as + 1.
    if (n > static_cast<size_t>(LINE_TEXT_UNITS - 1)) n = LINE_TEXT_UNITS - 1;
    if (!pageLineReserve(l, l->wordCount, static_cast<int32_t>(n) + 1)) n = static_cast<size_t>(l->textRoom - 1);
    memcpy(l->text, text, sizeof(ichar) * n);
    l->text[n] = 0;
    l->textLength = static_cast<int32_t>(n);
    free(text);
  });
}
