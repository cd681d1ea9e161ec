// Document statistics over the fixed tables of KVODocStats. Font entries come from the
// document's arena and live as long as the document; searches run from the newest entry back,
// since a document's words mostly repeat the fonts just seen.
#include "runway2/stats.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/iptext.h"
#include "runway2/analyse.h"
#include "runway2/wordList.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stylexref.h"


namespace {

// Gathers font, size and line-spacing counts from a document's pages, then turns them into a base
// text size, heading ranks and one spacing ratio per size. Control runs from statsGatherPage
// through statsGatherWords to statsAddWord and statsAddSpacing, which fill the tables in
// doc->stats. Gathering and font exclusion only set needsSort; statsSort must run afterwards
// before ranks, base size and chosen spacings reflect the new counts. The lookups return table
// indices, with -1 for not found, and footnotes are numbered from 1 so that 0 can mean none.
constexpr float kSizeTolerance = 0.2f;     // one font entry, one spacing entry
// Ratios are rounded to tenths before they are stored, so this tolerance absorbs float noise and
// never merges neighbouring ratios such as 1.2 and 1.3.
constexpr float kRatioTolerance = 0.0005f;
constexpr float kSpacingMin = 1.2f, kSpacingMax = 3.0f;
constexpr float kFootnoteNear = 1.35f;
constexpr size_t kFootnoteCopy = 199;

KVODocStats* statsOf(KVODoc* doc) { return &doc->stats; }

// Cuts in place, so callers pass a copy they own; text made up of spaces alone becomes empty.
void trimTrailingSpace(ichar* text) {
  size_t n = istrlen(text);
  while (n > 0 && iisspace(text[n - 1])) text[--n] = 0;
}

// Characters of a word: its own text, else the Unicode of its text object; 1 without text.
int32_t wordCharacters(KVODoc* doc, const PageWord* word) {
  if (word->chars && word->chars[0]) return static_cast<int32_t>(istrlen(word->chars));
  // A word without its own characters is measured through the PDF text object. The code string
  // belongs to this function, so its count is read before it is freed.
  if (word->text && doc->ipdoc) {
    int unmapped = 0;
    CodeString* codes = ipTextGetUnicode(doc->ipdoc, word->text, &unmapped);
    int32_t n = codes ? codes->count : 0;
    free(codes);
    if (n > 0) return n;
  }
  // Counting at least 1 keeps a word whose text cannot be mapped from vanishing out of its font's
  // weight.
  return 1;
}

// The sorted array holds pointers, so the sort hands over pointers to pointers, which are
// unwrapped once here.
int compareEntries(const void* a, const void* b) {
  return statsCompareFonts(*static_cast<FontStat* const*>(a), *static_cast<FontStat* const*>(b));
}

// The font of a galley's text carrying most characters, over its lines' first fonts.
const char* galleyDominantFont(const DItemGalley* galley, float* size) {
  // For each line that names a font, the text lengths of the lines matching it in name and size
  // are summed again, so the cost grows with the square of the line count. On a tie the earlier
  // line wins, because only a larger sum replaces the best. The result is the line's own name, not
  // a copy, and is null when no line names a font.
  const char* best = nullptr;
  int64_t bestCount = -1;
  *size = 0;
  for (int32_t i = 0; i < galley->paraCount; i++) {
    for (const PageLine* line = galley->paras[i]; line; line = line->next) {
      if (!line->firstFont[0]) continue;
      int64_t count = 0;
      for (int32_t j = 0; j < galley->paraCount; j++)
        for (const PageLine* l = galley->paras[j]; l; l = l->next)
          if (std::fabs(l->firstSize - line->firstSize) < kSizeTolerance && strcmp(l->firstFont, line->firstFont) == 0)
            count += l->textLength;
      if (count > bestCount) {
        bestCount = count;
        best = line->firstFont;
        *size = line->firstSize;
      }
    }
  }
  return best;
}

}  // namespace

