// Text search over the analysed galleys of a Runway document. The search owns its pattern,
// its last match, the text of the galley being searched and its OutputMap; it holds at most
// one page of the page loop (one use) and, for a document search from a page, that start page
// until the search has wrapped round to it, so that the visited marks of the start page's
// galleys keep its matches from being found twice. Galleys are taken from the last to the
// first of a page's list. Allocation failures end the search with a null result.
#include "runway2/kvoEditFind.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"
#include "global/utils.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipstyle.h"
#include "ipd/ippage.h"
#include "ipd/iptext.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"

namespace {

// ---- characters

bool isFindSpace(ichar c) { return c == 0x20 || c == 0xA0 || c == 0xE001; }

bool isWordChar(ichar c) { return iisalpha(c) || iisdigit(c) || c == u'_'; }

bool unitsEqual(const KVOFind* f, ichar a, ichar b) {
  if (isFindSpace(a) && isFindSpace(b)) return true;
  if (f->matchCase) return a == b;
  return a == b || itolower(a) == itolower(b);
}

// The pattern with each '+' written as "?*" (one or more units).
istr plusExpand(const ichar* pattern) {
  size_t n = istrlen(pattern);
  istr out = istrAlloc(2 * n + 1, "Find pattern");
  if (!out) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    if (pattern[i] == u'+') {
      out[k++] = u'?';
      out[k++] = u'*';
    } else {
      out[k++] = pattern[i];
    }
  }
  out[k] = 0;
  return out;
}

// ---- galley text

void textFree(KVOFindText* t) {
  free(t->units);
  free(t->words);
  free(t->chars);
  free(t->objects);
  memset(t, 0, sizeof(*t));
}

// Appends one unit; false without memory.
bool textPut(KVOFindText* t, int32_t* cap, ichar u, PageWord* w, int32_t ci, IPVis* obj = nullptr) {
  if (t->length == *cap) {
    int32_t c = *cap ? *cap * 2 : 256;
    ichar* units = static_cast<ichar*>(realloc(t->units, sizeof(ichar) * static_cast<size_t>(c + 1)));
    if (units) t->units = units;
    PageWord** words = units ? static_cast<PageWord**>(realloc(t->words, sizeof(PageWord*) * static_cast<size_t>(c))) : nullptr;
    if (words) t->words = words;
    int32_t* chars = words ? static_cast<int32_t*>(realloc(t->chars, sizeof(int32_t) * static_cast<size_t>(c))) : nullptr;
    if (chars) t->chars = chars;
    IPVis** objects = chars ? static_cast<IPVis**>(realloc(t->objects, sizeof(IPVis*) * static_cast<size_t>(c))) : nullptr;
    if (!objects) return false;
    t->objects = objects;
    *cap = c;
  }
  t->units[t->length] = u;
  t->words[t->length] = w;
  t->chars[t->length] = ci;
  t->objects[t->length] = obj;
  t->length++;
  t->units[t->length] = 0;
  return true;
}

// The galley's text: its paragraphs' lines, words parted by a space, each character through
// the search's map. 0 or 4.
int textBuild(KVOFind* f, const DItemGalley* g) {
  textFree(&f->text);
  int32_t cap = 0;
  KVOFindText* t = &f->text;
  // With "De-hyphenation" a word broken at a line's end by a hyphen reads as one word.
  bool dehyphen = f->doc && (f->doc->flags1 & 0x1);
  bool joinNext = false;
  for (int32_t p = 0; p < g->paraCount; p++) {
    const PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
    for (const PageLine* line = g->paras[p]; line && line != stop; line = line->next) {
      // An accent set over a letter as a glyph of its own reads as the combining mark after
      // that letter ("H`an" is "Hàn"); one drawn before its letter waits for it (the next word,
      // never an accent itself, takes it after its first unit).
      PageWord* accent = nullptr;
      ichar pending = 0;
      bool pendingParted = false;
      for (int32_t k = 0; k < line->wordCount; k++) {
        PageWord* w = line->words[k];
        PageWord* prev = k > 0 ? line->words[k - 1] : nullptr;
        PageWord* next = k + 1 < line->wordCount ? line->words[k + 1] : nullptr;
        // words of a line are parted where line building counted a space after the word, and
        // a raised prefix (a footnote mark in front of the line) is no part of the word after it
        bool parted = k == 0 || prev->spaceAfter || (k == 1 && (line->scripts[0] & WORD_SUPERSCRIPT));
        if (ichar mark = pageWordAccentMark(w->chars)) {
          if (!pending && next && pageWordAccentOver(w, next) && !iisRTL(next->chars[0])) {
            pending = mark;
            accent = w;
            pendingParted = parted;
            continue;
          }
          if (prev && !pending && pageWordAccentOver(w, prev) && !iisRTL(prev->chars[0])) {
            if (!textPut(t, &cap, mark, w, 0)) goto fail;
            continue;
          }
        }
        if (pending) parted = pendingParted;
        bool lastOfLine = k == line->wordCount - 1;
        int32_t n = static_cast<int32_t>(istrlen(w->chars));
        // The letter before the hyphen may close a word drawn in pieces: a hyphen of its own
        // goes on the text already put when no space parts them.
        bool afterLetter = n >= 2 ? iisalpha(w->chars[n - 2])
                                  : n == 1 && !parted && t->length > 0 && iisalpha(t->units[t->length - 1]);
        bool broken = dehyphen && lastOfLine && line->next && line->next != stop && afterLetter &&
                      (w->chars[n - 1] == u'-' || w->chars[n - 1] == 0xAD) && line->next->wordCount > 0 &&
                      iislower(line->next->words[0]->chars[0]);
        if (t->length && !joinNext && parted && !textPut(t, &cap, u' ', nullptr, 0)) goto fail;
        joinNext = broken;
        if (broken) n--;
        ichar trailing = !broken && !pending ? pageWordTrailingAccent(w, next) : 0;
        for (int32_t ci = 0; ci < n; ci++) {
          ichar rep[12];
          ichar unit = w->chars[ci] == WORD_INSERTED_SPACE ? u' ' : w->chars[ci];
          int32_t n = kvoOutputMapGetChar(f->map, unit, rep, sizeof(rep) / sizeof(rep[0]));
          if (n < 0) {
            if (!textPut(t, &cap, unit, w, ci)) goto fail;
          } else {
            for (int32_t r = 0; r < n; r++)
              if (!textPut(t, &cap, rep[r], w, ci)) goto fail;
          }
          if (ci == 0 && pending) {
            if (!textPut(t, &cap, pending, accent, 0)) goto fail;
            pending = 0;
          }
        }
        if (trailing) {
          // the word's last unit is an accent over the next word's first letter
          t->length--;
          t->units[t->length] = 0;
          pending = trailing;
          accent = w;
          pendingParted = false;
        }
      }
    }
  }
  return 0;
fail:
  textFree(t);
  KVO_SET_ERROR(KVO_ERR_MEMORY, "Find text");
  return KVO_ERR_MEMORY;
}

