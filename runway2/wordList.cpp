// Word list of a page: the visible text objects in drawing order, each split at spaces into
// words with box, font, size and colour; a text object that begins right where the previous one
// ended continues its last word (kerned words drawn in pieces).
#include "runway2/wordList.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/icharconv.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"

namespace {

// Share of a word's box that must lie inside the page box for the word to stay.
constexpr float WORD_INSIDE_SHARE = 0.35f;
// Pieces of one word drawn as separate text objects (kerning) are at most this many font
// sizes apart.
constexpr float WORD_JOIN_GAP = 0.15f;

// Grows the word array by one record, doubling its capacity. Null with 4 "Word list".
PageWord* nextWord(KVOPage* page, int32_t* capacity) {
  if (page->wordCount == *capacity) {
    int32_t cap = *capacity ? *capacity * 2 : 64;
    void* grown = realloc(page->words, sizeof(PageWord) * static_cast<size_t>(cap));
    if (!grown) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "Word list");
      return nullptr;
    }
    page->words = static_cast<PageWord*>(grown);
    *capacity = cap;
  }
  PageWord* w = &page->words[page->wordCount];
  memset(w, 0, sizeof(*w));
  return w;
}

// The quad of the characters first..last of a text object: the object's quad cut along its
// baseline at the projections of the first character's origin and the last one's advance end.
KVOQuad runQuad(const IPVis* vis, const CodeString* codes, int32_t first, int32_t last) {
  KVOQuad q = vis->quad;
  float dx = q.p[3].x - q.p[0].x, dy = q.p[3].y - q.p[0].y;
  float len2 = dx * dx + dy * dy;
  if (len2 <= 0.0f) return q;
  auto along = [&](float x, float y) { return ((x - q.p[0].x) * dx + (y - q.p[0].y) * dy) / len2; };
  float t0 = along(codes->chars[first].startX, codes->chars[first].startY);
  float t1 = along(codes->chars[last].endX, codes->chars[last].endY);
  if (t1 < t0) {
    float t = t0;
    t0 = t1;
    t1 = t;
  }
  KVOQuad out;
  out.p[0] = {q.p[0].x + t0 * dx, q.p[0].y + t0 * dy};
  out.p[1] = {q.p[1].x + t0 * dx, q.p[1].y + t0 * dy};
  out.p[2] = {q.p[1].x + t1 * dx, q.p[1].y + t1 * dy};
  out.p[3] = {q.p[0].x + t1 * dx, q.p[0].y + t1 * dy};
  return out;
}

// A word stays when its box has no area, when every word is kept, or when more than 35 % of
// its box lies inside the page box.
bool wordOnPage(const KVOPage* page, const KVORect* box, bool keepAll) {
  float area = (box->right - box->left) * (box->top - box->bottom);
  if (keepAll || area < KVO_GEOM_EPSILON) return true;
  KVORect common;
  if (!kvoRectIntersection(&common, box, &page->pageBox)) return false;
  return (common.right - common.left) * (common.top - common.bottom) > WORD_INSIDE_SHARE * area;
}

// The font's name without its subset prefix, in the word arena (shared by consecutive words
// of one font).
const char* wordFontName(KVOPage* page, IPFont* font, IPFont** lastFont, const char** lastName) {
  if (font == *lastFont) return *lastName;
  char name[256];
  ipFontGetName(font, name, sizeof(name));
  const char* plus = strchr(name, '+');
  const char* base = plus ? plus + 1 : name;
  *lastFont = font;
  *lastName = kvoChainStrdup(page->wordArena, base);
  return *lastName;
}

// Where the open word ended: the advance end of its last character (unrotated page space),
// its size and the direction of its baseline.
struct WordEnd {
  bool open;     // the last word made ends its text object without a space after it
  float x, y;
  float size;
};

// Whether a piece that opens its text object continues the open word, drawn as another text
// object right after it near its baseline (a kerned word, a lowered letter of a logo).
bool continuesWord(const WordEnd* end, const IPVis* vis, const CodeChar* first) {
  float unit = end->size;
  if (!end->open || unit <= 0.0f) return false;
  float dx = vis->quad.p[3].x - vis->quad.p[0].x, dy = vis->quad.p[3].y - vis->quad.p[0].y;
  float len = sqrtf(dx * dx + dy * dy);
  if (len <= 0.0f) return false;
  dx /= len;
  dy /= len;
  float ox = first->startX - end->x, oy = first->startY - end->y;
  float along = ox * dx + oy * dy;
  float across = -ox * dy + oy * dx;
  return fabsf(across) <= 0.5f * unit && along < WORD_JOIN_GAP * unit && along > -0.6f * unit;
}