// ---- gathering

int statsGatherPage(KVODoc* doc, int32_t index) {
  if (!doc || index < 0 || index >= doc->pageCount) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Invalid page number - %d", index);
    return KVO_ERR_RANGE;
  }
  // statMap guards against counting a page twice; a page already marked returns at once with its
  // counts left alone. statsReset clears the marks so that pages can be gathered again.
  if (doc->statMap[index]) return 0;
  KVOPage* page = kvoDocGetPage(doc, index);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // The word list has to exist before statsGatherWords can walk it. From here on, every exit must
  // also free the page.
  if (pageWordsBuild(page, 1)) {
    int rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    kvoPageFree(page);
    return rc;
  }
  int rc = statsGatherWords(page);
  if (!rc && (doc->flags1 & STATS_FEATURE_CLASS_MARKUP) && classXrefPage(page, 0))
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  kvoPageFree(page);
  doc->statMap[index] = 1;
  doc->lastPageStat = 1;
  // New counts make the earlier ranks and base size stale; this flag makes the next statsSort
  // recompute them.
  doc->stats.needsSort = 1;
  return rc;
}

int statsGatherWords(KVOPage* page) {
  if (!page || !page->doc) return 0;
  KVODoc* doc = page->doc;
  ProgBar* progress = doc->runway ? runwayGetProgress(doc->runway) : nullptr;
  float previousY = 0, previousSize = 0;
  char name[KVO_STAT_NAME];
  // Null is a valid font here, so haveName tells "no name fetched yet" apart from "the last word
  // had no font".
  const IPFont* named = nullptr;  // the font whose name is in name: words run in one font
  bool haveName = false;
  for (int32_t i = 0; i < page->wordCount; i++) {
    const PageWord* word = &page->words[i];
    if (!word->text) continue;
    if (progress && kvoProgressCheckCancel(progress)) return kvoErrorCode();
    if (!haveName || word->font != named) {
      statsFontName(word->font, name);
      named = word->font;
      haveName = true;
    }
    statsAddWord(doc, word, page->index, name);
    float y = word->quad.p[0].y;
    // PDF y grows upwards, so a drop of more than 5 between two words of nearly equal size is
    // taken as a step to the next line. Smaller drops are treated as the same line, and a size
    // change is skipped because its distance would belong to neither size.
    if (previousY - y > 5 && std::fabs(word->fontSize - previousSize) < 0.1f)
      statsAddSpacing(doc, word->fontSize, previousY - y);
    previousY = y;
    previousSize = word->fontSize;
  }
  page->wordStats = 1;
  return 0;
}

void statsAddWord(KVODoc* doc, const PageWord* word, int32_t pageIndex, const char* fontName) {
  if (!doc || !word || !fontName) return;
  KVODocStats* s = statsOf(doc);
  float area = std::fabs((word->box.right - word->box.left) * (word->box.top - word->box.bottom));
  // The area is truncated to a whole number for each word before it is added.
  s->totalArea += static_cast<int32_t>(area);
  int32_t n = wordCharacters(doc, word);
  s->totalChars += n;
  s->wordCount++;
  // Sizes closer than 0.2 share an entry: with an entry at 10.0, a word at 10.15 adds its
  // characters there. The entry keeps the size of the word that created it.
  int32_t at = statsFindFont(doc, fontName, word->fontSize);
  if (at >= 0) {
    s->fonts[at]->characters += static_cast<uint32_t>(n);
    return;
  }
  // With a full table the word still counts in the document totals, but its font gets no entry.
  if (s->fontCount >= STATS_MAX_FONTS) return;
  FontStat* f = static_cast<FontStat*>(kvoChainAlloc(doc->arena, sizeof(FontStat)));
  if (!f) return;
  memset(f, 0, sizeof *f);
  f->characters = static_cast<uint32_t>(n);
  f->firstPage = pageIndex;
  snprintf(f->name, sizeof f->name, "%s", fontName);
  f->size = word->fontSize;
  f->font = word->font;
  const IPFontDescriptorValues* d = word->font ? ipFontGetDescriptorValues(word->font) : nullptr;
  int32_t flags = d ? d->flags : 0;
  f->bold = word->font && ipFontIsBold(word->font, &flags, f->name) ? 1 : 0;
  s->fonts[s->fontCount++] = f;
  // The family is recorded only when a font entry is created, so the descriptor flags of the first
  // entry with that name decide its class.
  statsAddFamily(doc, f->name, flags);
}