// The text of an edited chain: every char's Unicode text (through the search's map) with its
// object; paragraph breaks, line breaks, tabs and line ends without a space read as one space;
// soft hyphens and style markers read as nothing. 0 or 4.
int textBuildChain(KVOFind* f, tline* first) {
  textFree(&f->text);
  int32_t cap = 0;
  KVOFindText* t = &f->text;
  auto lastIsSpace = [t] { return t->length == 0 || isFindSpace(t->units[t->length - 1]); };
  for (tline* l = first; l; l = l->next) {
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* ch = l->chars[i];
      if (ipTLCharIsMarker(ch)) {
        int32_t code = ipTLCharCode(ch);
        bool gap = code == IP_TL_MARK_PARA || code == IP_TL_MARK_LINE || code == IP_TL_MARK_TAB;
        if (gap && !lastIsSpace() && !textPut(t, &cap, u' ', nullptr, 0)) goto fail;
        if (code == static_cast<int32_t>(IP_TL_SPACE_MARK) && !textPut(t, &cap, u' ', nullptr, 0, ch)) goto fail;
        continue;
      }
      if (ipTextIsSoftHyphen(ch)) continue;
      if (f->callouts && ipTLCharGetFieldID(ch) < 0) {
        // Only the text of callouts (text fields) is searched.
        if (!lastIsSpace() && !textPut(t, &cap, u' ', nullptr, 0)) goto fail;
        continue;
      }
      istr u = ipTLGetUnicharStr(l, i);
      if (!u) continue;
      ichar rep[12];
      int32_t n = u[0] && !u[1] ? kvoOutputMapGetChar(f->map, u[0], rep, sizeof(rep) / sizeof(rep[0])) : -1;
      bool ok = true;
      if (n < 0) {
        for (int32_t k = 0; ok && u[k]; k++) ok = textPut(t, &cap, u[k] == 0xE001 ? u' ' : u[k], nullptr, k, ch);
      } else {
        for (int32_t r = 0; ok && r < n; r++) ok = textPut(t, &cap, rep[r], nullptr, r, ch);
      }
      free(u);
      if (!ok) goto fail;
    }
    // Words do not run on across a line end without a space or a hyphen.
    if (l->next && l->count > 0 && !lastIsSpace() && !ipTLEndsWithHyphen(l) && !textPut(t, &cap, u' ', nullptr, 0))
      goto fail;
  }
  return 0;
fail:
  textFree(t);
  KVO_SET_ERROR(KVO_ERR_MEMORY, "Find text");
  return KVO_ERR_MEMORY;
}

// ---- format test

bool criteriaActive(const KVOFindCriteria* c) {
  return c->fontName[0] || c->family[0] || c->style != -1 || c->size != 0.0f || c->hasFill || c->hasStroke;
}

bool nameMatches(const char* pattern, const char* name) {
  if (!name) return false;
  if (strpbrk(pattern, "*?")) return kvoWildMatch(name, pattern, 1) != 0;
  const char* plus = strchr(pattern, '+');
  return strcmp(plus ? plus + 1 : pattern, name) == 0;
}

bool colourNear(IPPage* page, const IPColour* colour, const uint8_t want[3]) {
  uint32_t rgb = 0;
  ipColourGetRGB24(page, colour, &rgb);
  int got[3] = {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)};
  for (int i = 0; i < 3; i++)
    if (abs(got[i] - want[i]) > KVO_FIND_COLOUR_TOLERANCE) return false;
  return true;
}