// Adds one word of the characters first..last of the text object; join lets it continue the
// previous word (see continuesWord). 0 or 4.
int addWord(KVOPage* page, int32_t* capacity, IPVis* vis, const CodeString* codes, int32_t first, int32_t last,
            const char* fontName, uint32_t colour, bool keepAll, bool join) {
  // join: the caller found that the piece continues the open word
  KVOQuad quad = runQuad(vis, codes, first, last);
  if (page->space && page->space->transform) page->space->transform(page->space, &quad);
  KVORect box;
  kvoQuadBBox(&box, &quad);
  if (!wordOnPage(page, &box, keepAll)) return 0;
  int32_t n = last - first + 1;
  float size = ipTextGetFontSize(vis);
  PageWord* prev = page->wordCount ? &page->words[page->wordCount - 1] : nullptr;
  if (join && prev) {
    int32_t had = 0;
    while (prev->chars[had]) had++;
    ichar* text = static_cast<ichar*>(kvoChainAlloc(page->wordArena, sizeof(ichar) * static_cast<size_t>(had + n + 1)));
    if (!text) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "Word list");
      return KVO_ERR_MEMORY;
    }
    memcpy(text, prev->chars, sizeof(ichar) * static_cast<size_t>(had));
    for (int32_t i = 0; i < n; i++) text[had + i] = codes->chars[first + i].unicode ? codes->chars[first + i].unicode : u' ';
    text[had + n] = 0;
    prev->chars = text;
    KVOQuad u;
    kvoQuadUnion(&u, &prev->quad, &quad);
    prev->quad = u;
    kvoRectUnionRaw(&prev->box, &prev->box, &box);
    return 0;
  }
  ichar* text = static_cast<ichar*>(kvoChainAlloc(page->wordArena, sizeof(ichar) * static_cast<size_t>(n + 1)));
  PageWord* w = text ? nextWord(page, capacity) : nullptr;
  if (!w) {
    if (!text) KVO_SET_ERROR(KVO_ERR_MEMORY, "Word list");
    return KVO_ERR_MEMORY;
  }
  for (int32_t i = 0; i < n; i++) text[i] = codes->chars[first + i].unicode ? codes->chars[first + i].unicode : u' ';
  text[n] = 0;
  w->fontName = fontName;
  w->entity = ENTITY_NONE;
  w->text = vis;
  w->font = ipTextGetFont(vis);
  w->fontSize = size;
  w->quad = quad;
  w->box = box;
  w->colour = colour;
  w->chars = text;
  page->wordCount++;
  return 0;
}

bool isSpace(uint16_t c) { return c <= 32; }

// The words of one text object: its Unicode split at spaces; the first piece may continue
// the open word of the previous object (see continuesWord). 0 or 4.
int collectText(KVOPage* page, int32_t* capacity, IPVis* vis, bool keepAll, IPFont** lastFont,
                const char** lastName, WordEnd* end) {
  IPFont* font = ipTextGetFont(vis);
  if (!font) return 0;  // shown while no font was set: draws nothing
  CodeString* codes = ipTextGetUnicode(page->ippage->doc, vis, nullptr);
  if (!codes) return KVO_ERR_MEMORY;
  const char* fontName = wordFontName(page, font, lastFont, lastName);
  uint32_t colour = 0;
  const IPColour* shown = ipTextGetShownColour(vis);
  if (shown) ipColourGetRGB24(page->ippage, shown, &colour);
  float size = ipTextGetFontSize(vis);
  int rc = 0;
  bool join = codes->count > 0 && !isSpace(codes->chars[0].unicode) && continuesWord(end, vis, &codes->chars[0]);
  end->open = false;
  for (int32_t i = 0; i < codes->count && !rc;) {
    while (i < codes->count && isSpace(codes->chars[i].unicode)) i++;
    int32_t start = i;
    while (i < codes->count && !isSpace(codes->chars[i].unicode)) i++;
    if (i > start) {
      int32_t before = page->wordCount;
      bool joined = start == 0 && join;
      rc = addWord(page, capacity, vis, codes, start, i - 1, fontName, colour, keepAll, joined);
      // A piece dropped as off the page closes the word before it.
      if (i == codes->count && (page->wordCount > before || joined)) {
        end->open = true;
        end->x = codes->chars[i - 1].endX;
        end->y = codes->chars[i - 1].endY;
        end->size = size;
      }
    }
  }
  free(codes);
  return rc;
}

}  // namespace