// The destination must hold KVO_STAT_NAME bytes. The text up to the first plus sign is dropped, so
// subset fonts such as "ABCDEF+Times" and "GHIJKL+Times" both count as "Times". A null font gives
// an empty name.
void statsFontName(const IPFont* font, char* destination) {
  destination[0] = 0;
  if (!font) return;
  char name[KVO_STAT_NAME];
  ipFontGetName(font, name, sizeof name);
  const char* plus = strchr(name, '+');
  const char* from = plus ? plus + 1 : name;
  // cut to the field as "%s" cuts it
  size_t n = strnlen(from, KVO_STAT_NAME - 1);
  memcpy(destination, from, n);
  destination[n] = 0;
}

void statsReset(KVODoc* doc) {
  if (!doc) return;
  KVODocStats* s = statsOf(doc);
  s->fontCount = 0;
  // The remembered lookup holds an index into the table just emptied, so it has to be dropped as
  // well.
  doc->foundFont = 0;
  s->needsSort = 0;
  s->familyCount = 0;
  s->spacingCount = 0;
  s->totalChars = 0;
  s->wordCount = 0;
  if (doc->statMap) memset(doc->statMap, 0, static_cast<size_t>(doc->pageCount));
}

// ---- font entries

int32_t statsFindFont(const KVODoc* doc, const char* name, float size) {
  if (!doc || !name) return -1;
  const KVODocStats* s = &doc->stats;
  // Repeats of the last successful lookup skip the search. The entry count is part of the key
  // because a newly added entry could match first in the newest-to-oldest search. These fields are
  // written even though the document is const, so a lookup is not a pure read.
  if (doc->foundFont && doc->foundFontCount == s->fontCount && doc->foundFontSize == size &&
      strcmp(doc->foundFontName, name) == 0)
    return doc->foundFont - 1;
  for (int32_t i = s->fontCount - 1; i >= 0; i--)
    if (std::fabs(s->fonts[i]->size - size) < kSizeTolerance && strcmp(s->fonts[i]->name, name) == 0) {
      if (strlen(name) < sizeof doc->foundFontName) {
        memcpy(doc->foundFontName, name, strlen(name) + 1);
        doc->foundFontSize = size;
        doc->foundFontCount = s->fontCount;
        // Stored as index plus one, which leaves 0 to mean that nothing is remembered.
        doc->foundFont = i + 1;
      }
      return i;
    }
  return -1;
}

// Ranks are assigned by statsSort, with 1 for the first heading level; 0 covers both an unknown
// font and one without a rank.
int32_t statsGetFontRank(const KVODoc* doc, const char* name, float size) {
  int32_t at = statsFindFont(doc, name, size);
  if (at < 0) return 0;
  int16_t rank = doc->stats.fonts[at]->rank;
  return rank < 0 ? 0 : rank;
}

IPFont* statsFindFontByName(const KVODoc* doc, const char* name) {
  if (!doc || !name) return nullptr;
  for (int32_t i = doc->stats.fontCount - 1; i >= 0; i--)
    if (strcmp(doc->stats.fonts[i]->name, name) == 0) return doc->stats.fonts[i]->font;
  return nullptr;
}