// Whether the character of the unit meets the criteria; spaces between words carry no format,
// and once a match has begun neither do chars in the engine's own font (markers, spaces).
bool formatPasses(const KVOFind* f, int32_t unit, bool begun = false) {
  if (!f->hasCriteria) return true;
  const PageWord* w = f->text.words[unit];
  IPVis* obj = f->text.objects ? f->text.objects[unit] : nullptr;
  if (!w && !obj) return true;
  if (obj && begun && obj->ownFont) return true;
  IPVis* text = w ? w->text : obj;
  IPFont* font = w ? w->font : ipTextGetFont(obj);
  float size = w ? w->fontSize : ipTextGetFontSize(obj);
  char nameBuf[256] = "";
  const char* name = nullptr;
  if (w) {
    name = w->fontName;
  } else if (ipFontGetName(font, nameBuf, sizeof(nameBuf)) > 0) {
    const char* plus = strchr(nameBuf, '+');
    name = plus ? plus + 1 : nameBuf;
  }
  const KVOFindCriteria* c = &f->criteria;
  if (c->size != 0.0f && fabsf(size - c->size) > 0.1f + 1e-4f) return false;
  if (c->fontName[0] && !nameMatches(c->fontName, name)) return false;
  if (c->family[0] && !nameMatches(c->family, ipFontGetFamilyName(font))) return false;
  if (c->style != -1) return false;  // font style codes are not known to the analysis
  IPPage* page = f->page ? f->page->ippage : nullptr;
  if (c->hasFill) {
    bool filled = ipTextIsFilled(text) != 0;
    if (c->noFill ? filled : !filled || !colourNear(page, &text->fill, c->fill)) return false;
  }
  if (c->hasStroke) {
    bool stroked = ipTextIsStroked(text) != 0;
    if (c->noStroke ? stroked : !stroked || !colourNear(page, &text->stroke, c->stroke)) return false;
  }
  return true;
}

// Units a and b belong to one word (a format-only search matches whole words).
bool sameWord(const KVOFindText* t, int32_t a, int32_t b) {
  if (t->words[a] || t->words[b]) return t->words[a] == t->words[b];
  return t->objects[a] && t->objects[b] && !isFindSpace(t->units[a]) && !isFindSpace(t->units[b]);
}

// ---- matching

// End of a match of the pattern that begins at unit i, or -1.
int32_t matchAt(const KVOFind* f, int32_t i) {
  const KVOFindText* t = &f->text;
  const ichar* pat = f->pattern;
  if (!pat || !pat[0]) {
    // A format-only search matches one word whose characters meet the criteria.
    if (!sameWord(t, i, i) || (i > 0 && sameWord(t, i - 1, i))) return -1;
    int32_t e = i;
    while (e < t->length && sameWord(t, e, i)) {
      if (!formatPasses(f, e)) return -1;
      e++;
    }
    return e;
  }
  int32_t p = 0, k = i;
  while (pat[p]) {
    ichar pc = pat[p];
    if (f->wildcards && pc == u'*') {
      p++;
      if (!pat[p]) break;
      // The shortest run up to the first unit equal to the pattern unit after the star.
      while (k < t->length && !unitsEqual(f, pat[p], t->units[k])) {
        if (f->wholeWord && !iisalpha(t->units[k])) return -1;
        if (!formatPasses(f, k, true)) return -1;
        k++;
      }
      if (k >= t->length) return -1;
      continue;
    }
    if (k >= t->length) return -1;
    if (f->ignoreSpaces && p > 0 && isFindSpace(t->units[k]) && !isFindSpace(pc)) {
      k++;
      continue;
    }
    if (!(f->wildcards && pc == u'?') && !unitsEqual(f, pc, t->units[k])) return -1;
    if (!formatPasses(f, k, p > 0)) return -1;
    k++;
    p++;
  }
  if (k == i) return -1;
  if (f->wholeWord) {
    if (isWordChar(t->units[i]) && i > 0 && isWordChar(t->units[i - 1])) return -1;
    if (isWordChar(t->units[k - 1]) && k < t->length && isWordChar(t->units[k])) return -1;
  }
  return k;
}

// Rectangle of units first..last-1: each character's share of its word's quad.
KVORect matchRect(const KVOFindText* t, int32_t first, int32_t last) {
  KVORect out{};
  bool have = false;
  for (int32_t u = first; u < last; u++) {
    const PageWord* w = t->words[u];
    if (!w) continue;
    int32_t n = static_cast<int32_t>(istrlen(w->chars));
    float a = n ? static_cast<float>(t->chars[u]) / n : 0.0f, b = n ? static_cast<float>(t->chars[u] + 1) / n : 1.0f;
    const KVOQuad& q = w->quad;
    KVOQuad c;
    c.p[0] = {q.p[0].x + a * (q.p[3].x - q.p[0].x), q.p[0].y + a * (q.p[3].y - q.p[0].y)};
    c.p[1] = {q.p[1].x + a * (q.p[2].x - q.p[1].x), q.p[1].y + a * (q.p[2].y - q.p[1].y)};
    c.p[2] = {q.p[1].x + b * (q.p[2].x - q.p[1].x), q.p[1].y + b * (q.p[2].y - q.p[1].y)};
    c.p[3] = {q.p[0].x + b * (q.p[3].x - q.p[0].x), q.p[0].y + b * (q.p[3].y - q.p[0].y)};
    KVORect r;
    kvoQuadBBox(&r, &c);
    if (have) {
      kvoRectUnionRaw(&out, &out, &r);
    } else {
      out = r;
      have = true;
    }
  }
  return out;
}