int pageWordsBuild(KVOPage* page, int statisticsOnly) {
  (void)statisticsOnly;  // statistics-only and full builds take the same words here
  if (!page || !page->ippage) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "pageWordsBuild");
    return KVO_ERR_INVALID_ARG;
  }
  if (page->words) return 0;
  int rc = ipPageParse(page->ippage);
  // Content read past an error still gives the objects before it.
  if (rc && !page->ippage->first) return rc;
  if (!page->wordArena) page->wordArena = kvoChainCreate(WORD_ARENA_BLOCK);
  if (!page->wordArena) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Word list");
    return KVO_ERR_MEMORY;
  }
  Runway* runway = page->doc ? page->doc->runway : nullptr;
  bool keepAll = runway && runway->croppedText;
  int32_t capacity = 0;
  page->wordCount = 0;
  IPFont* lastFont = nullptr;
  const char* lastName = nullptr;
  WordEnd end{};
  for (IPVis* v = page->ippage->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT || ipVisIsHidden(page->ippage, v) || ipTextGetCharCount(v) <= 0) continue;
    if (int err = collectText(page, &capacity, v, keepAll, &lastFont, &lastName, &end)) {
      kvoPageResetAnalysis(page, 1);
      return err;
    }
  }
  if (!page->words) {
    // An empty page still gets its (empty) list, so that it is not collected again.
    page->words = static_cast<PageWord*>(kvoCalloc(sizeof(PageWord), "Word list"));
    if (!page->words) return KVO_ERR_MEMORY;
  }
  return 0;
}


int wordCompareXY(const PageWord* a, const PageWord* b) {
  float percent = 0.0f;
  if (kvoRectVerticalOverlap(&a->box, &b->box, &percent) && percent > 50.0f) {
    if (fabsf(a->box.left - b->box.left) <= KVO_GEOM_EPSILON) return 0;
    return a->box.left < b->box.left ? -1 : 1;
  }
  if (fabsf(a->box.top - b->box.top) <= KVO_GEOM_EPSILON) return 0;
  return a->box.top > b->box.top ? -1 : 1;
}

namespace {

// Stable insertion of the words in order (the comparison is not a strict weak order, so a
// library sort may misbehave).
void sortWords(PageWord* words, int32_t n) {
  for (int32_t i = 1; i < n; i++) {
    PageWord w = words[i];
    int32_t j = i;
    while (j > 0 && wordCompareXY(&w, &words[j - 1]) < 0) {
      words[j] = words[j - 1];
      j--;
    }
    words[j] = w;
  }
}

}  // namespace

int pageWordsSortInBox(KVOPage* page, const KVORect* box, int inPlace) {
  if (!page || !box || page->wordCount < 2) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < page->wordCount; i++)
    if (kvoRectInside(&page->words[i].box, box)) n++;
  if (n < 2) return 0;
  int32_t* places = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(n), "Orig word places"));
  PageWord* sorted = places ? static_cast<PageWord*>(kvoMalloc(sizeof(PageWord) * static_cast<size_t>(n), "Sorted box words")) : nullptr;
  if (!sorted) {
    free(places);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  int32_t k = 0;
  for (int32_t i = 0; i < page->wordCount; i++)
    if (kvoRectInside(&page->words[i].box, box)) {
      places[k] = i;
      sorted[k++] = page->words[i];
    }
  sortWords(sorted, n);
  if (inPlace) {
    for (int32_t i = 0; i < n; i++) page->words[places[i]] = sorted[i];
  } else {
    // the other words keep their order; the sorted run stands where the first box word stood
    int32_t first = places[0];
    int32_t out = first;
    int32_t src = first;
    PageWord* tail = static_cast<PageWord*>(kvoMalloc(sizeof(PageWord) * static_cast<size_t>(page->wordCount - first), "Sorted box words"));
    if (!tail) {
      free(places);
      free(sorted);
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    }
    int32_t t = 0;
    for (src = first; src < page->wordCount; src++)
      if (!kvoRectInside(&page->words[src].box, box)) tail[t++] = page->words[src];
    for (int32_t i = 0; i < n; i++) page->words[out++] = sorted[i];
    for (int32_t i = 0; i < t; i++) page->words[out++] = tail[i];
    free(tail);
  }
  free(places);
  free(sorted);
  return 0;
}