const char* statsNameOfFont(const KVODoc* doc, const IPFont* font) {
  if (!doc || !font) return nullptr;
  const KVODocStats* s = &doc->stats;
  // The font object is tried first because that needs no name lookup. An entry keeps just the font
  // object that created it, so another object with the same name is found by the name comparison
  // below. The result points into the entry, not into the local buffer.
  for (int32_t i = s->fontCount - 1; i >= 0; i--)
    if (s->fonts[i]->font == font) return s->fonts[i]->name;
  char name[KVO_STAT_NAME];
  statsFontName(font, name);
  for (int32_t i = 0; i < s->fontCount; i++)
    if (strcmp(s->fonts[i]->name, name) == 0) return s->fonts[i]->name;
  return nullptr;
}

float statsGalleyRankWeight(const DItemGalley* galley) {
  if (!galley || !galley->head.page || !galley->head.page->doc) return 0;
  float size = 0;
  const char* name = galleyDominantFont(galley, &size);
  int32_t rank = name ? statsGetFontRank(galley->head.page->doc, name, size) : 0;
  // Rank 1 weighs 1.0 and rank 4 weighs 0.25, while a galley in unranked text weighs 0.
  return rank > 0 ? 1.0f / static_cast<float>(rank) : 0.0f;
}

int statsIsBodySize(const KVODoc* doc, float size) {
  if (!doc) return 0;
  float base = doc->stats.baseSize;
  // Both bounds are exclusive: with a base size of 10, sizes 9 and 14 pass and 15 does not. While
  // the base size is 0, nothing passes.
  return 0.8f * base < size && size < 1.5f * base ? 1 : 0;
}

void statsAddGalleyWidth(KVODoc* doc, const char* name, float size, float width) {
  int32_t at = statsFindFont(doc, name, size);
  if (at < 0) return;
  doc->stats.fonts[at]->galleyWidthSum += width;
  doc->stats.fonts[at]->galleyCount++;
}

// Excludes at most one font per call: the first one found, going through the lines in order and
// trying the first font before the last, that has a rank and is not yet excluded. Ranks must
// therefore come from an earlier statsSort, and the next one withdraws the rank of this font and
// of those sorted after it.
void statsExcludeGalleyFont(DItemGalley* galley) {
  if (!galley || !galley->head.page || !galley->head.page->doc) return;
  KVOPage* page = galley->head.page;
  KVODoc* doc = page->doc;
  bool done = false;
  for (int32_t i = 0; i < galley->paraCount && !done; i++) {
    for (const PageLine* line = galley->paras[i]; line && !done; line = line->next) {
      const char* names[2] = {line->firstFont, line->lastFont};
      float sizes[2] = {line->firstSize, line->lastSize};
      for (int k = 0; k < 2 && !done; k++) {
        int32_t at = statsFindFont(doc, names[k], sizes[k]);
        if (at < 0) continue;
        FontStat* f = doc->stats.fonts[at];
        if (f->rank != 0 && !f->excluded) {
          f->excluded = 1;
          page->excludedFont = 1;
          done = true;
        }
      }
    }
  }
  if (page->excludedFont) doc->stats.needsSort = 1;
}

// ---- families

void statsAddFamily(KVODoc* doc, const char* name, int32_t descriptorFlags) {
  if (!doc || !name || statsFindFamily(doc, name) >= 0) return;
  KVODocStats* s = statsOf(doc);
  if (s->familyCount >= STATS_MAX_FAMILIES) return;
  FontFamilyEntry* e = &s->families[s->familyCount++];
  snprintf(e->name, sizeof e->name, "%s", name);
  // Bits 1 and 2 are the fixed-pitch and serif flags of a PDF font descriptor. Fixed pitch is
  // tested first and gives class 3 even for a serif font. A name with "serif" but not "sans" gives
  // class 1 without the flag, so "sans-serif" falls through to class 2 unless the serif flag is
  // set.
  if (descriptorFlags & 1) e->familyClass = 3;
  else if ((cstristr(name, "serif") && !cstristr(name, "sans")) || (descriptorFlags & 2)) e->familyClass = 1;
  else e->familyClass = 2;
}