// Records the match [first, last) of the current text as the search's last match.
const KVOFindMatch* takeMatch(KVOFind* f, int32_t page, DItemGalley* g, int32_t first, int32_t last) {
  if (f->keepCount > 0) {
    int32_t plen = static_cast<int32_t>(istrlen(f->pattern));
    first += f->skipCount;
    last -= plen - f->keepCount;
    if (last <= first) last = first;
  }
  free(f->match.text);
  f->match.text = istrAlloc(static_cast<size_t>(last - first + 1), "Find match");
  if (!f->match.text) return nullptr;
  memcpy(f->match.text, f->text.units + first, sizeof(ichar) * static_cast<size_t>(last - first));
  f->match.text[last - first] = 0;
  f->match.page = page;
  f->match.galley = g;
  f->match.first = first;
  f->match.last = last;
  free(f->match.sel);
  f->match.sel = nullptr;
  f->match.box = nullptr;
  if (f->editText && !g) {
    // The matched chars of the edited text as a selection; its boxes give the rectangle.
    IPVis *a = nullptr, *b = nullptr;
    for (int32_t u = first; u < last; u++)
      if (f->text.objects[u]) {
        if (!a) a = f->text.objects[u];
        b = f->text.objects[u];
      }
    if (!a || !a->line) return nullptr;
    f->match.sel = ipTLCreateSelection(a->line, a, b);
    if (!f->match.sel) return nullptr;
    f->match.box = a->line->gal;
    if (f->callouts) {
      free(f->calloutName);
      IPDict* field = ipTLCharGetField(a);
      f->calloutName = field ? ipStyleGetStr(field, "CalloutName") : nullptr;
    }
    int32_t n = 0;
    KVORect* boxes = ipTLSelectionGetBBoxes(f->match.sel, page, &n);
    f->match.rect = n > 0 ? boxes[0] : KVORect{};
    for (int32_t k = 1; k < n; k++) kvoRectUnionRaw(&f->match.rect, &f->match.rect, &boxes[k]);
    free(boxes);
  } else {
    f->match.rect = matchRect(&f->text, first, last);
  }
  f->firstUnit = static_cast<uint16_t>(first);
  f->lastUnit = static_cast<uint16_t>(last > 0 ? last - 1 : 0);
  f->matchCount++;
  return &f->match;
}

// The next match in the current text from textPos up to end, or null.
const KVOFindMatch* searchText(KVOFind* f, int32_t page, DItemGalley* g, int32_t end) {
  for (int32_t i = f->textPos; i < end; i++) {
    int32_t e = matchAt(f, i);
    if (e > 0 && e <= end) {
      f->textPos = e;
      return takeMatch(f, page, g, i, e);
    }
  }
  f->textPos = end;
  return nullptr;
}

// ---- pages

int64_t processMs() { return static_cast<int64_t>(clock()) * 1000 / CLOCKS_PER_SEC; }

void reportProgress(KVOFind* f, int32_t page) {
  if (!f->progress) return;
  int64_t now = processMs();
  if (f->lastReport && now - f->lastReport < KVO_FIND_PROGRESS_MS) return;
  f->lastReport = now ? now : 1;
  static const char spin[] = "/-\\|";
  char text[96];
  snprintf(text, sizeof(text), "Searching page %d of %d...%c", page + 1, kvoDocGetNumPages(f->doc), spin[f->spinner]);
  f->spinner = (f->spinner + 1) % 4;
  if (f->progress(text, page + 1, f->progressData)) f->cancelled = 1;
}

void releasePage(KVOFind* f) {
  kvoPageFree(f->page);  // the loop's own use, also of the held start page
  f->page = nullptr;
  f->galleyIndex = -1;
  textFree(&f->text);
  f->textPos = 0;
  f->chainGalley = nullptr;
  f->nextGalley = nullptr;
  f->resumePending = 0;
}

// A plain pattern: no wildcards, no callouts, no space or quote in it.
bool plainPattern(const KVOFind* f) {
  if (!f->pattern || f->wildcards || f->callouts) return false;
  for (const ichar* c = f->pattern; *c; c++)
    if (isFindSpace(*c) || *c == u'\'' || *c == u'"') return false;
  return true;
}

// Case-insensitive search of the pattern in the page's word text, both without white space.
bool quickTest(KVOFind* f, KVOPage* page) {
  istr text = kvoPageGetText(page);
  if (!text) return false;
  size_t n = 0;
  for (size_t i = 0; text[i]; i++)
    if (!iisspace(text[i])) text[n++] = itolower(text[i]);
  text[n] = 0;
  ichar pat[256];
  size_t m = 0;
  for (const ichar* c = f->pattern; *c && m + 1 < sizeof(pat) / sizeof(pat[0]); c++)
    if (!iisspace(*c)) pat[m++] = itolower(*c);
  pat[m] = 0;
  bool found = m == 0;
  for (size_t i = 0; !found && i + m <= n; i++) found = memcmp(text + i, pat, m * sizeof(ichar)) == 0;
  free(text);
  return found;
}

bool pageWanted(const KVOFind* f, int32_t index) {
  if (f->oddOnly && (index + 1) % 2 == 0) return false;
  if (f->evenOnly && (index + 1) % 2 == 1) return false;
  return true;
}

// Marks every galley of the loaded pages not visited (analysed galleys and text galleys).
void clearVisited(KVODoc* doc) {
  // Text galleys live with the IPPages, which edited pages keep after their KVOPage went.
  IPDoc* ip = doc ? doc->ipdoc : nullptr;
  for (int32_t i = 0; ip && ip->pages && i < ip->pageCount; i++)
    for (galley* g = ipTLPageGetGalleys(ip->pages[i]); g; g = g->next) ipTLGalleySetVisited(g, 0);
  for (int32_t i = 0; doc && i < doc->pageCount; i++) {
    KVOPage* page = doc->pageMap[i];
    if (!page || !page->galleyInfo) continue;
    for (int32_t g = 0; g < page->galleyInfo->galleyCount; g++) page->galleyInfo->galleys[g]->visited = 0;
  }
}

// The unit of the current text that holds the object, or the text's length.
int32_t unitOf(const KVOFindText* t, const IPVis* obj) {
  for (int32_t u = 0; obj && t->objects && u < t->length; u++)
    if (t->objects[u] == obj) return u;
  return t->length;
}

// Fetches the page of the loop (the held start page again when it is that one); null when it
// cannot be fetched.
KVOPage* loopPage(KVOFind* f, int32_t index) {
  KVOPage* page = (f->startHold && f->startHold->index == index) ? f->startHold : nullptr;
  if (page) kvoPageAddUse(page);
  if (!page) page = kvoDocGetPage(f->doc, index);
  return page;
}

// Takes the loop's page (held by the search, progress reported), or null when the page is
// not wanted or cannot be fetched (the loop then moves on) or the search was cancelled.
KVOPage* enterPage(KVOFind* f, int32_t index) {
  KVOPage* page = pageWanted(f, index) ? loopPage(f, index) : nullptr;
  if (!page) {
    f->currentPage++;
    return nullptr;
  }
  f->page = page;
  reportProgress(f, index);
  return f->cancelled ? nullptr : page;
}

// Whether the galley belongs to the chain that holds the other one.
bool sameChain(const galley* g, const galley* other) {
  for (tline* l = g && g->first ? ipTLGetFirst(g->first) : nullptr; l; l = l->next)
    if (l->gal == other) return true;
  return false;
}

// Takes the chain of the galley as the one searched (its galleys marked visited), from unit 0
// up to end (-1: its end). Non-zero when its text could not be read.
int takeChain(KVOFind* f, galley* g, int32_t end) {
  tline* first = ipTLGetFirst(g->first);
  for (tline* l = first; l; l = l->next)
    if (l->gal) ipTLGalleySetVisited(l->gal, 1);
  f->chainGalley = g;
  f->textPos = 0;
  f->chainEnd = end;
  return textBuildChain(f, first);
}

// The start of a search from a char of the page's edited text (kvoFindRestart): the char's
// chain first, from the char's unit (or the first unit after it: markers have none), then the
// page's galleys after it; the wrap comes back to the chain's text before that unit.
int startAtChar(KVOFind* f, IPPage* ip) {
  IPVis* at = f->startText;
  const int32_t after = f->startIndex;
  f->startText = nullptr;
  tline* line = at ? at->line : nullptr;
  galley* g = line && line->page == ip ? line->gal : nullptr;
  if (!g || !g->first) return 0;
  int32_t i = 0;
  while (i < line->count && line->chars[i] != at) i++;
  if (i == line->count) return 0;
  if (takeChain(f, g, -1)) return 1;
  f->nextGalley = ipTLGalleyGetPrev(g, ip);
  int32_t pos = f->text.length;
  for (tline* l = line; l && pos == f->text.length; l = l->next, i = 0)
    for (; i < l->count && pos == f->text.length; i++) pos = unitOf(&f->text, l->chars[i]);
  if (after > 0)
    while (pos < f->text.length && f->text.objects[pos] == at) pos++;
  f->textPos = pos;
  f->stopChain = g;
  f->stopUnits = pos;
  // The text before the char is searched after the wrap, when one comes.
  f->stopPending = f->startPage >= 0 ? 1 : 0;
  return 0;
}

// The page loop over edited text: each page is made editable and the chains of its text
// galleys are searched, from the oldest galley of the page's list to the newest.
const KVOFindMatch* pageLoopEdited(KVOFind* f) {
  while (f->currentPage <= f->lastPage) {
    int32_t index = f->currentPage;
    if (!f->page) {
      KVOPage* page = enterPage(f, index);
      if (f->cancelled) return nullptr;
      if (!page) continue;
      bool edited = page->ippage && ipTLPageGetGalleys(page->ippage);
      bool skip = !edited && plainPattern(f) && !quickTest(f, page);
      if (skip || kvoEditBegin(page, nullptr) || !page->ippage) {
        kvoClearError();
        releasePage(f);
        f->currentPage++;
        continue;
      }
      f->chainGalley = nullptr;
      f->chainEnd = -1;
      f->nextGalley = ipTLPageGetLastGalley(page->ippage);
      f->galleysStarted = 1;
      f->text.length = 0;
      f->textPos = 0;
      if (f->startText && startAtChar(f, page->ippage)) return nullptr;
    }
    IPPage* ip = f->page->ippage;
    while (true) {
      if (f->chainGalley && f->resumePending) {
        f->resumePending = 0;
        const int32_t before = f->text.length;
        if (f->chainGalley->first && textBuildChain(f, ipTLGetFirst(f->chainGalley->first))) return nullptr;
        f->textPos = f->resumeAt ? unitOf(&f->text, f->resumeAt) : f->text.length;
        // A replacement before the wrap's end moves that end with the text after it.
        if (f->chainEnd >= 0) f->chainEnd = std::clamp(f->chainEnd + f->text.length - before, 0, f->text.length);
      }
      const int32_t end = f->chainEnd >= 0 ? std::min(f->chainEnd, f->text.length) : f->text.length;
      if (f->chainGalley && f->textPos < end) {
        const KVOFindMatch* m = searchText(f, index, nullptr, end);
        if (m) return m;
      }
      galley* g = nullptr;
      int32_t upTo = -1;
      while (f->nextGalley && !g) {
        galley* c = f->nextGalley;
        f->nextGalley = ipTLGalleyGetPrev(c, ip);
        if (ipTLGalleyIsLocked(c) || ipTLGalleyIsDeleted(c) || !c->first || ipTLGalleyIsEmpty(c)) continue;
        if (!ipTLGalleyIsVisited(c)) {
          g = c;
        } else if (f->stopPending && f->startPage < 0 && sameChain(c, f->stopChain)) {
          // Round again: the text of the start's chain before where the search began.
          f->stopPending = 0;
          g = c;
          upTo = f->stopUnits;
        }
      }
      if (!g) break;
      if (takeChain(f, g, upTo)) return nullptr;
    }
    releasePage(f);
    f->currentPage++;
  }
  return nullptr;
}