int32_t statsFindFamily(const KVODoc* doc, const char* name) {
  if (!doc || !name || !*name) return -1;
  for (int32_t i = 0; i < doc->stats.familyCount; i++)
    if (strcmp(doc->stats.families[i].name, name) == 0) return i;
  return -1;
}

// ---- line spacing

void statsAddSpacing(KVODoc* doc, float size, float distance) {
  if (!doc || !(size > 0)) return;
  KVODocStats* s = statsOf(doc);
  // Rounds the distance, as a multiple of the font size, to one decimal so that near-equal gaps
  // share a counter. A distance of 15 at size 12 is 1.25, becomes 12.5 + 0.5 = 13 and is stored as
  // 1.3.
  float ratio = std::trunc(distance / size * 10 + 0.5f) / 10;
  int32_t at = statsFindSpacing(doc, size);
  if (at < 0) {
    if (s->spacingCount >= STATS_MAX_SPACINGS) return;
    at = s->spacingCount++;
    memset(&s->spacings[at], 0, sizeof s->spacings[at]);
    s->spacings[at].size = size;
  }
  SpacingStat* e = &s->spacings[at];
  for (int32_t i = e->ratioCount - 1; i >= 0; i--) {
    if (std::fabs(e->ratios[i] - ratio) < kRatioTolerance) {
      e->counts[i]++;
      return;
    }
  }
  if (e->ratioCount >= STATS_MAX_RATIOS) return;
  e->ratios[e->ratioCount] = ratio;
  e->counts[e->ratioCount++] = 1;
}

int32_t statsFindSpacing(const KVODoc* doc, float size) {
  if (!doc) return -1;
  for (int32_t i = doc->stats.spacingCount - 1; i >= 0; i--)
    if (std::fabs(doc->stats.spacings[i].size - size) < kSizeTolerance) return i;
  return -1;
}

float statsGetLineSpacing(const KVODoc* doc, float size) {
  if (!doc) return 0;
  int32_t at = statsFindSpacing(doc, size);
  // The chosen ratio is filled in by statsChooseSpacing, so it is meaningful only once that has
  // run; sizes without an entry get the document's default.
  return at < 0 ? doc->stats.defaultSpacing : doc->stats.spacings[at].chosen;
}

void statsChooseSpacing(KVODoc* doc) {
  if (!doc) return;
  KVODocStats* s = statsOf(doc);
  for (int32_t i = 0; i < s->spacingCount; i++) {
    SpacingStat* e = &s->spacings[i];
    int32_t highest = 0;
    for (int32_t j = 0; j < e->ratioCount; j++)
      if (e->counts[j] > highest) highest = e->counts[j];
    float chosen = 0;
    bool any = false;
    for (int32_t j = 0; j < e->ratioCount; j++) {
      // A ratio qualifies when its count falls short of the highest by less than 30 percent, and
      // the largest qualifying ratio wins. With 1.2 seen 10 times, 1.4 seen 8 times and 1.6 seen 5
      // times, the shortfalls are 0, 2 and 5 against a limit of 3, so 1.4 is chosen.
      if (static_cast<float>(highest) / 100.0f * 30.0f > static_cast<float>(highest - e->counts[j]) &&
          (!any || e->ratios[j] > chosen)) {
        chosen = e->ratios[j];
        any = true;
      }
    }
    // A ratio outside 1.2 to 3.0 is replaced by 1.2, not by the nearer bound, so 3.5 also becomes
    // 1.2. An entry without ratios gets the same value.
    if (chosen < kSpacingMin || chosen > kSpacingMax) chosen = kSpacingMin;
    e->chosen = chosen;
  }
}

// ---- colours