// The page loop of modes 1 and 2: the next match from the current position, or null at the end
// of the range or on a cancel.
const KVOFindMatch* pageLoop(KVOFind* f) {
  while (f->currentPage <= f->lastPage) {
    int32_t index = f->currentPage;
    if (!f->page) {
      KVOPage* page = enterPage(f, index);
      if (f->cancelled) return nullptr;
      if (!page) continue;
      bool skip = !page->analysed && plainPattern(f) && !quickTest(f, page);
      // A page analysed already keeps its galleys' visited marks (analysing clears them).
      bool ready = kvoPageIsAnalysed(page) && !kvoPageIsModified(page);
      if (skip || (!ready && kvoPageAnalyse(page))) {
        releasePage(f);
        f->currentPage++;
        continue;
      }
      f->galleyIndex = page->galleyInfo->galleyCount - 1;
      f->text.length = 0;
      f->textPos = 0;
      f->lastGalley = nullptr;
    }
    // Go on in the galley being searched, then take the earlier ones.
    while (true) {
      if (f->lastGalley && f->textPos < f->text.length) {
        const KVOFindMatch* m = searchText(f, index, f->lastGalley, f->text.length);
        if (m) return m;
      }
      GalleyInfo* info = f->page->galleyInfo;
      DItemGalley* g = nullptr;
      while (f->galleyIndex >= 0 && !g) {
        DItemGalley* c = info->galleys[f->galleyIndex--];
        if (!c->visited && c->paraCount > 0) g = c;
      }
      if (!g) break;
      // Only the galley searched is marked: its text holds no other galley of its chain, and a
      // chained galley marked here would never be searched (a running footer that closes a chain).
      g->visited = 1;
      if (textBuild(f, g)) return nullptr;
      f->lastGalley = g;
      f->textPos = 0;
      if (f->startText) {
        // The first galley searched is the one that holds the start text, from its index.
        for (int32_t u = 0; u < f->text.length; u++)
          if (f->text.words[u] && f->text.words[u]->text == f->startText && f->text.chars[u] >= f->startIndex) {
            f->textPos = u;
            break;
          }
        f->startText = nullptr;
      }
    }
    releasePage(f);
    f->currentPage++;
  }
  return nullptr;
}

// Finds the galley of a text object on the loaded pages; its page in *page.
DItemGalley* galleyOfText(KVODoc* doc, IPVis* text, KVOPage** page) {
  for (int32_t i = 0; doc && i < doc->pageCount; i++) {
    KVOPage* p = doc->pageMap[i];
    if (!p || !p->analysed) continue;
    for (int32_t g = 0; g < p->galleyInfo->galleyCount; g++) {
      DItemGalley* gal = p->galleyInfo->galleys[g];
      for (int32_t k = 0; k < gal->paraCount; k++)
        for (const PageLine* l = gal->paras[k]; l; l = l->next)
          for (int32_t w = 0; w < l->wordCount; w++)
            if (l->words[w]->text == text) {
              *page = p;
              return gal;
            }
    }
  }
  return nullptr;
}

void resetPosition(KVOFind* f) {
  releasePage(f);
  if (f->startHold) kvoPageFree(f->startHold);
  f->startHold = nullptr;
  f->startText = nullptr;
  f->startPage = -1;
  f->stopPending = 0;
  f->done = 0;
  f->cancelled = 0;
  f->lastGalley = nullptr;
}

}  // namespace

KVOFind* kvoFindCreate(KVODoc* doc, const ichar* pattern, int32_t matchCase, int32_t wholeWord) {
  KVOFind* f = static_cast<KVOFind*>(kvoCalloc(sizeof(KVOFind), "FindCreate"));
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Could not allocate memory for Find");
    return nullptr;
  }
  f->map = kvoOutputMapCreate();
  static const struct { ichar code; const char* text; } kLigatures[] = {
      {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "st"}, {0xFB06, "st"}};
  bool ok = f->map != nullptr;
  for (const auto& l : kLigatures)
    if (ok && kvoOutputMapSetCharC(f->map, l.code, l.text)) ok = false;
  if (ok && pattern) {
    // The pattern's characters go through the map as the text's do.
    f->pattern = kvoOutputMapApply(f->map, pattern);
    ok = f->pattern != nullptr;
  }
  if (!ok) {
    kvoFindFree(f);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Could not allocate memory for Find");
    return nullptr;
  }
  f->matchCase = matchCase;
  f->wholeWord = wholeWord;
  f->criteria.style = -1;
  f->galleyIndex = -1;
  kvoFindSetDoc(f, doc);
  return f;
}

void kvoFindFree(KVOFind* f) {
  if (!f) return;
  resetPosition(f);
  free(f->calloutName);
  free(f->match.text);
  free(f->match.sel);
  free(f->selection.text);
  free(f->pattern);
  kvoOutputMapFree(f->map);
  free(f);
}

void kvoFindSetDoc(KVOFind* f, KVODoc* doc) {
  if (!f) return;
  resetPosition(f);
  f->doc = doc;
  f->mode = KVO_FIND_DOCUMENT;
  f->firstPage = f->currentPage = 0;
  f->lastPage = kvoDocGetNumPages(doc) - 1;
  clearVisited(doc);
}

KVODoc* kvoFindGetDoc(const KVOFind* f) { return f ? f->doc : nullptr; }

void kvoFindSetStart(KVOFind* f, int32_t first, int32_t last) {
  if (!f) return;
  if (f->page && f->page->index != first) releasePage(f);
  if (f->startHold) kvoPageFree(f->startHold);
  f->startHold = nullptr;
  f->startPage = -1;
  f->startText = nullptr;
  f->stopPending = 0;
  f->mode = KVO_FIND_RANGE;
  f->firstPage = f->currentPage = first;
  f->lastPage = last;
  f->lastGalley = nullptr;
  f->galleyIndex = f->page ? f->galleyIndex : -1;
  f->done = 0;
}

void kvoFindRestart(KVOFind* f, int32_t page, IPVis* text, int32_t index) {
  if (!f) return;
  resetPosition(f);
  f->mode = KVO_FIND_DOCUMENT;
  f->firstPage = f->currentPage = page;
  f->lastPage = kvoDocGetNumPages(f->doc) - 1;
  f->startPage = page;
  f->startText = text;
  f->startIndex = index;
  // Held until the wrap reaches it again, with the visited marks of its galleys.
  f->startHold = kvoDocGetPage(f->doc, page);
}

void kvoFindRestartOnPage(KVOFind* f, int32_t page, IPVis* text, int32_t index) {
  kvoFindRestart(f, page, text, index);
  if (!f) return;
  // No wrap: the page's end ends the search (the char's chain is then not searched again up to
  // the char when another of its boxes on the page comes later).
  if (f->startHold) kvoPageFree(f->startHold);
  f->startHold = nullptr;
  f->startPage = -1;
  f->lastPage = page;
}

void kvoFindSetSelection(KVOFind* f, const KVOFindMatch* sel) {
  if (!f || !sel || !sel->galley) return;
  resetPosition(f);
  f->mode = KVO_FIND_SELECTION;
  f->selection = *sel;
  f->selection.text = nullptr;
  f->page = sel->galley->head.page;
  if (f->page) kvoPageAddUse(f->page);
  if (textBuild(f, sel->galley)) {
    f->done = 1;
    return;
  }
  f->lastGalley = sel->galley;
  f->textPos = sel->first;
}

void kvoFindSetTextRange(KVOFind* f, IPVis* text, int32_t index) {
  if (!f) return;
  KVOPage* page = nullptr;
  DItemGalley* g = galleyOfText(f->doc, text, &page);
  if (!g) {
    f->done = 1;
    return;
  }
  KVOFindMatch sel{};
  sel.page = page->index;
  sel.galley = g;
  kvoFindSetSelection(f, &sel);
  for (int32_t u = 0; u < f->text.length; u++)
    if (f->text.words[u] && f->text.words[u]->text == text && f->text.chars[u] >= index) {
      f->textPos = u;
      break;
    }
  f->selection.first = f->textPos;
  f->selection.last = f->text.length;
}

void kvoFindSetFromText(KVOFind* f, IPVis* text, int32_t index) {
  kvoFindSetTextRange(f, text, index);
  if (f) f->startIndex = f->textPos;
}

void kvoFindEvenPages(KVOFind* f) {
  if (f) f->evenOnly = 1;
}

void kvoFindOddPages(KVOFind* f) {
  if (f) f->oddOnly = 1;
}

void kvoFindSetWildcards(KVOFind* f, int32_t on) {
  if (!f) return;
  f->wildcards = on;
  if (on && f->pattern) {
    istr expanded = plusExpand(f->pattern);
    if (expanded) {
      free(f->pattern);
      f->pattern = expanded;
    }
  }
}

void kvoFindSetIgnoreSpaces(KVOFind* f) {
  if (f) f->ignoreSpaces = 1;
}

void kvoFindSetCallouts(KVOFind* f, int32_t on) {
  if (f) f->callouts = on;
}

void kvoFindSetEditText(KVOFind* f, int32_t on) {
  if (f) f->editText = on;
}

void kvoFindResumeAfter(KVOFind* f, IPTLSelection* replaced) {
  if (!f || !f->chainGalley) return;
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetEnd(replaced, &line, &index);
  while (line && index >= line->count) {
    line = line->next;
    index = 0;
  }
  IPVis* at = line ? line->chars[index] : nullptr;
  // At the chain's end the end position is the last char itself: nothing follows.
  f->resumeAt = at == replaced->last ? nullptr : at;
  f->resumePending = 1;
}

void kvoFindSetUser(KVOFind* f, void* user) {
  if (f) f->user = user;
}

void* kvoFindGetUser(const KVOFind* f) { return f ? f->user : nullptr; }

void kvoFindSetProgress(KVOFind* f, KVOFindProgressFn fn, void* userData) {
  if (!f) return;
  f->progress = fn;
  f->progressData = userData;
}

KVOFindCriteria* kvoFindGetCriteria(KVOFind* f) { return f ? &f->criteria : nullptr; }