void statsAddColour(KVODoc* doc, void* colour) {
  if (!doc || !colour || statsFindColour(doc, colour) >= 0) return;
  KVODocStats* s = statsOf(doc);
  if (s->colourCount >= STATS_MAX_COLOURS) return;
  s->colours[s->colourCount++] = colour;
}

int32_t statsFindColour(const KVODoc* doc, const void* colour) {
  if (!doc) return -1;
  // Colours are compared by pointer, so two objects describing the same colour take two slots.
  for (int32_t i = doc->stats.colourCount - 1; i >= 0; i--)
    if (doc->stats.colours[i] == colour) return i;
  return -1;
}

// ---- footnotes

int32_t statsAddFootnote(KVODoc* doc, const ichar* text) {
  if (!doc || !text) return 0;
  KVODocStats* s = statsOf(doc);
  for (int32_t i = 1; i <= s->footnoteCount; i++)
    if (s->footnotes[i].text && istrcmp(s->footnotes[i].text, text) == 0) return i;
  // Slot 0 stays unused, since 0 is the return value for failure.
  int32_t next = s->footnoteCount + 1;
  if (next > STATS_MAX_FOOTNOTE) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, ipGStrTranslate("Too many footnotes in document (%d)\n"), STATS_MAX_FOOTNOTE + 1);
    return 0;
  }
  istr copy = istrdup(text);
  if (!copy) return 0;
  trimTrailingSpace(copy);
  // The table holds its own copy, so the caller's text may go away after the call.
  s->footnotes[next].text = copy;
  s->footnotes[next].uses = 0;
  s->footnoteCount = next;
  return next;
}

int32_t statsCountFootnote(KVODoc* doc, const ichar* text) {
  if (!doc || !text) return 0;
  // Trimming writes into the text, so it works on a local copy of at most 199 units plus the
  // terminator, and the caller's string stays unchanged.
  ichar copy[kFootnoteCopy + 1];
  size_t n = 0;
  while (n < kFootnoteCopy && text[n]) {
    copy[n] = text[n];
    n++;
  }
  copy[n] = 0;
  trimTrailingSpace(copy);
  KVODocStats* s = statsOf(doc);
  for (int32_t i = 1; i <= s->footnoteCount; i++) {
    if (s->footnotes[i].text && istrcmp(s->footnotes[i].text, copy) == 0) {
      s->footnotes[i].uses++;
      return i;
    }
  }
  return 0;
}

void statsMarkFootnoteFont(KVODoc* doc, const char* name, float size) {
  int32_t at = statsFindFont(doc, name, size);
  if (at >= 0) doc->stats.fonts[at]->footnoteFont = 1;
}

int statsIsNearFootnoteFont(const KVODoc* doc, const char* name, float size) {
  if (!doc || !name) return 0;
  const KVODocStats* s = &doc->stats;
  float best = -1;
  for (int32_t i = s->fontCount - 1; i >= 0; i--) {
    const FontStat* f = s->fonts[i];
    // Entries at exactly the base size are ignored, so a footnote mark on the body font does not
    // make body text look like a footnote.
    if (!f->footnoteFont || f->size == s->baseSize || strcmp(f->name, name) != 0) continue;
    float d = std::fabs(f->size - size);
    if (best < 0 || d < best) best = d;
  }
  // A negative best means no marked entry had this name. With a footnote entry at size 8, size 9
  // is near and size 9.5, at a distance of 1.5, is not.
  return best >= 0 && best <= kFootnoteNear ? 1 : 0;
}

// ---- sorting

int statsCompareFonts(const FontStat* a, const FontStat* b) {
  // Within 1.0 of each other, weight outranks size: bold 11 sorts before regular 12. Otherwise the
  // larger size comes first.
  if (std::fabs(a->size - b->size) <= 1.0f && (a->bold != 0) != (b->bold != 0)) return a->bold ? -1 : 1;
  if (a->size > b->size) return -1;
  if (a->size < b->size) return 1;
  return 0;
}