void kvoFindSetCriteria(KVOPage* page, KVOFindCriteria* c, const char* fontName, int32_t fill, int32_t noFill,
                        int32_t stroke, int32_t noStroke, float size) {
  (void)page;
  if (!c) return;
  const char* name = fontName ? fontName : "";
  const char* plus = strpbrk(name, "*?") ? nullptr : strchr(name, '+');
  snprintf(c->fontName, sizeof(c->fontName), "%s", plus ? plus + 1 : name);
  c->hasFill = fill >= 0 || noFill;
  c->noFill = noFill;
  if (fill >= 0) {
    c->fill[0] = static_cast<uint8_t>(fill >> 16);
    c->fill[1] = static_cast<uint8_t>(fill >> 8);
    c->fill[2] = static_cast<uint8_t>(fill);
  }
  c->hasStroke = stroke >= 0 || noStroke;
  c->noStroke = noStroke;
  if (stroke >= 0) {
    c->stroke[0] = static_cast<uint8_t>(stroke >> 16);
    c->stroke[1] = static_cast<uint8_t>(stroke >> 8);
    c->stroke[2] = static_cast<uint8_t>(stroke);
  }
  c->size = size;
}

const KVOFindMatch* kvoFindNext(KVOFind* f) {
  if (!f || f->done) return nullptr;
  kvoClearError();
  f->hasCriteria = criteriaActive(&f->criteria);
  while (true) {
    const KVOFindMatch* m = nullptr;
    if (f->mode == KVO_FIND_SELECTION) {
      int32_t end = f->selection.last > 0 ? f->selection.last : f->text.length;
      m = searchText(f, f->selection.page, f->selection.galley, end);
      if (!m) f->done = 1;
      return m;
    }
    m = f->editText ? pageLoopEdited(f) : pageLoop(f);
    if (m) return m;
    if (f->cancelled) return nullptr;
    if (f->mode == KVO_FIND_DOCUMENT && f->startPage >= 0) {
      // Wrap round: from page 0 to the start page, whose visited galleys are skipped.
      f->firstPage = f->currentPage = 0;
      f->lastPage = f->startPage;
      f->startPage = -1;
      continue;
    }
    f->done = 1;
    if (f->startHold) kvoPageFree(f->startHold);
    f->startHold = nullptr;
    return nullptr;
  }
}

// ---- text fields

namespace {

// The next unvisited field of the page as a selection, or null; the page is made editable
// first unless the text object lies on it.
IPTLSelection* nextFieldOnPage(KVOPage* page, const IPVis* text) {
  IPPage* ip = page ? page->ippage : nullptr;
  if (!ip) return nullptr;
  bool onPage = text && text->line && text->line->page == ip;
  if (!onPage && kvoEditBegin(page, nullptr)) return nullptr;
  tline* line = nullptr;
  int32_t index = -1;
  if (!ipTLPageNextField(ip, &line, &index) || !line) return nullptr;
  return ipTLSelectField(line, index);
}

}  // namespace

IPTLSelection* kvoFindNextField(KVODoc* doc, int32_t pageIndex, IPVis* text, int32_t wrap) {
  if (!doc || pageIndex < 0 || pageIndex >= doc->pageCount) return nullptr;
  KVOPage* page = kvoDocGetPage(doc, pageIndex);
  if (!page) return nullptr;
  IPTLSelection* sel = nextFieldOnPage(page, text);
  if (sel) return sel;  // the page keeps the fetch's use while the selection lives
  IPPage* at = page->ippage;
  if (at) ipPageAddUse(at);
  kvoPageFree(page);
  for (int32_t tries = 0; !sel && at && tries < doc->pageCount; tries++) {
    IPPage* next = ipPageGetDocFirstWithFields(at, wrap);
    ipPageRelease(at);
    at = next;
    if (!next || next->index == pageIndex) break;
    KVOPage* other = kvoDocGetPage(doc, next->index);
    if (!other) continue;
    sel = nextFieldOnPage(other, nullptr);
    if (!sel) kvoPageFree(other);
  }
  if (at) ipPageRelease(at);
  kvoClearError();
  return sel;
}

int kvoDocUpdateFields(KVODoc* doc, IPDict* field, KVOFieldMacroProgressFn progress, int32_t page, void* user) {
  IPDoc* ipdoc = doc ? kvoDocGetIPDoc(doc) : nullptr;
  if (!ipdoc) {
    KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "kvoDocUpdateFields: no document");
    return KVO_ERR_TYPE_CHECK;
  }
  int32_t first = 0, last = doc->pageCount - 1;
  if (field) {
    // Only where the field stands; a field no page holds leaves nothing to do.
    int32_t at = ipTLDocFindFieldPage(ipdoc, field);
    if (at < 0 || (page >= 0 && page != at)) return 0;
    first = last = at;
  } else if (page >= 0) {
    if (page >= doc->pageCount) return 0;
    first = last = page;
  }
  for (int32_t i = first; i <= last; i++) {
    if (progress && progress(i + 1, user)) {
      KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
      return KVO_ERR_CANCEL;
    }
    IPPage* ip = ipDocGetPage(ipdoc, i);
    if (!ip) {
      kvoClearError();
      continue;
    }
    const bool hasFields = ipPageHasFields(ip) != 0;
    ipPageRelease(ip);
    if (!hasFields) continue;
    KVOPage* kp = kvoDocGetPage(doc, i);
    if (!kp) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    int rc = kvoEditBegin(kp, nullptr);
    if (!rc) rc = kvoFieldMacrosUpdate(ipdoc, nullptr, nullptr, nullptr, i, i);
    kvoPageFree(kp);
    if (rc) return rc;
  }
  return 0;
}