void statsSort(KVODoc* doc) {
  if (!doc || !doc->stats.needsSort) return;
  KVODocStats* s = statsOf(doc);
  s->needsSort = 0;
  // Without fonts or words there is no base to measure against, so earlier results stay as they
  // are.
  if (s->fontCount == 0 || s->wordCount == 0) return;
  statsChooseSpacing(doc);
  int32_t base = 0, largest = 0, smallest = 0;
  for (int32_t i = 0; i < s->fontCount; i++) {
    const FontStat* f = s->fonts[i];
    // The base font is the one with the most characters; on a tie the earlier entry is kept.
    if (f->characters > s->fonts[base]->characters) base = i;
    if (!f->characters) continue;
    if (f->size > s->fonts[largest]->size) largest = i;
    else if (f->size < s->fonts[smallest]->size) smallest = i;
  }
  s->baseSize = s->fonts[base]->size;
  s->smallestSize = s->fonts[smallest]->size;
  s->baseIndex = base;
  float largestSize = s->fonts[largest]->size;
  s->largestSize = std::fmin(largestSize, 3 * s->baseSize);
  // The gain for bold text at the base size. It shrinks as the largest size moves away from the
  // base: with base 10 and largest 20 it is 0.05. Equal sizes get 0.5 directly, which avoids a
  // division by zero.
  float k = largestSize == s->baseSize ? 0.5f : 0.5f / (largestSize - s->baseSize);
  const FontStat* baseEntry = s->fonts[base];
  for (int32_t i = 0; i < s->fontCount; i++) {
    FontStat* f = s->fonts[i];
    float g;
    if (f->size == 0) g = f->bold ? k : 0;
    else {
      g = 1 - s->baseSize / f->size;
      if (g == 0 && f->bold) g = k;
    }
    // Sizes below the base give a negative gain, and regular text at the base size gives 0; both
    // end with weight 0. A positive gain is lifted above 1, so a small size step still counts.
    float w = std::fmax(0.0f, g);
    if (w > 0) w += 1;
    float a = 1 - static_cast<float>(f->characters) / static_cast<float>(s->totalChars > 0 ? s->totalChars : 1);
    a *= a;
    float b = 1;
    if (baseEntry->characters) {
      b = 1 - static_cast<float>(f->characters) / static_cast<float>(baseEntry->characters);
      b *= b;
    }
    // Rare, large fonts score high. With base size 10 and 800 of 1000 characters, a size 20 font
    // with 80 characters has w = 1.5, a = 0.92 squared = 0.8464 and b = 0.9 squared = 0.81, so the
    // score is about 1.03.
    float score = b * a * w;
    if (score < 0.25f || i == base || f->size < s->baseSize) score = 0;
    f->score = score;
  }
  // Only a copy of the pointers is sorted. The table keeps its order because baseIndex and the
  // remembered font lookup are positions in it.
  FontStat** sorted = static_cast<FontStat**>(kvoMalloc(sizeof(FontStat*) * s->fontCount, "Font stats sorting"));
  if (!sorted) return;
  memcpy(sorted, s->fonts, sizeof(FontStat*) * s->fontCount);
  shell_sort(sorted, static_cast<size_t>(s->fontCount), sizeof(FontStat*), compareEntries);
  int32_t rank = 0;
  for (int32_t i = 0; i < s->fontCount; i++) {
    FontStat* f = sorted[i];
    // An excluded font ends the ranking: it and the entries sorted after it lose their rank, while
    // those before it keep the ranks just given.
    if (f->excluded) {
      for (int32_t j = i; j < s->fontCount; j++) sorted[j]->rank = 0;
      break;
    }
    // Only scoring fonts use up a number, so ranks run 1, 2, 3 without gaps even when unscored
    // fonts lie between them.
    f->rank = static_cast<int16_t>(f->score > 0.01f ? ++rank : 0);
    if (rank >= STATS_MAX_RANK) break;
  }
  free(sorted);
}
