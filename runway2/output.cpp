// Runway text output and character markup. Expansion buffers start at the MinBuffSize limit
// and double up to 8 Mi units; each try starts from a cleared buffer, so a macro that failed
// for room is simply run again. Text written through a style with no macro bracket in it is
// its own expansion and is written as it stands. Picture output is a weak reference until the
// picture writers are in the build: without it pictures write nothing of their own.
#include "runway2/output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoInputMap.h"
#include "global/kvoMalloc.h"
#include "global/kvoMemNozzle.h"
#include "global/kvoOutputMap.h"
#include "global/kvoProgress.h"
#include "global/lookup.h"
#include "global/nozzle.h"
#include "global/srep.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipimage.h"
#include "ipd/ipnametree.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/iptext.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/hyphen.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/markup.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/galley.h"
#include "runway2/para.h"
#include "runway2/picLink.h"
#include "runway2/stylexref.h"
#include "runway2/tree.h"
#include "runway2/table.h"
#include "runway2/wordrun.h"


// Writes the text of pages through a style's markup. A page's items are gathered, put in reading
// order and written in turn; a galley's lines are read word by word by a reader kept in the style.
// Words end in outputWordRuns, which compares their runs with style->runs, the record of what is
// open, and writes closing texts before opening ones. Text goes to the nozzle on top of the
// runway's stack, so pushing a memory nozzle captures it. An item's output mark stops a second
// writing. This table gives the reset bit per section kind, 0 for none.
const uint32_t OUTPUT_RESET_BITS[23] = {0,     0x4,   0x2,   0x8,    0x10,    0x20,    0x1,     0x40,
                                        0x80,  0x100, 0x200, 0x800,  0,       0x2000,  0x4000,  0x8000,
                                        0x10000, 0x20000, 0x40000, 0x80000, 0, 0, 0x1};

namespace {

// Places in style->charMarkup for the records that have names here. The code below reaches others
// by number, such as 5 and 6 for bits 0x20 and 0x40 and the pair 8 and 9 for colour.
constexpr int32_t MARKUP_BOLD_INDEX = 0;
constexpr int32_t MARKUP_CLASS_INDEX = 11;
constexpr int32_t MARKUP_FOOTNOTE_INDEX = 12;
// These bits are tested against the document's flags1, which flagsOf reads as 0 for a null
// document, so a page without a document behaves as if none were set.
constexpr uint32_t FLAG_JOIN_HYPHENS = 0x1;
constexpr uint32_t FLAG_BLANK_LINES = 0x4;
constexpr uint32_t FLAG_STORIES = 0x20;
constexpr uint32_t FLAG_CONTENT_ORDER_OFF = 0x40;
// A chain may then pass from one galley to the next without closing and opening paragraph and
// galley markup. writeGalleyChange also asks that both galleys carry the same plain entity.
constexpr uint32_t FLAG_SEAMLESS = 0x800;
// Has no effect unless FLAG_BLANK_LINES is set too: galleyGapBreaks returns early when either bit
// is missing.
constexpr uint32_t FLAG_GALLEY_GAPS = 0x1000;
// Class mode: a run's font, colour and bits are looked up together as one row of the class table
// and written as one span, in place of separate records for bold, colour and so on. Bits 0x20 and
// 0x40 and the font band keep their own markup in this mode.
constexpr uint32_t FLAG_CLASS_SPANS = 0x4000;
constexpr uint32_t FLAG_FORCED_BREAKS = 0x8000;
constexpr uint32_t FLAG_WORDMAP_EXPAND = 0x10000;
constexpr uint32_t FLAG_CLAMP_COLOURS = 0x200000;
constexpr uint32_t FLAG_PICTURES_FIRST = 0x4000000;
constexpr uint32_t FLAG_CONTENT_ORDER = 0x20000000;

Runway* runwayOf(const KVODoc* doc) { return doc ? doc->runway : nullptr; }
uint32_t flagsOf(const KVODoc* doc) { return doc ? doc->flags1 : 0; }
KVODoc* docOfPage(const KVOPage* page) { return page ? page->doc : nullptr; }

// Null for a missing style, a style without sections or a kind out of range. Callers take null as
// a section with nothing to write.
const Markup* sectionRecord(const KVOStyle* style, int32_t kind) {
  return style && style->sections && kind >= 0 && kind < KVO_SECTION_COUNT ? &style->sections[kind] : nullptr;
}

// True also for ENTITY_NONE, an index out of range and an empty slot, so a false answer means that
// entities[entity] exists and that its markup has to be written around galleys and paragraphs.
bool plainEntity(const Runway* r, int32_t entity) {
  if (entity == ENTITY_NONE || !r || entity < 0 || entity >= r->entityCount || !r->entities[entity]) return true;
  return r->entities[entity]->wrap == 0;
}

// y grows upwards here: top is the larger value, so the union takes the larger top and the smaller
// bottom.
KVORect unionRect(const KVORect& a, const KVORect& b) {
  KVORect r = a;
  if (b.left < r.left) r.left = b.left;
  if (b.right > r.right) r.right = b.right;
  if (b.top > r.top) r.top = b.top;
  if (b.bottom < r.bottom) r.bottom = b.bottom;
  return r;
}

// Two boxes stand on one row: each one's middle lies within the other's height.
bool onOneRow(const KVORect& a, const KVORect& b) {
  float midA = (a.top + a.bottom) * 0.5f, midB = (b.top + b.bottom) * 0.5f;
  return a.top > midB && midB > a.bottom && b.top > midA && midA > b.bottom;
}

KVORect lineBox(const PageLine* line) {
  KVORect r{};
  kvoQuadBBox(&r, &line->quad);
  return r;
}

// Box of the lines of a paragraph (from line to the paragraph's end).
KVORect paraBox(const PageLine* line) {
  // The walk stops at the next line that starts a paragraph or list item. Starting from a line in
  // the middle of a paragraph gives the box of its remaining lines alone.
  KVORect box = lineBox(line);
  for (const PageLine* l = line->next; l && !(l->flags & (LINE_PARA_START | LINE_LIST_ITEM)); l = l->next)
    box = unionRect(box, lineBox(l));
  return box;
}

// Calls fn(line, galley) for the lines of each galley in turn (a paragraph's lines run to the
// next paragraph's first; the last paragraph's to the end of its list) until fn gives true.
template <typename Fn>
void eachGalleyLine(const GalleyInfo* info, Fn fn) {
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    for (int32_t p = 0; g && p < g->paraCount; p++)
      for (PageLine* l = g->paras[p]; l; l = l->next) {
        if (fn(l, g)) return;
        // The lines of a galley's paragraphs hang in one list, so without this stop the walk would
        // run on into the next paragraph and meet the same lines again when p moves on.
        if (p + 1 < g->paraCount && l->next == g->paras[p + 1]) break;
      }
  }
}

// The galley of each line of one page, read once (the first galley whose lines hold it).
struct GalleyLines {
  // Names the galleys the table was built from. galleyOfLine leaves the table aside for a line
  // whose page has another galleyInfo.
  const GalleyInfo* info = nullptr;
  // Set by the first question, so a scope in which nothing is asked costs no walk.
  bool read = false;
  std::unordered_map<const PageLine*, DItemGalley*> galleyOf;
};

// One pointer per thread, so threads writing different pages do not answer from each other's
// table. When it is null, galleyOfLine walks the galleys anew at each call.
thread_local GalleyLines* tGalleyLines = nullptr;

// While one lives, galleyOfLine on its thread answers for the lines of the page from one
// reading of its galleys: for the writing of a page, which changes no galley's paragraphs.
class GalleyLinesScope {
 public:
  // Null: the scope around keeps answering.
  explicit GalleyLinesScope(const KVOPage* page) : outer_(tGalleyLines) {
    if (!page) return;
    own_.info = page->galleyInfo;
    tGalleyLines = &own_;
  }
  // Scopes nest like a stack: each puts back the pointer it found, so they must end in the reverse
  // order of their making.
  ~GalleyLinesScope() { tGalleyLines = outer_; }
  GalleyLinesScope(const GalleyLinesScope&) = delete;
  GalleyLinesScope& operator=(const GalleyLinesScope&) = delete;

 private:
  GalleyLines own_;
  GalleyLines* outer_;
};

DItemGalley* galleyOfLine(const PageLine* line) {
  if (!line || !line->page || !line->page->galleyInfo) return nullptr;
  GalleyInfo* info = line->page->galleyInfo;
  DItemGalley* found = nullptr;
  GalleyLines* known = tGalleyLines;
  // Without a table for this page the galleys are walked until the line turns up, which costs a
  // pass over the lines before it.
  if (!known || known->info != info) {
    eachGalleyLine(info, [&](const PageLine* l, DItemGalley* g) {
      if (l != line) return false;
      found = g;
      return true;
    });
    return found;
  }
  if (!known->read) {
    eachGalleyLine(info, [&](const PageLine* l, DItemGalley* g) {
      // emplace keeps the first galley entered for a line, which agrees with the walk above, where
      // the first galley found wins.
      known->galleyOf.emplace(l, g);
      return false;
    });
    known->read = true;
  }
  auto at = known->galleyOf.find(line);
  return at == known->galleyOf.end() ? nullptr : at->second;
}

// The break text goes through outputText, so its macros are expanded anew each time. A count of
// zero or less writes nothing, and the first error ends the loop.
int writeForcedBreak(KVODoc* doc, KVOStyle* style, int times) {
  for (int i = 0; i < times; i++)
    if (int rc = outputText(doc, style, style->forcedBreak)) return rc;
  return 0;
}

}  // namespace

void styleRunsClear(StyleRuns* runs) {
  if (!runs) return;
  memset(runs, 0, sizeof *runs);
  // Zero could be taken for a real font, entity or class, so these three get their own values for
  // none. With font at -1, the first run written differs from it and opens its font band.
  runs->font = -1;
  runs->entity = ENTITY_NONE;
  runs->classIndex = -1;
}

// ---------------------------------------------------------------- writing

namespace {
istr expandText(KVODoc* doc, OutputMap* map, const ichar* text, int32_t* units, ichar* first, int64_t firstUnits,
                bool* plain);
}  // namespace

// Empty text succeeds before the stack is looked at, so a missing nozzle is reported only when
// there is something to write. With mapped set the text passes through map on its way; otherwise
// it is put as it stands. Expanded markup takes the second way, the words of the page the first.
int outputWrite(KVODoc* doc, OutputMap* map, const ichar* text, int mapped) {
  Runway* r = runwayOf(doc);
  if (!text || !*text) return 0;
  if (!r || r->nozzleTop < 0 || !r->nozzles[r->nozzleTop]) {
    KVO_SET_ERROR(KVO_ERR_STACK_UNDERFLOW, "Nozzle stack");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  // Every nozzle is terminal: only the top one receives the text.
  nozzle* n = r->nozzles[r->nozzleTop];
  if (mapped) return kvoOutputMapRunFn(map, n, text);
  if (kvoNozzlePut(n, text) < 0) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
  return 0;
}

int outputRaw(KVODoc* doc, OutputMap* map, const ichar* text) { return outputWrite(doc, map, text, 1); }

// Expands the macros in text and puts the result in the top nozzle without mapping. The map is
// tested before the text, so a style without a map is an error even when there is nothing to
// write.
int outputText(KVODoc* doc, KVOStyle* style, const ichar* text) {
  if (!style || !style->outputMap) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "No output map set in style");
    return KVO_ERR_SYNTAX;
  }
  if (!text || !*text) return 0;
  Runway* r = runwayOf(doc);
  runwaySetCurrentStyle(r, style);
  runwaySetCheckOnly(r, 0);
  // Most texts written here (closing tags, a run's markup already expanded) hold no macro:
  // their expansion is the text itself, written as it stands. The first expansion buffer
  // lives on the stack; only a result that outgrows it takes the heap.
  ichar first[OUTPUT_STACK_UNITS];
  int32_t units = 0;
  bool plain = false;
  istr expanded = expandText(doc, style->outputMap, text, &units, first, OUTPUT_STACK_UNITS, &plain);
  if (plain) return outputWrite(doc, style->outputMap, text, 0);
  // Null without plain is a failure. The error set during the expansion is passed on, and
  // KVO_ERR_MEMORY is returned when none was set.
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = outputWrite(doc, style->outputMap, expanded, 0);
  // The result may be the array on the stack, which must not be freed.
  if (expanded != first) free(expanded);
  return rc;
}

int outputTextC(KVODoc* doc, KVOStyle* style, const char* text) {
  // Empty text still goes through outputText, so a style without an output map is reported here as
  // well.
  if (!text || !*text) return outputText(doc, style, nullptr);
  istr units = istrdupc(text);
  if (!units) return KVO_ERR_MEMORY;
  int rc = outputText(doc, style, units);
  free(units);
  return rc;
}

namespace {

// The expansion of text (see outputExpandText). With a first buffer of firstUnits units, a
// try whose size fits in it expands there and returns it (not to be freed); with plain set,
// a text without the macro bracket that fits the first size comes back as *plain = true and
// null: its expansion is the text itself. Sizes and retries are those of outputExpandText.
istr expandText(KVODoc* doc, OutputMap* map, const ichar* text, int32_t* units, ichar* first, int64_t firstUnits,
                bool* plain) {
  if (units) *units = 0;
  if (plain) *plain = false;
  if (!text) {
    kvoClearError();
    return nullptr;
  }
  Runway* r = kvoDocGetRunway(doc);
  if (!r || !r->srep) {
    KVO_SET_ERROR(KVO_ERR_NOT_READY, "Toolkit not ready");
    return nullptr;
  }
  runwaySetCurrentDoc(r, doc);
  kvoDocSetOutputMap(doc, map);
  int64_t size = runwayGetLimit(r, RUNWAY_LIMIT_MIN_BUFF_SIZE);
  if (size < 2) size = 2;
  // The short cut is not taken in check-only mode. The text must also leave room for a terminator:
  // with a first size of 1024, a text of 1023 units passes and one of 1024 goes through the full
  // expansion.
  if (plain && !r->srep->checkOnly) {
    const ichar open = static_cast<unsigned char>(r->srep->open);
    size_t n = 0;
    while (text[n] && text[n] != open) n++;
    if (!text[n] && static_cast<int64_t>(n) < size) {
      if (units) *units = static_cast<int32_t>(n);
      *plain = true;
      return nullptr;
    }
  }
  KVOPage* page = doc && doc->currentPage >= 0 && doc->pageMap ? doc->pageMap[doc->currentPage] : nullptr;
  KVORect savedRect = page ? page->currentRect : KVORect{};
  // Sizes double from the first one, for instance 1024, 2048, 4096, while they stay below the
  // bound. If first held 2048 units, it would serve the first two tries and the heap the later
  // ones.
  for (; size < OUTPUT_EXPAND_BOUND; size *= 2) {
    // The expansion writes its terminator; only an empty start is needed (check-only mode
    // writes nothing), not a cleared buffer.
    bool onStack = first && size <= firstUnits;
    ichar* buf = onStack ? first
                         : static_cast<ichar*>(kvoMalloc(static_cast<size_t>(size) * sizeof(ichar), "OutputText buff"));
    if (!buf) return nullptr;
    buf[0] = 0;
    // Goes in as the room in units and comes back as the length that is reported to the caller.
    int32_t n = static_cast<int32_t>(size);
    int rc = srepExpand(r->srep, buf, &n, text, map);
    if (rc == 0) {
      if (units) *units = n;
      return buf;
    }
    if (!onStack) free(buf);
    // Another error has nothing to do with room, so a larger buffer is not tried.
    if (rc != KVO_ERR_BUFFER_TOO_SMALL) {
      char excerpt[64];
      istrtoUTF8(excerpt, sizeof excerpt, text);
      // The current message is copied out first, because KVO_SET_ERROR replaces it with a text
      // that quotes it.
      char message[1024];
      snprintf(message, sizeof message, "%s", kvoErrorMessage());
      KVO_SET_ERROR(rc, "Macro %s in %s", message, excerpt);
      return nullptr;
    }
    // Too small: macros that wrote items or moved the rectangle run again from the start.
    kvoClearError();
    if (page) page->currentRect = savedRect;
    runwayResetDisplayItemMarks(r);
  }
  KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%lld bytes required", static_cast<long long>(size));
  return nullptr;
}

}  // namespace

// A result from here comes from the heap and is freed by the caller. No first buffer and no plain
// are passed, so a text without macros is expanded into a new string as well.
istr outputExpandText(KVODoc* doc, OutputMap* map, const ichar* text, int32_t* units) {
  return expandText(doc, map, text, units, nullptr, 0, nullptr);
}

namespace {

// Closing towards a run with no bits, font -1, colour 0 and size 0 ends what is open. The record
// is cleared even when the markup switch is off and nothing is written, and the output map's case
// state starts afresh.
int closeAllRuns(KVODoc* doc, KVOStyle* style) {
  int rc = 0;
  if (style->markupSwitch) rc = styleCloseRuns(doc, style, 0, -1, 0, 0, nullptr, ENTITY_NONE, 0);
  styleRunsClear(&style->runs);
  if (style->outputMap) kvoOutputMapResetCase(style->outputMap);
  return rc;
}

}  // namespace

int outputSectionMarkup(KVODoc* doc, KVOStyle* style, int32_t kind, int start) {
  const Markup* m = sectionRecord(style, kind);
  if (!m) return 0;
  uint32_t bit = OUTPUT_RESET_BITS[kind];
  // Resets belong to the end of a section: the open character runs are closed before the End text
  // is written, so their tags stay inside the section's. A kind whose bit is 0 resets nothing.
  bool resets = !start && bit && (style->resetOn & bit);
  bool shown = style->sectionSwitch || m->forceOutput == 1;
  if (resets && shown)
    if (int rc = closeAllRuns(doc, style)) return rc;
  const ichar* text = start ? m->start : m->end;
  if (!text || !*text) return 0;
  if (shown) return outputText(doc, style, text);
  // Section output off: the text is expanded into a nozzle of its own so its macros still run.
  Runway* r = runwayOf(doc);
  nozzle* n = kvoMemNozzleCreate();
  if (!n) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Cannot disable section output due to lack of memory");
    return KVO_ERR_MEMORY;
  }
  // Until the push succeeds the nozzle belongs to this method, so a failed push has to close it
  // here.
  if (int rc = runwayPushNozzle(r, n)) {
    kvoNozzleClose(n);
    return rc;
  }
  int rc = outputText(doc, style, text);
  int32_t units = 0;
  // The text is taken while n is still on the stack and written after the pop, so that it lands in
  // the nozzle below and not in n again.
  istr captured = rc ? nullptr : kvoMemNozzleGetText(n, &units);
  runwayPopNozzle(r);
  if (!rc && style->sectionSwitch) {  // the SECTION macro switched output back on
    // The runs close before the captured text is written, which keeps the order of the ordinary
    // path above: closing tags first, then the End text.
    if (resets) rc = closeAllRuns(doc, style);
    if (!rc && captured) rc = outputWrite(doc, style->outputMap, captured, 0);
  }
  free(captured);
  return rc;
}

int outputEntityMarkup(KVODoc* doc, KVOStyle* style, int32_t entity, int start) {
  if (entity == ENTITY_NONE) return 0;
  const ichar* s = nullptr;
  const ichar* e = nullptr;
  if (int rc = entityGetMarkup(runwayOf(doc), entity, &s, &e)) return rc;
  return outputText(doc, style, start ? s : e);
}

// ---------------------------------------------------------------- display lists

namespace {

int32_t itemZone(const DItem* item) { return item->zoneId; }

// Every galley (and the galleys of its chain) and picture not written yet, then tables.
int collectItems(KVOPage* page, int32_t zoneId, DItem*** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  // The sum of the three counts bounds the list, so take needs no test of its own; items passed
  // over leave room unused. A page without items gives a null list and a count of 0 with success.
  // The caller frees the list.
  int32_t capacity = 0;
  GalleyInfo* info = page->galleyInfo;
  if (info) capacity += info->galleyCount;
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) capacity++;
  for (DItemTable* t = page->tables; t; t = t->nextTable) capacity++;
  if (!capacity) return 0;
  DItem** list = static_cast<DItem**>(kvoMalloc(static_cast<size_t>(capacity) * sizeof(DItem*), "Failed to allocate display list"));
  if (!list) return KVO_ERR_MEMORY;
  int32_t n = 0;
  // Zones other than the page zone come with the zone lists; until then every item lies in
  // the page zone (zoneFindById).
  auto take = [&](DItem* item) {
    // Items lying in table cells are passed over, as are those that already carry the output mark.
    if (item->output || (item->itemFlags & DITEM_IN_TABLE_CELL)) return;
    if (zoneId != 0 && itemZone(item) != zoneId) return;
    list[n++] = item;
  };
  if (info)
    for (int32_t i = 0; i < info->galleyCount; i++)
      if (info->galleys[i]) take(&info->galleys[i]->head);
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) take(&p->head);
  for (DItemTable* t = page->tables; t; t = t->nextTable) take(&t->head);
  *out = list;
  *count = n;
  return 0;
}

// The box of a galley's first line (its first paragraph's).
float firstLineHeight(const DItem* item) {
  if (item->kind != DITEM_GALLEY) return 0;
  const DItemGalley* g = reinterpret_cast<const DItemGalley*>(item);
  // A galley without a first line has height 0, which makes the tolerance in readingOrder 0 as
  // well when two galleys are compared.
  if (g->paraCount < 1 || !g->paras[0]) return 0;
  KVORect b = lineBox(g->paras[0]);
  return b.top - b.bottom;
}

// A picture is placed by its clip when the clip's right edge is above 0, otherwise by its full
// rectangle.
KVORect orderRect(const DItem* item) {
  if (item->kind == DITEM_PICTURE) return reinterpret_cast<const DItemPicture*>(item)->clip.right > 0
                                              ? reinterpret_cast<const DItemPicture*>(item)->clip
                                              : item->rect;
  return item->rect;
}

// Reading order of s and r: negative when s comes first.
int readingOrder(const DItem* s, const DItem* r, uint32_t flags) {
  // Under this bit a picture comes before an item of another kind wherever the two stand; two
  // pictures still go by position.
  if (flags & FLAG_PICTURES_FIRST) {
    bool sp = s->kind == DITEM_PICTURE, rp = r->kind == DITEM_PICTURE;
    if (sp != rp) return sp ? -1 : 1;
  }
  KVORect a = orderRect(s), b = orderRect(r);
  if (s->kind == r->kind) {
    float ma = (a.top + a.bottom) * 0.5f, mb = (b.top + b.bottom) * 0.5f;
    // Items of one kind share a row when each middle lies inside the other's height, and then left
    // decides. Boxes from 700 down to 688 and from 696 down to 684 have middles 694 and 690, so
    // they count as one row although their tops differ by 4.
    if (b.top > ma && ma > b.bottom && a.top > mb && mb > a.bottom) {
      if (a.left < b.left) return -1;
      if (b.left < a.left) return 1;
      return 0;
    }
  }
  // Tops no further apart than g count as level, and left decides. For two galleys g follows the
  // smaller first line: heights of 12 and 20 give 12 / 2.5 = 4.8, so tops at 700 and 696 are level
  // while 700 and 695 are not. Other pairs use 10.
  float g = 10.0f;
  if (s->kind == DITEM_GALLEY && r->kind == DITEM_GALLEY) {
    float hs = firstLineHeight(s), hr = firstLineHeight(r);
    g = (hs < hr ? hs : hr) / 2.5f;
  }
  if (a.top - b.top > g) return -1;
  if (b.top - a.top > g) return 1;
  if (a.left < b.left) return -1;
  if (b.left < a.left) return 1;
  return 0;
}

// A table answers for the item in its first cell, down through nested tables. When that cell holds
// nothing, the table itself is the answer.
const DItem* firstCellItem(const DItem* item) {
  while (item && item->kind == DITEM_TABLE) {
    const DItemTable* t = reinterpret_cast<const DItemTable*>(item);
    const DItem* first = t->firstRow && t->firstRow->firstCell ? t->firstRow->firstCell->content : nullptr;
    if (!first) return item;
    item = first;
  }
  return item;
}

// 0 means that no column is known; compareItems then leaves the pair to their positions.
int32_t columnOf(const DItem* item) {
  return item->kind == DITEM_GALLEY ? reinterpret_cast<const DItemGalley*>(item)->columnNumber : 0;
}

struct OrderContext {
  uint32_t flags;
  int columns;
};

int compareItems(const DItem* s, const DItem* r, const OrderContext& c) {
  if (c.columns > 1) {
    const DItem* a = firstCellItem(s);
    const DItem* b = firstCellItem(r);
    int32_t ca = columnOf(a), cb = columnOf(b);
    if (ca > 0 && cb > 0 && ca != cb) return ca < cb ? -1 : 1;
  }
  return readingOrder(s, r, c.flags);
}

// Shell sort (equal items may change places).
void sortItems(DItem** list, int32_t n, const OrderContext& c) {
  // The loops end whatever compareItems answers, since j falls at each shift. Keep that when
  // changing the sort: with tolerances, a can tie with b and b with c while a still comes before
  // c, which std::sort does not accept.
  for (int32_t gap = n / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < n; i++) {
      DItem* v = list[i];
      int32_t j = i;
      for (; j >= gap && compareItems(list[j - gap], v, c) > 0; j -= gap) list[j] = list[j - gap];
      list[j] = v;
    }
}

// Clears the marks along a galley's chain too, up to the first galley without one. Clearing on the
// way also ends the walk in a circular chain, because it comes back to a galley whose mark is
// gone.
void clearWritten(DItem** list, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    list[i]->output = 0;
    if (list[i]->kind == DITEM_GALLEY)
      for (DItemGalley* g = reinterpret_cast<DItemGalley*>(list[i])->nextInChain; g && g->head.output;
           g = g->nextInChain)
        g->head.output = 0;
  }
}

}  // namespace

// Rebuilds the sorted list so that the galleys of a chain follow one another, with pictures and
// tables that lie between two of them put in the gap. On success the old array is freed and
// replaced. On failure the list and the count are untouched and the caller still owns the array.
int sortBetweenGalleys(DItem*** listIn, int32_t* countIn, int32_t zoneId) {
  DItem** list = *listIn;
  int32_t count = *countIn;
  int32_t size = 0;
  for (int32_t i = 0; i < count; i++) {
    if (list[i]->kind != DITEM_GALLEY || itemZone(list[i]) != zoneId) {
      size++;
      continue;
    }
    for (DItemGalley* g = reinterpret_cast<DItemGalley*>(list[i]); g; g = g->nextInChain) {
      // Counts the chain onwards from each listed galley, so a galley reached from several is
      // counted several times. The sum is generous for out, and the n < size tests keep the
      // writing inside it if the guard below cut the count short.
      size++;
      if (g->nextInChain == reinterpret_cast<DItemGalley*>(list[i])) break;
      if (size > count * 64 + 1024) break;  // a circular chain ends here
    }
  }
  DItem** out = static_cast<DItem**>(kvoCalloc(static_cast<size_t>(size ? size : 1) * sizeof(DItem*), "sortBetweenGalleys"));
  if (!out) return KVO_ERR_MEMORY;
  uint8_t* taken = static_cast<uint8_t*>(kvoCalloc(static_cast<size_t>(count ? count : 1), "sortBetweenGalleys"));
  if (!taken) {
    free(out);
    return KVO_ERR_MEMORY;
  }
  int32_t n = 0;
  // What is already in out, and where each item first stands in the list (lookups that were
  // scans made a page of many items quadratic).
  std::unordered_set<const DItem*> inOut;
  inOut.reserve(static_cast<size_t>(size));
  std::unordered_map<const DItem*, int32_t> firstIndex;
  firstIndex.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; k++) firstIndex.emplace(list[k], k);
  auto placed = [&](const DItem* item) { return inOut.count(item) != 0; };
  auto put = [&](DItem* item) {
    out[n++] = item;
    inOut.insert(item);
  };
  // A galley whose chain predecessor is still to come in the list is copied with its chain:
  // the analysis chained it there, and a position sort alone (a taller heading at the top of
  // the next column) would read it first. What is left (a chain without a head in the list,
  // a circular one) is copied in the second pass.
  auto waitsForChain = [&](const DItem* item) {
    if (item->kind != DITEM_GALLEY || itemZone(item) != zoneId) return false;
    int32_t guard = 0;
    // guard limits the walk back to count steps, and the test against item stops a chain that
    // returns to its start. A predecessor that is not in the list, or was taken already, is no
    // reason to wait.
    for (const DItemGalley* p = reinterpret_cast<const DItemGalley*>(item)->prevInChain;
         p && &p->head != item && guard++ < count; p = p->prevInChain) {
      auto at = firstIndex.find(&p->head);
      if (at != firstIndex.end() && !taken[at->second]) return true;
    }
    return false;
  };
  // The zone's galleys that start no chain's tail (no predecessor), found once with their first
  // lines' boxes: the searches below run for every step along every chain.
  std::vector<int32_t> lonely, heads;
  std::vector<KVORect> headBoxes;
  for (int32_t k = 0; k < count; k++) {
    if (list[k]->kind != DITEM_GALLEY || itemZone(list[k]) != zoneId) continue;
    const DItemGalley* m = reinterpret_cast<const DItemGalley*>(list[k]);
    if (m->prevInChain) continue;
    // lonely holds galleys linked to nothing on either side; heads holds those without a
    // predecessor that have a first line. One galley may be in both, so each search below asks
    // taken and placed again.
    if (!m->nextInChain) lonely.push_back(k);
    if (m->paraCount > 0 && m->paras[0]) {
      heads.push_back(k);
      // Pushed together with heads, so headBoxes[j] is the first line's box of the galley at
      // heads[j].
      headBoxes.push_back(lineBox(m->paras[0]));
    }
  }
  for (int pass = 0; pass < 2; pass++) {
    for (int32_t i = 0; i < count && n < size; i++) {
      if (taken[i] || (pass == 0 && waitsForChain(list[i]))) continue;
      DItem* item = list[i];
      taken[i] = 1;
      // A galley may have been placed already as part of another's chain. Its own entry is then
      // used up without a second copy.
      if (placed(item)) continue;
      put(item);
      if (item->kind != DITEM_GALLEY || itemZone(item) != zoneId) continue;
      DItemGalley* a = reinterpret_cast<DItemGalley*>(item);
      // Goes along the chain in pairs a, b and puts b last, after whatever belongs between the
      // two. It stops at a galley placed before, which also ends a circular chain. b need not
      // stand in the original list.
      for (DItemGalley* b = a->nextInChain; b && n < size && !placed(&b->head); a = b, b = b->nextInChain) {
        if (galleyRelPos(a, b) == 2) {
          // The band between the two galleys: from the lower edge of a down to the upper edge of
          // b, as wide as both together.
          KVORect gap{};
          gap.top = a->head.rect.bottom;
          gap.bottom = b->head.rect.top;
          gap.left = a->head.rect.left < b->head.rect.left ? a->head.rect.left : b->head.rect.left;
          gap.right = a->head.rect.right > b->head.rect.right ? a->head.rect.right : b->head.rect.right;
          // Each round takes the best item left, the highest first and the leftmost among equal
          // tops, until none qualifies.
          for (;;) {
            int32_t best = -1;
            float bestTop = 0, bestLeft = 0;
            for (int32_t k = 0; k < count; k++) {
              if (taken[k] || list[k]->kind == DITEM_GALLEY) continue;
              KVORect r = list[k]->rect;
              float area = (r.right - r.left) * (r.top - r.bottom);
              float w = fminf(r.right, gap.right) - fmaxf(r.left, gap.left);
              float h = fminf(r.top, gap.top) - fmaxf(r.bottom, gap.bottom);
              if (area <= 0 || w <= 0 || h <= 0) continue;
              // More than 75 percent of the item must lie in the gap. A picture of 100 by 40 has
              // an area of 4000: an overlap of 100 by 32 is 80 percent and is taken, one of 100 by
              // 30 is exactly 75 percent and is not.
              if (100.0f / area * (w * h) <= 75.0f) continue;
              // An item that sticks out above the gap is ranked by the gap's upper edge, so two
              // such items tie and the left one goes first.
              float top = fminf(r.top, gap.top);
              if (best < 0 || top > bestTop || (top == bestTop && r.left < bestLeft)) {
                best = k;
                bestTop = top;
                bestLeft = r.left;
              }
            }
            if (best < 0 || n >= size) break;
            taken[best] = 1;
            put(list[best]);
          }
        }
        // A galley of no chain that stands on the row of a one-line a, to its right and wholly
        // above b, is read before the chain goes on down the page (the right half of a running
        // head whose left half leads into the body).
        bool oneLine = a->paraCount == 1 && a->paras[0] && !a->paras[0]->next;
        for (size_t j = 0; oneLine && j < lonely.size() && n < size; j++) {
          int32_t k = lonely[j];
          if (taken[k] || placed(list[k])) continue;
          const DItemGalley* m = reinterpret_cast<const DItemGalley*>(list[k]);
          const KVORect& ra = a->head.rect;
          const KVORect& rm = m->head.rect;
          // A galley that reaches down past the upper edge of b runs beside the text that follows,
          // so it is left for its own turn.
          if (!onOneRow(ra, rm) || rm.left < ra.right || rm.bottom < b->head.rect.top) continue;
          taken[k] = 1;
          put(list[k]);
        }
        // A chain head that starts on the row of a's last line, right of it, and ends above b
        // (within a quarter of that line's height) is read with its chain before b: the right
        // cell of a borderless table's row that runs to more lines than the cell left of it.
        const PageLine* last = a->paraCount > 0 ? a->paras[a->paraCount - 1] : nullptr;
        while (last && last->next && !(last->next->flags & (LINE_PARA_START | LINE_LIST_ITEM))) last = last->next;
        const KVORect la = last ? lineBox(last) : KVORect{};
        const float slack = 0.25f * (la.top - la.bottom);
        for (size_t j = 0; last && j < heads.size() && n < size; j++) {
          int32_t k = heads[j];
          if (taken[k] || placed(list[k])) continue;
          DItemGalley* m = reinterpret_cast<DItemGalley*>(list[k]);
          const KVORect& lm = headBoxes[j];
          if (!onOneRow(la, lm) || lm.left < la.right || m->head.rect.bottom < b->head.rect.top - slack) continue;
          // Just the head's entry is marked as taken. The rest of its chain is recognised through
          // placed when those entries come up. The test for b and the guard stop a chain that
          // leads back here.
          taken[k] = 1;
          int32_t guard = 0;
          for (DItemGalley* c = m; c && c != b && n < size && !placed(&c->head) && guard++ < count; c = c->nextInChain)
            put(&c->head);
        }
        if (n < size) put(&b->head);
      }
    }
  }
  // A galley of this zone not followed by its successor keeps its chain no further.
  for (int32_t k = 0; k < n; k++) {
    if (out[k]->kind != DITEM_GALLEY || itemZone(out[k]) != zoneId) continue;
    DItemGalley* g = reinterpret_cast<DItemGalley*>(out[k]);
    // The reader follows nextInChain, so a link that no longer matches the order is cut. With A
    // chained to B and a picture put between them, A's link becomes null: the writing of A stops
    // at its end, the picture follows, and B is written as an item of its own. The cut stays in
    // the galley after this call.
    if (g->nextInChain && (k + 1 >= n || out[k + 1] != &g->nextInChain->head)) g->nextInChain = nullptr;
  }
  free(taken);
  free(list);
  *listIn = out;
  *countIn = n;
  return 0;
}

// For zone 0 this writes the page: Start markup, anchors, the sorted items, the remaining anchors
// and the End markup. For another zone it writes the items alone. share is the part of the
// progress bar this call may use, divided evenly among the items.
int outputZone(KVOPage* page, KVOStyle* style, float share, int32_t zoneId) {
  if (!page) return 0;
  KVODoc* doc = page->doc;
  Runway* r = runwayOf(doc);
  DItem** list = nullptr;
  int32_t count = 0;
  if (int rc = collectItems(page, zoneId, &list, &count)) return rc;
  clearWritten(list, count);
  KVORect zoneRect = page->crop;
  page->currentRect = zoneRect;
  runwaySetCurrentStyle(r, style);
  int rc = 0;
  bool top = zoneId == 0;
  GalleyLinesScope galleyLines(top ? page : nullptr);
  if (top) rc = outputSectionMarkup(doc, style, KVO_SECTION_PAGE, 1);
  if (top && !rc) rc = pageAnchorsOutput(page, style);
  // the page's first pending destination anchor (bookmark output) is written here
  if (!rc && count > 0) {
    // column order applies once the page records its column count (columnState)
    OrderContext c{flagsOf(doc), 1};
    sortItems(list, count, c);
    // Under FLAG_STORIES the list keeps the order of the plain sort and the chains stay uncut.
    if (!(flagsOf(doc) & FLAG_STORIES)) {
      if (sortBetweenGalleys(&list, &count, zoneId)) count = 0;  // nothing of the zone is written
    }
    float step = count ? share / static_cast<float>(count) : 0;
    ProgBar* bar = runwayGetProgress(r);
    for (int32_t i = 0; i < count && !rc; i++) {
      // A non-zero answer from the progress bar ends the zone, as a cancel when no error is set.
      // With share 0 no step is reported.
      if (bar && step > 0 && kvoProgressStep(bar, step)) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CANCEL;
      if (!rc) rc = itemZone(list[i]) == zoneId || zoneId == 0 ? outputItem(list[i], style)
                                                            : outputZone(page, style, 0, itemZone(list[i]));
    }
  }
  free(list);
  page->currentRect = zoneRect;
  if (top && !rc) rc = pageAnchorsOutputRest(page, style);
  if (top && !rc) rc = outputSectionMarkup(doc, style, KVO_SECTION_PAGE, 0);
  return rc;
}

int outputItem(DItem* item, KVOStyle* style) {
  if (!item) return 0;
  switch (item->kind) {
    case DITEM_GALLEY: {
      DItemGalley* g = reinterpret_cast<DItemGalley*>(item);
      // a headline or first galley of a story is written with its story (storyOfHeadline,
      // storyOfFirstGalley, outputStory)
      int rc = 0;
      // A galley that begins with a caption line is not written here but gets its mark all the
      // same, so a later collectItems passes it over.
      if (!(g->paraCount > 0 && g->paras[0] && (g->paras[0]->flags & LINE_CAPTION))) rc = outputGalley(style, g);
      item->output = 1;
      return rc;
    }
    case DITEM_TABLE:
      return tableOutput(reinterpret_cast<DItemTable*>(item), style, 0);
    case DITEM_PICTURE:
      return picOutput(reinterpret_cast<DItemPicture*>(item), style, 0);
    case DITEM_NONE:
      return 0;
    default:
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Unknown display item");
      return KVO_ERR_FORMAT;
  }
}

int outputStory(void*, KVOPage*, KVOStyle*) {
  // Stories are written through the "Story" pro forma by the story module's records.
  return 0;
}

// ---------------------------------------------------------------- the word reader

namespace {

// Null for an index past the last paragraph, which is how readerNextLine notices that a galley is
// used up.
PageLine* paraFirst(const DItemGalley* g, int32_t index) {
  return g && index >= 0 && index < g->paraCount ? g->paras[index] : nullptr;
}

// Sets the reader on a new line (flags ORed in, the line becomes the page's current line).
void readerSetLine(OutputReader* rd, PageLine* line) {
  rd->line = line;
  // Line flags and reader flags share one word, so their values must not overlap. They are ORed
  // in, not assigned, so that a line without words hands its paragraph start on to the next line
  // that has words.
  rd->flags |= line->flags | READER_NEW_LINE;
  rd->wordIndex = 0;
  rd->cursor = 0;
  // galleyGapBreaks reads this line later to find the galley above and the edge to measure from.
  if (line->page) line->page->outputLine = line;
}

// Looks in three places in turn: the next line of the paragraph, the first line of the next
// paragraph, the next galley of the chain. paraIndex is the number of the paragraph still to come,
// not of the one being read. Once ended is set, further calls answer false.
bool readerNextLine(OutputReader* rd, KVODoc* doc) {
  if (rd->ended) return false;
  DItemGalley* g = rd->galley;
  PageLine* next = nullptr;
  if (rd->line) {
    PageLine* after = rd->line->next;
    PageLine* nextPara = paraFirst(g, rd->paraIndex);
    // The line list runs on across paragraphs, so the first line of the next paragraph is not
    // taken as a continuation; the loop below fetches it and moves paraIndex. A merged line ends
    // the paragraph at this point.
    if (after && after != nextPara && !(after->flags & LINE_MERGED)) next = after;
  }
  while (!next) {
    PageLine* first = paraFirst(g, rd->paraIndex);
    if (first) {
      rd->paraIndex++;
      if (first->flags & LINE_MERGED) continue;  // dropped with the rest of its paragraph
      next = first;
      break;
    }
    DItemGalley* n = g ? g->nextInChain : nullptr;
    // A galley that already carries its mark ends the chain. That keeps it from being read twice
    // and stops a circular chain.
    if (!n || n->head.output) {
      rd->ended = 1;
      return false;
    }
    rd->previousGalley = g;
    rd->flags |= READER_NEXT_GALLEY;
    // The document's current page moves with the reader, because styleRunChanges finds the page
    // for colours and links through it.
    if (n->head.page != g->head.page) {
      rd->flags |= READER_OTHER_PAGE;
      if (n->head.page) kvoDocSetCurrentPage(doc, n->head.page->index);
    }
    // Marked on entry and not at its end, so a link that leads back to this galley finds the mark.
    n->head.output = 1;
    rd->galley = g = n;
    rd->paraIndex = 0;
    rd->line = nullptr;
  }
  readerSetLine(rd, next);
  return true;
}

// Blanks and separators at the end are passed over first. 0xAD is the soft hyphen, which counts
// like the ordinary one.
bool endsWithHyphen(const ichar* text) {
  size_t n = istrlen(text);
  while (n > 0 && (iisspace(text[n - 1]) || text[n - 1] == WORD_SEPARATOR)) n--;
  return n > 0 && (text[n - 1] == u'-' || text[n - 1] == 0xAD);
}

bool isLetter(ichar c) { return iisalpha(c) != 0; }
bool isHyphenUnit(ichar c) { return c == u'-' || c == 0xAD; }

// Decides whether the word just read runs on in the next line. A copy of the reader steps ahead,
// so rd keeps its place. The parts on both sides of the break go to dehyphenTest; if they pass,
// the hyphen is cut from rd->text and READER_JOINS_NEXT is set. For "exam-" followed by "ple" the
// parts tested are "exam" and "ple".
void readerJoinHyphen(OutputReader* rd, KVODoc* doc) {
  uint32_t saved = doc ? doc->flags1 : 0;
  if (doc) doc->flags1 &= ~FLAG_JOIN_HYPHENS;
  OutputReader ahead = *rd;
  uint8_t wasWritten = 0;
  DItemGalley* g0 = rd->galley;
  ahead.flags = 0;
  bool more = readerNextLine(&ahead, doc);
  if (ahead.galley != g0 && ahead.galley) {
    wasWritten = 1;
    ahead.galley->head.output = 0;  // the look-ahead gives its mark back
  }
  // The step ahead made the next line its page's outputLine, so the line being written is put
  // back.
  if (rd->line && rd->line->page) rd->line->page->outputLine = rd->line;
  if (doc) doc->flags1 = saved;
  (void)wasWritten;
  if (!more || !ahead.line) return;
  // First part: letters and hyphens ending the current line, up to the current word's end.
  const ichar* t = rd->line->text;
  int32_t end = rd->cursor;
  // The walk back crosses separators, and the copy below leaves them out, so a word that the line
  // holds in several pieces is tested whole.
  int32_t start = end;
  while (start > 0 && (isLetter(t[start - 1]) || isHyphenUnit(t[start - 1]) || t[start - 1] == WORD_SEPARATOR)) start--;
  ichar first[OUTPUT_WORD_UNITS];
  int32_t nf = 0;
  for (int32_t i = start; i < end && nf < OUTPUT_WORD_UNITS - 1; i++)
    if (t[i] != WORD_SEPARATOR) first[nf++] = t[i];
  while (nf > 1 && (isHyphenUnit(first[nf - 1]) || iisspace(first[nf - 1]))) nf--;
  first[nf] = 0;
  if (nf == 0) return;
  const ichar* u = ahead.line->text;
  ichar second[OUTPUT_WORD_UNITS];
  int32_t ns = 0, i = 0;
  while (u[i] && (u[i] == WORD_SEPARATOR || iisspace(u[i]) || isHyphenUnit(u[i]))) i++;
  for (; u[i] && ns < OUTPUT_WORD_UNITS - 1; i++) {
    if (u[i] == WORD_SEPARATOR) continue;
    // The second part ends at the first unit that is not a letter: "ple," gives "ple".
    if (!isLetter(u[i])) break;
    second[ns++] = u[i];
  }
  second[ns] = 0;
  // A word marked WORD_SUBSCRIPT joins without the dictionary test and keeps its hyphen.
  if (!(rd->mark & WORD_SUBSCRIPT)) {
    const char* font = rd->word ? rd->word->fontName : nullptr;
    if (!dehyphenTest(doc, first, second, font)) return;
    size_t n = istrlen(rd->text);
    while (n > 1 && (isHyphenUnit(rd->text[n - 1]) || iisspace(rd->text[n - 1]))) rd->text[--n] = 0;
  }
  // Taken up by the next call of readerNextWord, which turns it into READER_CONTINUES for the
  // other half.
  rd->flags |= READER_JOINS_NEXT;
}

// The next word of the chain into rd (false at the end).
bool readerNextWord(OutputReader* rd, KVODoc* doc) {
  // The flags of the word before are dropped, except that a join becomes READER_CONTINUES. New
  // lines OR their flags in below, so this has to come first.
  rd->flags = (rd->flags & READER_JOINS_NEXT) ? READER_CONTINUES : 0;
  for (;;) {
    // Lines without words are passed over here; readerSetLine has already collected their flags.
    if (rd->line && rd->wordIndex < rd->line->wordCount) break;
    if (!readerNextLine(rd, doc)) return false;
  }
  PageLine* line = rd->line;
  const ichar* t = line->text;
  while (t[rd->cursor] == WORD_SEPARATOR) rd->cursor++;
  // The words, the script marks and the separated pieces of the text run in step: the first piece
  // belongs to words[0], the second to words[1]. wordIndex and cursor must therefore move
  // together.
  rd->word = line->words[rd->wordIndex];
  rd->mark = line->scripts[rd->wordIndex];
  int32_t n = 0;
  while (t[rd->cursor] && t[rd->cursor] != WORD_SEPARATOR) {
    // A word longer than the buffer is cut, but the cursor still moves to its end, so the next
    // word starts in the right place.
    if (n < OUTPUT_WORD_UNITS - 1) rd->text[n++] = t[rd->cursor];
    rd->cursor++;
  }
  rd->text[n] = 0;
  rd->wordIndex++;
  // The second half of a joined word must not open a paragraph or write a held break in the middle
  // of the word.
  if (rd->flags & READER_CONTINUES) rd->flags &= ~(LINE_BREAK_HELD | LINE_PARA_START);
  if (flagsOf(doc) & FLAG_JOIN_HYPHENS) {
    bool hyphenLine = (line->flags & LINE_ENDS_HYPHEN) != 0;
    if (rd->wordIndex == line->wordCount) {
      if (hyphenLine || endsWithHyphen(rd->text)) readerJoinHyphen(rd, doc);
    } else if (rd->wordIndex == line->wordCount - 1 && n > 0 && !iisspace(rd->text[n - 1]) && rd->word &&
               !rd->word->spaceAfter) {
      // the last word of the line is a lone hyphen: it joins this word
      int32_t c = rd->cursor;
      while (t[c] == WORD_SEPARATOR) c++;
      // An end or a separator right after t[c] shows that the last piece is one unit long. With
      // "exam" followed by a lone hyphen the text becomes "exam-", the hyphen's own word is
      // skipped, and the join is tried as for a word that ends with it.
      if (t[c] && (t[c + 1] == 0 || t[c + 1] == WORD_SEPARATOR) && n < OUTPUT_WORD_UNITS - 1) {
        ichar saved[2] = {t[c], 0};
        // On a line flagged as ending with a hyphen the unit is taken whatever it is; otherwise it
        // has to be a hyphen or a soft hyphen.
        if (hyphenLine || isHyphenUnit(saved[0])) {
          rd->text[n++] = saved[0];
          rd->text[n] = 0;
          rd->cursor = c + 1;
          rd->wordIndex++;
          readerJoinHyphen(rd, doc);
        }
      }
    }
  }
  return true;
}

// Writes the breaks between two galleys and returns an error code, not their number. Nothing is
// written while the page has no outputLine to measure from, for a galley in a table cell, or for
// one whose first line does not start a paragraph.
int galleyGapBreaks(KVOStyle* style, DItemGalley* galley, DItemGalley* previous) {
  KVOPage* page = galley->head.page;
  KVODoc* doc = docOfPage(page);
  const Markup* m = sectionRecord(style, KVO_SECTION_GALLEY);
  if (!page || !page->outputLine || !(style->sectionSwitch || (m && m->forceOutput))) return 0;
  uint32_t f = flagsOf(doc);
  if (!(f & FLAG_GALLEY_GAPS) || !(f & FLAG_BLANK_LINES) || (galley->head.itemFlags & DITEM_IN_TABLE_CELL)) return 0;
  if (galley->paraCount < 1 || !galley->paras[0] || !(galley->paras[0]->flags & LINE_PARA_START)) return 0;
  PageLine* current = page->outputLine;
  DItemGalley* prev = previous ? previous : galleyOfLine(current);
  if (!prev) return 0;
  int pos = galleyRelPos(prev, galley);
  int n = 0;
  if (pos & 0x2) {
    PageLine* last = current;
    // When the previous galley is given, the reader has already moved outputLine into the new one,
    // so the upper edge is taken from the last line of the previous galley.
    if (previous && previous->paraCount > 0) {
      for (last = previous->paras[previous->paraCount - 1]; last && last->next; last = last->next) {}
    }
    if (!last) return 0;
    KVORect upper = lineBox(last), lower = lineBox(galley->paras[0]);
    n = blankLinesBetween(page, f, &upper, &lower, last->lastSize > 0 ? last->lastSize : last->firstSize);
    // The cap comes before the extra break: 5 blank lines become 3, or 4 when paraSpacing is 2 or
    // more. A gap of 0 blank lines writes nothing in either case.
    if (n > 3) n = 3;
    if (n == 0) return 0;
    if (style->paraSpacing >= 2) n++;
  } else {
    // In the other positions no height is measured: one break parts the galleys, and none is
    // written when the chain leads straight from one into the other.
    n = prev->nextInChain == galley ? 0 : 1;
  }
  return writeForcedBreak(doc, style, n);
}

// Returns an error code, as galleyGapBreaks does, and leaves a change of galley to that method.
// Both lines must lie in the same galley for their distance to count.
int paraGapBreaks(KVOStyle* style, PageLine* previousLast, PageLine* line, bool galleyChanged) {
  KVOPage* page = line->page;
  KVODoc* doc = docOfPage(page);
  const Markup* m = sectionRecord(style, KVO_SECTION_PARA);
  if (!(style->sectionSwitch || (m && m->forceOutput)) || !(flagsOf(doc) & FLAG_BLANK_LINES) || galleyChanged)
    return 0;
  if (!previousLast || galleyOfLine(previousLast) != galleyOfLine(line)) return 0;
  PageLine* blockFirst = previousLast->owner ? previousLast->owner->firstLine : previousLast;
  int32_t pitchCount = 0;
  float pitch = blockFirst ? paraLinePitch(blockFirst, &pitchCount) : 0;
  int a = 0;
  KVORect pb = lineBox(previousLast), nb = lineBox(line);
  if (pitch > 0) {
    if (!strcmp(previousLast->lastFont, line->firstFont) && fabsf(previousLast->lastSize - line->firstSize) <= 0.0005f) {
      // With the same font and size on both sides at most one blank line is found. At a pitch of
      // 12 a gap of 11 gives 0.92 and counts as one; a gap of 10 gives 0.83 and counts as none.
      a = (pb.bottom - nb.top) / pitch > 0.86f ? 1 : 0;
    } else {
      a = blankLinesBetween(page, flagsOf(doc), &pb, &nb, line->firstSize);
    }
  }
  // Gaps of 0, 2 and 5 blank lines give 0, 2 and 3 breaks with paraSpacing below 2, and 1, 3 and 4
  // breaks otherwise.
  int times = style->paraSpacing < 2 ? (a < 3 ? a : 3) : (a < 3 ? a + 1 : 4);
  return writeForcedBreak(doc, style, times);
}

PageLine* lastLineOfPara(PageLine* first) {
  PageLine* l = first;
  while (l && l->next && !(l->next->flags & (LINE_PARA_START | LINE_LIST_ITEM))) l = l->next;
  return l;
}

// Closes the old galley from the inside out (paragraph, entity, galley, page) and opens the new
// one from the outside in (page, galley, entity). The next paragraph's start is left to
// outputWord.
int writeGalleyChange(KVOStyle* style, OutputReader* rd) {
  DItemGalley* p = rd->previousGalley;
  DItemGalley* n = rd->galley;
  if (!p || !n) return 0;
  KVOPage* page = n->head.page;
  KVODoc* doc = docOfPage(page ? page : p->head.page);
  Runway* r = runwayOf(doc);
  if (int rc = galleyGapBreaks(style, n, p)) return rc;
  if (p->head.page) {
    // The closing texts belong to the old galley, so the rectangle and the current page go back to
    // it while they are written. The reader has already moved the document on to the new one.
    p->head.page->currentRect = p->head.rect;
    kvoDocSetCurrentPage(doc, p->head.page->index);
  }
  bool seamless = (flagsOf(doc) & FLAG_SEAMLESS) && p->head.entity == n->head.entity && plainEntity(r, n->head.entity);
  int rc = 0;
  if (!seamless) {
    if (rd->paraOpen) rc = outputParaEnd(p->head.page, style, p->head.entity, &rd->paraOpen);
    if (!rc && !plainEntity(r, p->head.entity)) rc = outputEntityMarkup(doc, style, p->head.entity, 0);
    if (!rc) rc = outputSectionMarkup(doc, style, KVO_SECTION_GALLEY, 0);
  }
  bool pageChanged = (rd->flags & READER_OTHER_PAGE) != 0;
  // A seamless join that crosses pages still gets the End and Start markup of the page.
  if (!rc && pageChanged) rc = outputSectionMarkup(doc, style, KVO_SECTION_PAGE, 0);
  if (page) {
    page->currentRect = n->head.rect;
    kvoDocSetCurrentPage(doc, page->index);
  }
  if (!rc && pageChanged) rc = outputSectionMarkup(doc, style, KVO_SECTION_PAGE, 1);
  if (!rc && !seamless) {
    rc = outputSectionMarkup(doc, style, KVO_SECTION_GALLEY, 1);
    if (!rc && !plainEntity(r, n->head.entity)) rc = outputEntityMarkup(doc, style, n->head.entity, 1);
  }
  return rc;
}

// Writes what stands before the word (galley change, paragraph end and start, line break) and then
// the word. It relies on rd->flags telling what was passed since the word before, so it has to be
// called once after each successful readerNextWord.
int outputWord(KVOStyle* style, OutputReader* rd) {
  PageLine* line = rd->line;
  KVOPage* page = line->page;
  KVODoc* doc = docOfPage(page);
  uint32_t f = flagsOf(doc);
  bool galleyChanged = false;
  if (rd->flags & READER_NEXT_GALLEY) {
    if (int rc = writeGalleyChange(style, rd)) return rc;
    galleyChanged = true;
    if (!(f & FLAG_SEAMLESS)) rd->paraOpen = 0;
  }
  if (rd->flags & (LINE_PARA_START | LINE_LIST_ITEM)) {
    if (rd->paraOpen) {
      PageLine* prevLast = rd->paraLine ? lastLineOfPara(rd->paraLine) : nullptr;
      if (rd->paraLine) page->currentRect = paraBox(rd->paraLine);
      if (int rc = paraGapBreaks(style, prevLast, line, galleyChanged)) return rc;
      if (!(galleyChanged && !(f & FLAG_SEAMLESS))) {
        DItemGalley* g = rd->lastGalley ? rd->lastGalley : rd->galley;
        if (int rc = outputParaEnd(page, style, g ? g->head.entity : ENTITY_NONE, &rd->paraOpen)) return rc;
      }
    }
    // paraLine and lastGalley move on to the new paragraph after the old one is closed, since
    // outputParaEnd needs the entity of the galley in which the old one began.
    if (rd->lastGalley) rd->lastGalley->head.output = 1;
    rd->paraLine = line;
    rd->lastGalley = rd->galley;
    page->currentRect = paraBox(line);
    if (int rc = outputParaStart(page, style, rd->galley->head.entity, &rd->paraOpen, line)) return rc;
    // With section output off there may be no markup to part the paragraphs of a table cell, so a
    // break does it.
    if (!style->sectionSwitch && !(rd->flags & LINE_NO_BREAK_BEFORE) &&
        (rd->galley->head.itemFlags & DITEM_IN_TABLE_CELL))
      if (int rc = writeForcedBreak(doc, style, 1)) return rc;
  }
  if (rd->flags & READER_NEW_LINE) {
    const Markup* para = sectionRecord(style, KVO_SECTION_PARA);
    if (!(rd->flags & LINE_PARA_START)) {
      // A galley change may have closed the paragraph while the text carries on. A new one is
      // opened here, so that the words do not stand outside the paragraph markup.
      if (!rd->paraOpen) {
        rd->paraLine = line;
        rd->lastGalley = rd->galley;
        if (int rc = outputParaStart(page, style, rd->galley->head.entity, &rd->paraOpen, line)) return rc;
      } else if (!(rd->flags & LINE_NO_BREAK_BEFORE) && !(rd->flags & READER_CONTINUES) &&
                 !(rd->flags & LINE_LIST_ITEM)) {
        // Not reached for the second half of a joined word, which has to follow the first with
        // nothing between. A plain line end is written as a line feed and becomes a forced break
        // when the document asks for it or the line holds one.
        if ((f & FLAG_FORCED_BREAKS) || (rd->flags & LINE_BREAK_HELD)) {
          if (int rc = writeForcedBreak(doc, style, 1)) return rc;
        } else {
          static const ichar kLineFeed[2] = {u'\n', 0};
          if (int rc = outputRaw(doc, style->outputMap, kLineFeed)) return rc;
        }
      }
    } else if ((rd->flags & LINE_BREAK_HELD) && (style->sectionSwitch || (para && para->forceOutput))) {
      if (!rd->paraOpen)
        if (int rc = outputParaStart(page, style, rd->galley->head.entity, &rd->paraOpen, line)) return rc;
      if (int rc = writeForcedBreak(doc, style, 1)) return rc;
    }
  }
  // wordOpen lets a word keep the font band of the one before it; a new line, paragraph or galley
  // ends that.
  if (rd->flags & (READER_NEW_LINE | LINE_PARA_START | READER_NEXT_GALLEY)) style->runs.wordOpen = 0;
  return outputWordRuns(page, style, rd->word, rd->text, rd->mark);
}

void readerStart(OutputReader* rd, DItemGalley* galley) {
  memset(rd, 0, sizeof *rd);
  rd->galley = galley;
  rd->paraLine = paraFirst(galley, 0);
}

}  // namespace

// While the Start texts are written, the style's font, the page's paragraph and its rectangle are
// those of the paragraph, so the markup can speak of it. The three are put back afterwards, on
// failure too. A null line leaves them as they are.
int outputParaStart(KVOPage* page, KVOStyle* style, int32_t entity, uint8_t* open, PageLine* line) {
  KVODoc* doc = docOfPage(page);
  int32_t savedFont = style->currentFont;
  PageLine* savedLine = page->currentPara;
  KVORect savedRect = page->currentRect;
  if (line) {
    style->currentFont = statsFindFont(doc, line->firstFont, line->firstSize);
    page->currentPara = line;
    page->currentRect = paraBox(line);
  }
  *open = 1;
  int rc = outputSectionMarkup(doc, style, KVO_SECTION_PARA, 1);
  if (!rc && !plainEntity(runwayOf(doc), entity)) rc = outputEntityMarkup(doc, style, entity, 1);
  style->currentFont = savedFont;
  page->currentPara = savedLine;
  page->currentRect = savedRect;
  return rc;
}

int outputParaEnd(KVOPage* page, KVOStyle* style, int32_t entity, uint8_t* open) {
  KVODoc* doc = docOfPage(page);
  int rc = 0;
  if (!plainEntity(runwayOf(doc), entity)) rc = outputEntityMarkup(doc, style, entity, 0);
  // With section output off a single space stands for the paragraph's end, so that its last word
  // does not run into the next one.
  if (!rc) rc = style->sectionSwitch ? outputSectionMarkup(doc, style, KVO_SECTION_PARA, 0) : outputTextC(doc, style, " ");
  *open = 0;
  return rc;
}

// Writes the galley and the chain after it, which the reader follows by itself; the marks set on
// the way keep those galleys from being written again by their own entries. The reader lives in
// the style, so code that reads another paragraph meanwhile has to keep and restore it, as
// outputParagraphText does.
int outputGalley(KVOStyle* style, DItemGalley* galley) {
  if (!style || !galley) return 0;
  OutputReader* rd = &style->reader;
  readerStart(rd, galley);
  if (galley->head.output) return 0;  // written already (through a chain, a story or a table)
  KVOPage* page = galley->head.page;
  KVODoc* doc = docOfPage(page);
  Runway* r = runwayOf(doc);
  galley->head.output = 1;  // a chain that comes back here ends
  page->currentRect = galley->head.rect;
  int rc = outputSectionMarkup(doc, style, KVO_SECTION_GALLEY, 1);
  if (!rc && !plainEntity(r, galley->head.entity)) rc = outputEntityMarkup(doc, style, galley->head.entity, 1);
  if (!rc && galley->paraCount > 0 && galley->paras[0]) {
    page->currentRect = paraBox(galley->paras[0]);
    if (page->outputLine) rc = galleyGapBreaks(style, galley, nullptr);
    while (!rc && readerNextWord(rd, doc)) rc = outputWord(style, rd);
    if (!rc && rd->paraOpen) {
      // The paragraph may have begun on an earlier page than the one the reader ended on, so its
      // End text goes with the page of its own first line.
      if (rd->paraLine) rd->paraLine->page->currentRect = paraBox(rd->paraLine);
      DItemGalley* g = rd->line ? rd->galley : galley;
      rc = outputParaEnd(rd->paraLine ? rd->paraLine->page : page, style, g->head.entity, &rd->paraOpen);
    }
  }
  // The reader may have ended in a later galley of the chain. writeGalleyChange has dealt with the
  // ones before it, so the entity and rectangle of the last one are used for closing.
  DItemGalley* last = rd->galley ? rd->galley : galley;
  if (!rc && !plainEntity(r, last->head.entity)) rc = outputEntityMarkup(doc, style, last->head.entity, 0);
  if (last->head.page) last->head.page->currentRect = last->head.rect;
  if (!rc) rc = outputSectionMarkup(doc, style, KVO_SECTION_GALLEY, 0);
  galley->head.output = 1;
  return rc;
}

// Gives one paragraph with its markup as a new string, captured in a memory nozzle pushed for the
// call. Null comes back on failure and for a line without a page.
istr outputParagraphText(PageLine* line, KVOStyle* style, int32_t* units) {
  if (units) *units = 0;
  if (!line || !line->page || !style) return nullptr;
  KVOPage* page = line->page;
  KVODoc* doc = page->doc;
  Runway* r = runwayOf(doc);
  nozzle* n = kvoMemNozzleCreate();
  if (!n) return nullptr;
  if (runwayPushNozzle(r, n)) {
    kvoNozzleClose(n);
    return nullptr;
  }
  kvoDocSetCurrentPage(doc, page->index);
  // The style has one reader, so the state in use is kept here and put back at the end; a galley
  // being written can then carry on where it was.
  OutputReader saved = style->reader;
  OutputReader* rd = &style->reader;
  DItemGalley* g = galleyOfLine(line);
  readerStart(rd, g);
  if (g)
    for (int32_t p = 0; p < g->paraCount; p++)
      if (g->paras[p] == line) rd->paraIndex = p;
  page->currentRect = paraBox(line);
  int rc = outputSectionMarkup(doc, style, KVO_SECTION_PARA, 1);
  bool first = true;
  while (!rc && g && readerNextWord(rd, doc)) {
    // The first word of the wanted paragraph carries the paragraph flag itself, so the flags end
    // the loop from the second word on.
    if (!first && ((rd->flags & LINE_PARA_START) || (rd->flags & READER_NEXT_GALLEY))) break;
    first = false;
    static const ichar kLineFeed[2] = {u'\n', 0};
    if ((rd->flags & READER_NEW_LINE) && rd->line != line) rc = outputWrite(doc, style->outputMap, kLineFeed, 0);
    if (rd->flags & READER_NEW_LINE) style->runs.wordOpen = 0;
    if (!rc && (rd->flags & LINE_BREAK_HELD)) rc = writeForcedBreak(doc, style, 1);
    if (!rc) rc = outputWordRuns(page, style, rd->word, rd->text, rd->mark);
    if (!rc && rd->word && rd->word->spaceAfter) {
      rc = outputTextC(doc, style, " ");
      style->runs.wordOpen = 0;
    }
  }
  // Runs still open are closed before the End text, so the captured string does not leave tags
  // open for whatever follows it.
  if (!rc) rc = closeAllRuns(doc, style);
  if (!rc) rc = outputSectionMarkup(doc, style, KVO_SECTION_PARA, 0);
  style->reader = saved;
  istr text = rc ? nullptr : kvoMemNozzleGetText(n, units);
  runwayPopNozzle(r);
  return text;
}

// Writes one line without paragraph or section markup. The text is split at the separators as in
// readerNextWord, but hyphens are not joined. Pieces beyond wordCount are written without a word
// and so get no run markup.
int outputLineText(KVOPage* page, KVOStyle* style, PageLine* line) {
  if (!line) return 0;
  const ichar* t = line->text;
  int32_t word = 0, i = 0;
  ichar piece[OUTPUT_WORD_UNITS];
  style->runs.wordOpen = 0;
  while (t[i]) {
    while (t[i] == WORD_SEPARATOR) i++;
    if (!t[i]) break;
    int32_t n = 0;
    while (t[i] && t[i] != WORD_SEPARATOR) {
      if (n < OUTPUT_WORD_UNITS - 1) piece[n++] = t[i];
      i++;
    }
    piece[n] = 0;
    PageWord* w = word < line->wordCount ? line->words[word] : nullptr;
    uint8_t mark = word < line->wordCount ? line->scripts[word] : 0;
    if (int rc = outputWordRuns(page, style, w, piece, mark)) return rc;
    word++;
  }
  return 0;
}

// ---------------------------------------------------------------- character markup

namespace {

struct RunDesc {
  uint32_t bits;
  int32_t font;
  uint32_t colour;
  float size;
  void* link;
  int32_t entity;
  int32_t footnote;
};

const Markup* charRecord(const KVOStyle* style, int32_t index) {
  return style->charMarkup && index >= 0 && index < KVO_CHAR_MARKUP_COUNT ? &style->charMarkup[index] : nullptr;
}

// Bands count from 1: band 1 is the first entry of the array, and band 0 means none and gives
// null.
const Markup* bandRecord(const KVOStyle* style, int32_t band) {
  return style->bands && band >= 1 && band <= style->bands->count ? &style->bands->bands[band - 1] : nullptr;
}

// Bit markup in the closing order, and the record of each bit.
struct BitRecord {
  uint32_t bit;
  int32_t record;
};
// The record number does not follow the bit's position: 0x04 has record 3 and 0x10 has record 2.
constexpr BitRecord kCloseOrder[] = {{0x01, MARKUP_BOLD_INDEX},      {0x80, 7}, {0x20, 5}, {0x40, 6},
                                     {0x02, 1},                      {0x04, 3}, {0x08, 4}, {0x10, 2}};
constexpr BitRecord kOpenOrder[] = {{0x20, 5}, {0x40, 6}, {0x01, 0}, {0x80, 7},
                                    {0x02, 1}, {0x04, 3}, {0x08, 4}, {0x10, 2}};

struct Pending {
  const ichar* text;
  int32_t level;
};

// Writes the collected texts ordered by nesting level (ascending, or from the highest down).
int writePending(KVODoc* doc, KVOStyle* style, Pending* items, int32_t n, bool highestFirst) {
  // Sorted upwards by level, and closing reads the array from its end: levels 1, 3, 2 open as 1,
  // 2, 3 and close as 3, 2, 1. Items of the same level may change places.
  for (int32_t gap = n / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < n; i++) {
      Pending v = items[i];
      int32_t j = i;
      for (; j >= gap && items[j - gap].level > v.level; j -= gap) items[j] = items[j - gap];
      items[j] = v;
    }
  for (int32_t k = 0; k < n; k++) {
    const Pending& p = items[highestFirst ? n - 1 - k : k];
    if (int rc = outputText(doc, style, p.text)) return rc;
  }
  return 0;
}

// Spares styleRunChanges the work on each run when no character, band or entity record has a text.
// One non-empty start or end text is enough for true.
bool hasAnyCharMarkup(const KVOStyle* style, const Runway* r) {
  for (int32_t i = 0; i <= MARKUP_FOOTNOTE_INDEX; i++) {
    const Markup* m = charRecord(style, i);
    if (m && ((m->start && *m->start) || (m->end && *m->end))) return true;
  }
  if (style->bands)
    for (int32_t b = 0; b < style->bands->count; b++) {
      const Markup* m = &style->bands->bands[b];
      if ((m->start && *m->start) || (m->end && *m->end)) return true;
    }
  if (r)
    for (int32_t e = 0; e < r->entityCount; e++)
      if (r->entities[e] && ((r->entities[e]->start && *r->entities[e]->start) ||
                             (r->entities[e]->end && *r->entities[e]->end)))
        return true;
  return false;
}

// Lowest nesting level among the markup elements that open with the next run (100 when none):
// the open elements of a higher level close before it and open again inside it, so the tags
// nest (a font band opened inside <sub> closes outside it otherwise). Elements without a
// start text open nothing.
int32_t openingLevel(const KVODoc* doc, const KVOStyle* style, uint32_t bits, int32_t font, uint32_t colour,
                     float size, int32_t classIndex, bool classMode) {
  const StyleRuns& o = style->runs;
  int32_t e = 100;
  auto lower = [&](const Markup* m) {
    if (m && m->start && *m->start && m->nesting < e) e = m->nesting;
  };
  // The same condition as openBand in styleOpenRuns. The two have to agree, or a band would open
  // inside an element that it should enclose.
  if (font != o.font && !(o.keepBand && o.band)) {
    int32_t band = fontBandForSize(doc, style, size);
    if (band) lower(bandRecord(style, band));
  }
  if (classMode) {
    if (classIndex != o.classIndex && classIndex != -1) lower(charRecord(style, MARKUP_CLASS_INDEX));
    for (uint32_t bit : {0x20u, 0x40u})
      if ((bits & bit) && !(o.bits & bit)) lower(charRecord(style, bit == 0x20 ? 5 : 6));
  } else {
    for (const BitRecord& b : kOpenOrder)
      if ((bits & b.bit) && !(o.bits & b.bit)) lower(charRecord(style, b.record));
    if (colour != o.colour && colour != 0) lower(charRecord(style, 8));
  }
  return e;
}

}  // namespace

// Gives the lowest nesting among the elements that this change ends, or 100 for none;
// styleCloseRuns then closes what is nested deeper as well. With a band at level 1 and bold at
// level 3, a change of font gives 1, so bold closes although the next run is bold too, and opens
// again inside the new band.
int32_t styleBreakLevel(const KVOStyle* style, uint32_t bits, int32_t font, uint32_t colour, void* link,
                        int32_t classIndex, int classMode) {
  int32_t e = 100;
  const StyleRuns& o = style->runs;
  auto lower = [&](const Markup* m) {
    if (m && m->nesting < e) e = m->nesting;
  };
  if (link != o.link && style->links) lower(&style->links[KVO_LINKREC_WEB]);
  // The font band opens in both modes, so its change breaks the runs inside it in both.
  if (o.band && font != o.font && !o.keepBand) lower(bandRecord(style, o.band));
  if (classMode) {
    if (o.classIndex != -1 && o.classIndex != classIndex) lower(charRecord(style, MARKUP_CLASS_INDEX));
    if ((o.bits & 0x40) && !(bits & 0x40)) lower(charRecord(style, 6));
    if ((o.bits & 0x20) && !(bits & 0x20)) lower(charRecord(style, 5));
    return e;
  }
  static const BitRecord kBits[] = {{0x01, 0}, {0x02, 1}, {0x04, 3}, {0x08, 4}, {0x10, 2}, {0x40, 6}, {0x20, 5}};
  for (const BitRecord& b : kBits)
    if ((o.bits & b.bit) && !(bits & b.bit)) lower(charRecord(style, b.record));
  if (colour != o.colour) lower(charRecord(style, 8));
  return e;
}

// First half of a change of run: writes the End texts and takes what they close out of
// style->runs. styleOpenRuns has to follow with the same arguments, because it opens what the run
// needs and the record lacks, including elements closed here just to keep the nesting.
int styleCloseRuns(KVODoc* doc, KVOStyle* style, uint32_t bits, int32_t font, uint32_t colour, float size,
                   void* link, int32_t entity, int32_t footnote) {
  if (!style) return 0;
  StyleRuns& o = style->runs;
  Runway* r = runwayOf(doc);
  bool classMode = (flagsOf(doc) & FLAG_CLASS_SPANS) != 0;
  int32_t classIndex = classMode ? classXrefFind(doc, font, colour, bits) : -1;
  // Both what ends and what begins can force a break, so the lower of the two levels counts.
  int32_t e = std::min(styleBreakLevel(style, bits, font, colour, link, classIndex, classMode),
                       openingLevel(doc, style, bits, font, colour, size, classIndex, classMode));
  // At most 14 entries can come together (an entity, eight bits, a band, two for colour, a
  // footnote and a link), so the tests against 24 cut nothing off. A further kind of markup has to
  // be added to that sum.
  Pending items[24];
  int32_t n = 0;
  auto add = [&](const Markup* m) {
    if (m && n < 24) items[n++] = {m->end, m->nesting};
  };
  if (o.entity != ENTITY_NONE && r && o.entity < r->entityCount && r->entities[o.entity]) {
    const Entity* ent = r->entities[o.entity];
    // Entities are written at level 0, so they lie outside elements with a higher nesting. A level
    // below 0 breaks them as well.
    if (o.entity != entity || e < 0) {
      if (n < 24) items[n++] = {ent->end, 0};
      o.entity = ENTITY_NONE;
    }
  }
  if (classMode) {
    const Markup* span = charRecord(style, MARKUP_CLASS_INDEX);
    if (o.classIndex != -1 && (o.classIndex != classIndex || (span && e < span->nesting))) {
      add(span);
      o.classIndex = -1;
    }
    for (uint32_t bit : {0x20u, 0x40u}) {
      const Markup* m = charRecord(style, bit == 0x20 ? 5 : 6);
      if ((o.bits & bit) && (!(bits & bit) || (m && e < m->nesting))) {
        add(m);
        o.bits &= ~bit;
      }
    }
  } else {
    for (const BitRecord& b : kCloseOrder) {
      const Markup* m = charRecord(style, b.record);
      if ((o.bits & b.bit) && (!(bits & b.bit) || (m && e < m->nesting))) {
        add(m);
        // Clearing the bit is what makes styleOpenRuns write the Start text again for a run that
        // still has it.
        o.bits &= ~b.bit;
      }
    }
  }
  // The font band opens in both modes, so it closes in both.
  const Markup* band = bandRecord(style, o.band);
  // A size of 0 comes from closeAllRuns and closes the band even while keepBand holds it.
  if (o.band && ((font != o.font && !o.keepBand) || (band && e < band->nesting) || size == 0)) {
    add(band);
    o.band = 0;
    // styleRunChanges passes no font below 0, so the next run differs from -1 and opens a band
    // again even when its font is the same.
    o.font = -1;
  }
  if (!classMode) {
    const Markup* col = charRecord(style, 8);
    // Colour 0 opens no markup, so there is nothing to close when it is the recorded one.
    if (o.colour && (colour != o.colour || (col && e < col->nesting))) {
      add(charRecord(style, 9));
      add(col);
      o.colour = 0;
    }
  }
  const Markup* fn = charRecord(style, MARKUP_FOOTNOTE_INDEX);
  if (o.footnote && (footnote != o.footnote || (fn && e < fn->nesting))) {
    add(fn);
    o.footnote = 0;
  }
  if (o.link && style->links) {
    const Markup* web = &style->links[KVO_LINKREC_WEB];
    if (link != o.link || e < web->nesting) {
      // The End text of the link being closed speaks of that link.
      auto* open = static_cast<HyperSrc*>(o.link);
      linkAreaMakeCurrent(doc, open);
      add(linkMarkupForKind(style, open->kind));
      o.link = nullptr;
    }
  }
  if (!style->markupSwitch) return 0;
  return writePending(doc, style, items, n, true);
}

// Second half of a change of run: writes the Start texts from the lowest nesting up and records
// the run as the open one. It counts on styleCloseRuns having taken out of the record whatever has
// to be opened again.
int styleOpenRuns(KVODoc* doc, KVOStyle* style, uint32_t bits, int32_t font, uint32_t colour, float size,
                  void* link, int32_t entity, int32_t footnote) {
  if (!style) return 0;
  StyleRuns& o = style->runs;
  Runway* r = runwayOf(doc);
  bool classMode = (flagsOf(doc) & FLAG_CLASS_SPANS) != 0;
  Pending items[24];
  int32_t n = 0;
  auto add = [&](const Markup* m) {
    if (m && n < 24) items[n++] = {m->start, m->nesting};
  };
  if (entity != ENTITY_NONE && entity != o.entity && r && entity >= 0 && entity < r->entityCount &&
      r->entities[entity] && n < 24)
    items[n++] = {r->entities[entity]->start, 0};
  if (link && link != o.link && style->links) {
    auto* h = static_cast<HyperSrc*>(link);
    linkAreaMakeCurrent(doc, h);
    add(linkMarkupForKind(style, h->kind));
  }
  auto openBand = [&]() {
    if (font != o.font && !(o.keepBand && o.band)) {
      int32_t band = fontBandForSize(doc, style, size);
      if (band) add(bandRecord(style, band));
      // The font is recorded even when no band was found, so the next run in the same font does
      // not ask for one again.
      o.font = font;
      o.band = band;
    }
  };
  if (classMode) {
    int32_t classIndex = classXrefFind(doc, font, colour, bits);
    if (classIndex != o.classIndex && classIndex != -1) {
      add(charRecord(style, MARKUP_CLASS_INDEX));
      o.classIndex = classIndex;
      style->genSetIndex = classIndex;  // the span names its row of the class table
    }
    for (uint32_t bit : {0x20u, 0x40u})
      if ((bits & bit) && !(o.bits & bit)) add(charRecord(style, bit == 0x20 ? 5 : 6));
    openBand();
  } else {
    for (const BitRecord& b : kOpenOrder)
      if ((bits & b.bit) && !(o.bits & b.bit)) add(charRecord(style, b.record));
    openBand();
    if (colour != o.colour && colour != 0) {
      add(charRecord(style, 8));
      add(charRecord(style, 9));
    }
    // Colour 0 writes nothing but is recorded all the same, so that the next run is compared with
    // it.
    o.colour = colour;
  }
  if (footnote && footnote != o.footnoteDef && footnote != o.footnote && doc &&
      footnote < doc->stats.footnoteCount + 1 && doc->stats.footnotes[footnote].text) {
    add(charRecord(style, MARKUP_FOOTNOTE_INDEX));
    o.footnote = footnote;
  }
  o.bits = bits;
  o.link = link;
  o.entity = entity;
  if (!style->markupSwitch) return 0;
  // The opening markup speaks of the run's font ([FONTSIZE], [FONTNAME] in a band's text).
  int32_t savedFont = style->currentFont;
  // A font of -1 means that none is known, and the style then keeps its current font for the
  // texts.
  if (font >= 0) style->currentFont = font;
  int rc = writePending(doc, style, items, n, false);
  style->currentFont = savedFont;
  return rc;
}

int32_t fontBandForSize(const KVODoc* doc, const KVOStyle* style, float size) {
  if (!style || !style->bands || style->bands->count < 1) return 0;
  int32_t B = style->bands->count, K = style->bands->normal;
  float N = doc ? doc->stats.baseSize : 0, L = doc ? doc->stats.largestSize : 0, S = doc ? doc->stats.smallestSize : 0;
  // A size above the largest one in the statistics counts as the largest.
  float m = size < L ? size : L;
  float d = m - N;
  int32_t base, steps;
  float span, offset;
  if (d > 0.5f) {
    base = K;
    steps = K;
    span = L - N;
    offset = d;
  } else if (d < -0.5f) {
    base = B;
    steps = B - K + 1;
    span = N - S;
    offset = m - S;
  } else {
    return K;
  }
  float step = steps ? span / static_cast<float>(steps) : 0;
  // Without a spread of sizes on this side there is nothing to divide by, so the side's starting
  // band is the answer.
  if (step == 0) return base;
  int32_t band = base - static_cast<int32_t>(offset / step);
  if (band > B) band = B;
  if (band < 1) band = 1;
  return band;
}

// Three answers: the value of the map's entry, 0 or above, or -1 when the map, the name, the entry
// or its value is missing. Callers have to test for 1 or for below 0, since -1 counts as true in a
// plain test.
int fontIsMono(const InputMap* map, const char* name) {
  if (map && name)
    if (const FontMap* f = kvoInputMapFind(map, name))
      if (f->monospace >= 0) return f->monospace;
  return -1;
}

int fontIsSerif(const InputMap* map, const char* name) {
  if (map && name)
    if (const FontMap* f = kvoInputMapFind(map, name))
      if (f->serif >= 0) return f->serif;
  return -1;
}

int fontIsSymbol(const InputMap* map, const char* name) {
  if (map && name)
    if (const FontMap* f = kvoInputMapFind(map, name))
      if (f->symbol >= 0) return f->symbol;
  return -1;
}

uint32_t fontStyleBits(const IPFont* font, const char* name, const Runway* runway) {
  uint32_t bits = 0;
  if (ipFontIsBold(font, nullptr, name)) bits |= 0x1;
  if (ipFontIsItalic(font, font ? &font->italicAngle : nullptr, name)) bits |= 0x2;
  int32_t descFlags = font ? font->descriptorValues.flags : 0;
  // A lower-case copy, cut at 255 bytes, for the name search below. A name that holds both "serif"
  // and "sans" is not taken as serif by its name, though the descriptor's flag can still make it
  // so.
  char lower[256] = {0};
  for (size_t i = 0; name && name[i] && i < sizeof lower - 1; i++)
    lower[i] = static_cast<char>(name[i] >= 'A' && name[i] <= 'Z' ? name[i] + 32 : name[i]);
  // With a null map both lookups answer -1, so the descriptor's flags and the name decide here.
  int mono = fontIsMono(nullptr, name), serif = fontIsSerif(nullptr, name);
  // Exactly one of 0x10, 0x4 and 0x8 is set: fixed width is tested first, then serif, and 0x8 is
  // what remains.
  if (mono == 1 || (mono < 0 && (descFlags & 1))) {
    bits |= 0x10;
  } else if (serif == 1 || (serif < 0 && ((strstr(lower, "serif") && !strstr(lower, "sans")) || (descFlags & 2)))) {
    bits |= 0x4;
  } else {
    bits |= 0x8;
  }
  if (runway && runway->highlightCount > 0) bits |= 0x80;
  return bits;
}

namespace {

// fontStyleBits, remembered in the document for the last font and name asked about: the
// bits read the font's flags and angle and the name alone.
uint32_t docFontStyleBits(KVODoc* doc, const IPFont* font, const char* name, const Runway* runway) {
  // A name too long for the document's buffer cannot be remembered, so its bits are worked out at
  // each call.
  if (!doc || !name || strlen(name) >= sizeof doc->styleBitsName) return fontStyleBits(font, name, runway);
  if (!doc->styleBitsKnown || doc->styleBitsFont != font || strcmp(doc->styleBitsName, name) != 0) {
    // The runway is left out because bit 0x80 depends on highlightCount, which changes from word
    // to word. The bit is added on return and never stored.
    doc->styleBits = fontStyleBits(font, name, nullptr);
    doc->styleBitsFont = font;
    snprintf(doc->styleBitsName, sizeof doc->styleBitsName, "%s", name);
    doc->styleBitsKnown = 1;
  }
  return doc->styleBits | (runway && runway->highlightCount > 0 ? 0x80u : 0u);
}

}  // namespace

// Gives 0xRRGGBB, or 0, the same as black, when there is no colour or it cannot be converted. With
// clamp, white becomes 0xBFBFBF because its three parts exceed 0.75; pure red stays 0xFF0000
// because two of them do not.
uint32_t textRunColour(KVOPage* page, const IPVis* run, int clamp) {
  const IPColour* c = run ? ipTextGetShownColour(run) : nullptr;
  if (!c) return 0;
  float rgb[3] = {0, 0, 0};
  if (ipColourGetRGB(page ? page->ippage : nullptr, c, rgb) != 0) return 0;
  for (float& v : rgb) {
    if (v < 0) v = 0;
    if (v > 1) v = 1;
  }
  if (clamp && rgb[0] > 0.75f && rgb[1] > 0.75f && rgb[2] > 0.75f) rgb[0] = rgb[1] = rgb[2] = 0.75f;
  // Adding 0.5 before the cut rounds to the nearest step: 0.5 gives 128, and 0.75 gives 191.
  auto ch = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
  return (ch(rgb[0]) << 16) | (ch(rgb[1]) << 8) | ch(rgb[2]);
}

// Three answers: text itself when nothing changes, a new string that the caller frees, or null
// when there is nothing to write, as for a font the map ignores. The caller tells the first two
// apart by comparing pointers. Without an input map the text comes back as it is, even when empty.
istr inputMapConvert(KVOPage*, PageWord* word, int32_t, ichar* text) {
  InputMap* map = ipGetInputMap();
  if (!map) return text;
  if (!text || !*text) return nullptr;
  const char* full = word && word->fontName ? word->fontName : nullptr;
  const char* base = full;
  // The fonts of embedded subsets carry a prefix that ends in a plus sign, as in ABCDEF+Name. The
  // map is asked for the name after it.
  if (full && strchr(full, '+')) base = strchr(full, '+') + 1;
  const FontMap* entry = base ? kvoInputMapFind(map, base) : nullptr;
  if (entry && entry->ignore) return nullptr;
  if (!entry || !entry->glyphNames) return text;
  // A named-glyph font: codes with an explicit mapping keep the text as it is; others
  // pass through the entry's own output map.
  if (entry->outputMap) {
    istr mapped = kvoOutputMapApply(entry->outputMap, text);
    if (mapped) return mapped;
  }
  return text;
}

// Replaces what the word map knows and sends the rest through the output map. The lookup gives the
// replacement and the matched range counted from t. With expand set the replacement goes through
// outputText, so macros in it run.
int outputViaWordMap(KVODoc* doc, KVOStyle* style, const ichar* text, int expand) {
  Runway* r = runwayOf(doc);
  LookupList* map = r ? runwayFindWordMap(r, RUNWAY_WORDMAP_NAME) : nullptr;
  OutputMap* om = style ? style->outputMap : nullptr;
  ichar buf[OUTPUT_WORD_UNITS];
  int32_t n = 0;
  const ichar* t = text;
  while (map && t && *t) {
    int32_t start = 0, end = 0;
    const ichar* rep = lookupListFindEx(map, t, 0, &start, &end);
    if (!rep) {
      if (iisalnum(*t)) break;
      // No match from here: the signs before the next letter or digit are collected in buf and the
      // lookup is tried again from that point. A text that begins with a letter or digit and has
      // no match goes to the tail as it stands.
      while (*t && !iisalnum(*t)) {
        if (n >= OUTPUT_WORD_UNITS - 1) break;
        buf[n++] = *t++;
      }
      if (!*t || !lookupListFindEx(map, t, 0, nullptr, nullptr)) break;
      continue;
    }
    for (int32_t i = 0; i < start && n < OUTPUT_WORD_UNITS - 1; i++) buf[n++] = t[i];
    buf[n] = 0;
    if (int rc = outputRaw(doc, om, buf)) return rc;
    n = 0;
    ichar replacement[OUTPUT_WORD_UNITS];
    size_t len = istrlen(rep);
    if (len > OUTPUT_WORD_UNITS - 1) len = OUTPUT_WORD_UNITS - 1;
    memcpy(replacement, rep, len * sizeof(ichar));
    replacement[len] = 0;
    // A capital in the text is carried over: if "cat" is mapped to "dog" and the match is "Cat",
    // "Dog" is written.
    if (iisupper(t[start]) && len && iisalpha(replacement[0])) replacement[0] = itoupper(replacement[0]);
    int rc = expand ? outputText(doc, style, replacement) : outputRaw(doc, om, replacement);
    if (rc) return rc;
    // A match that ends at 0 still moves one unit on, so that the loop comes to an end.
    t += end > 0 ? end : 1;
  }
  size_t rest = t ? istrlen(t) : 0;
  // buf may already hold collected signs, so both lengths count. A tail that does not fit is an
  // error and is not cut.
  if (n + rest > OUTPUT_WORD_UNITS - 1) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "outputViaWordMap");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  if (rest) memcpy(buf + n, t, rest * sizeof(ichar));
  buf[n + rest] = 0;
  return outputRaw(doc, om, buf);
}

// Works out the markup to be written before each run of a word, one slot per run, null where
// nothing changes. It moves style->runs on as if the markup had been written, so the caller has to
// write the slots in order. The caller frees the slots and the array; a null result means failure.
istr* styleRunChanges(KVODoc* doc, KVOStyle* style, PageWord* word, uint8_t mark, int32_t* count) {
  *count = 0;
  IPVis* text = word ? word->text : nullptr;
  // A word without a text object counts as one run, with the colour, font and size kept in the
  // word itself.
  int32_t runs = text ? ipTextGetPieceCount(text) : 1;
  if (runs < 1) runs = 1;
  if (runs > OUTPUT_MAX_RUNS) runs = OUTPUT_MAX_RUNS;
  istr* slots = static_cast<istr*>(kvoCalloc(static_cast<size_t>(runs) * sizeof(istr), "Run changes"));
  if (!slots) return nullptr;
  *count = runs;
  Runway* r = runwayOf(doc);
  if (!word || !hasAnyCharMarkup(style, r)) return slots;  // nothing to write: empty slots
  KVOPage* page = doc && doc->currentPage >= 0 && doc->pageMap ? doc->pageMap[doc->currentPage] : nullptr;
  float firstSize = 0;
  for (int32_t i = 0; i < runs; i++) {
    IPVis* run = text ? ipTextGetPiece(text, i) : nullptr;
    const char* name = word->fontName;
    if (!name) continue;
    uint32_t colour = run ? textRunColour(page, run, (flagsOf(doc) & FLAG_CLAMP_COLOURS) != 0) : word->colour;
    IPFont* font = run ? ipTextGetFont(run) : word->font;
    uint32_t bits = docFontStyleBits(doc, font, name, r) | mark;
    float size = run ? ipTextGetFontSize(run) : word->fontSize;
    if (i == 0) firstSize = size;
    // The size of the first run then stands for the whole word, so a change of size inside it
    // opens no other band.
    if (style->oneSizePerWord && i > 0) size = firstSize;
    int32_t index = statsFindFont(doc, name, size);
    // A font that the statistics do not know leaves its slot empty and the open runs as they are.
    if (index < 0) continue;
    // The link area covering the run's box, if any.
    HyperSrc* link = nullptr;
    if (run && page && (doc->linksLoaded || !kvoDocLoadLinks(doc))) {
      KVORect box;
      ipVisGetBBox(run, &box);
      link = linkAreaFind(page, &box);
    }
    // The runway's kept nozzle, emptied; a new one while the kept one is in use (a change
    // written inside the writing of another).
    bool kept = r && !r->runNozzleBusy;
    if (kept && !r->runNozzle) r->runNozzle = kvoMemNozzleCreate();
    nozzle* n = kept ? r->runNozzle : kvoMemNozzleCreate();
    if (kept) kvoMemNozzleReset(n);
    int rc = n ? runwayPushNozzle(r, n) : KVO_ERR_MEMORY;
    if (rc) {
      if (n && !kept) kvoNozzleClose(n);
    } else {
      if (kept) r->runNozzleBusy = 1;
      rc = styleCloseRuns(doc, style, bits, index, colour, size, link, word->entity, word->footnoteIndex);
      if (!rc) rc = styleOpenRuns(doc, style, bits, index, colour, size, link, word->entity, word->footnoteIndex);
      int32_t units = 0;
      // a run that changes nothing keeps its slot empty
      if (!rc && kvoBufferGetLength(n->data.buffer) > 0) slots[i] = kvoMemNozzleGetText(n, &units);
      // The kept nozzle is taken off the stack and stays with the runway for the next run; a
      // nozzle made for this run goes with the pop.
      if (kept && runwayGetNozzle(r) == n) {
        runwayTakeNozzle(r);
        r->runNozzleBusy = 0;
      } else {
        runwayPopNozzle(r);
      }
    }
    if (rc) {
      for (int32_t k = 0; k <= i; k++) free(slots[k]);
      free(slots);
      *count = 0;
      return nullptr;
    }
  }
  return slots;
}

// Writes one word. The changes of its runs are worked out first, and then each is written ahead of
// that run's units. text is what the reader made of the word and may lack a hyphen that the line
// shows.
int outputWordRuns(KVOPage* page, KVOStyle* style, PageWord* word, const ichar* text, uint8_t mark) {
  KVODoc* doc = docOfPage(page);
  Runway* r = runwayOf(doc);
  if (!text) return 0;
  // The word's destination anchor (bookmark output) is written around its first run.
  int32_t count = 0;
  // a word written right after the last one, without a space, is the same word to a reader
  style->runs.keepBand = style->runs.wordOpen;
  istr* changes = styleRunChanges(doc, style, word, mark, &count);
  // keepBand holds for this word alone and is switched off before the error test, so later changes
  // are not bound by it.
  style->runs.keepBand = 0;
  if (!changes) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  size_t written = istrlen(text);
  // Tells the next word whether it follows this one without a space. The old value has already
  // gone into keepBand, so it can be replaced here.
  style->runs.wordOpen = written > 0 && !iisspace(text[written - 1]) && text[written - 1] != WORD_INSERTED_SPACE;
  // One highlight is used up by a word with at least one unit above 0x20. It is counted after
  // styleRunChanges, which needs the old count for bit 0x80.
  if (r && r->highlightCount > 0)
    for (const ichar* c = text; *c; c++)
      if (*c > 0x20) {
        r->highlightCount--;
        break;
      }
  size_t length = istrlen(text);
  size_t pos = 0;
  // Units before the word's own text are written through the map as they are.
  if (word && word->chars && word->chars[0]) {
    while (pos < length && text[pos] != word->chars[0] && pos < OUTPUT_WORD_UNITS - 1) pos++;
    // The word's first character does not occur in the text, so no part of it is treated as a
    // lead.
    if (pos == length) pos = 0;
    if (pos) {
      ichar lead[OUTPUT_WORD_UNITS];
      memcpy(lead, text, pos * sizeof(ichar));
      lead[pos] = 0;
      if (int rc = outputRaw(doc, style->outputMap, lead)) {
        for (int32_t i = 0; i < count; i++) free(changes[i]);
        free(changes);
        return rc;
      }
    }
  }
  int rc = 0;
  LookupList* wordMap = r ? runwayFindWordMap(r, RUNWAY_WORDMAP_NAME) : nullptr;
  const Markup* anchor = word ? wordAnchorFind(page, style, &word->box) : nullptr;
  IPVis* vis = word ? word->text : nullptr;
  for (int32_t i = 0; i < count && !rc; i++) {
    size_t end = length;
    if (i + 1 < count && vis) {
      // a run's units: its share of the word's characters
      size_t share = 0;
      for (int32_t k = 0; k <= i; k++) {
        IPVis* piece = ipTextGetPiece(vis, k);
        share += piece ? static_cast<size_t>(ipTextGetCharCount(piece)) : 0;
      }
      end = pos + share < length ? pos + share : length;
      if (end < pos) end = pos;
    }
    if (changes[i] && *changes[i]) rc = outputText(doc, style, changes[i]);
    if (!rc && i == 0 && anchor && anchor->start) rc = outputText(doc, style, anchor->start);
    if (rc) break;
    ichar units[OUTPUT_WORD_UNITS];
    size_t n = end > pos ? end - pos : 0;
    if (n > OUTPUT_WORD_UNITS - 1) n = OUTPUT_WORD_UNITS - 1;
    memcpy(units, text + pos, n * sizeof(ichar));
    units[n] = 0;
    pos = end;
    istr converted = inputMapConvert(page, word, i, units);
    // Null is not an error by itself, as with a font that the input map ignores, so the word ends
    // with the current error code, which may be 0.
    if (!converted) {
      rc = kvoErrorCode();
      break;
    }
    rc = wordMap ? outputViaWordMap(doc, style, converted, (flagsOf(doc) & FLAG_WORDMAP_EXPAND) != 0)
                 : outputRaw(doc, style->outputMap, converted);
    // converted may be the local array, which must not be freed.
    if (converted != units) free(converted);
    if (!rc && i == 0 && anchor && anchor->end) rc = outputText(doc, style, anchor->end);
  }
  for (int32_t i = 0; i < count; i++) free(changes[i]);
  free(changes);
  return rc;
}

// ---- links and pictures

namespace {

KVORect normalised(const KVORect& r) {
  KVORect n = r;
  kvoRectNormalise(&n);
  return n;
}

// Whether outer covers inner, with half a point of slack (normalised rectangles).
bool covers(const KVORect& outer, const KVORect& inner) {
  constexpr float slack = 0.5f;
  return inner.left >= outer.left - slack && inner.right <= outer.right + slack &&
         inner.bottom >= outer.bottom - slack && inner.top <= outer.top + slack;
}

}  // namespace

// The first link of the page whose area covers rect wins. Links are loaded on the first question,
// and a failed load gives null just as a page without links does.
HyperSrc* outputFindLink(KVOPage* page, KVOStyle*, const KVORect* rect) {
  KVODoc* doc = page ? page->doc : nullptr;
  if (!doc || !rect || page->index < 0 || page->index >= doc->pageCount) return nullptr;
  if (!doc->linksLoaded && kvoDocLoadLinks(doc)) return nullptr;
  if (!doc->hyperSrc) return nullptr;
  KVORect want = normalised(*rect);
  for (HyperSrc* s = doc->hyperSrc[page->index]; s; s = s->next)
    if (covers(normalised(s->rect), want)) return s;
  return nullptr;
}

// Finds a destination inside rect and gives its Start and End markup, expanded, as one new string.
// Null means that there is none, that the style has no markup for it, or that something failed.
istr outputFindTarget(KVOPage* page, KVOStyle* style, const KVORect* rect) {
  KVODoc* doc = page ? page->doc : nullptr;
  if (!doc || !style || !style->links || !rect || page->index < 0 || page->index >= doc->pageCount) return nullptr;
  if (!doc->linksLoaded && kvoDocLoadLinks(doc)) return nullptr;
  if (!doc->hyperDest) return nullptr;
  KVORect area = normalised(*rect);
  HyperDestEntry* found = nullptr;
  // An anchor is written once: a destination a word or the page start took is passed over.
  for (auto* d = static_cast<HyperDestEntry*>(doc->hyperDest[page->index]); d && !found; d = d->next) {
    // The destination is tested as a point, its upper left corner, so the size of its rectangle
    // plays no part.
    KVORect at{d->rect.top, d->rect.left, d->rect.top, d->rect.left};
    if (!d->written && covers(area, at)) found = d;
  }
  const Markup& m = style->links[KVO_LINKREC_DEST];
  // Returns before the destination is marked as written, so with empty markup it stays free for
  // another place.
  if (!found || ((!m.start || !*m.start) && (!m.end || !*m.end))) return nullptr;
  BookmarkOutput* out = bookmarkOutputOf(doc);
  if (!out) return nullptr;
  // The markup names the destination found (HYPERDEST), not whichever one was pending.
  found->written = 1;
  out->destinationPage = page->index;
  // Has to be set before the texts are expanded, since they read the destination from here.
  out->pendingDestination = found->target;
  Runway* r = runwayOf(doc);
  nozzle* n = kvoMemNozzleCreate();
  if (!n) return nullptr;
  if (runwayPushNozzle(r, n)) {
    kvoNozzleClose(n);
    return nullptr;
  }
  int rc = 0;
  if (m.start && *m.start) rc = outputText(doc, style, m.start);
  if (!rc && m.end && *m.end) rc = outputText(doc, style, m.end);
  int32_t units = 0;
  istr text = rc ? nullptr : kvoMemNozzleGetText(n, &units);
  runwayPopNozzle(r);
  return text;
}

// Gives the name of the picture's colour space, or null. Inline images may carry the short key CS.
// For an array the first element names the family, so [/ICCBased 5 0 R] gives ICCBased.
const char* outputPictureColourSpace(const DItemPicture* picture) {
  const IPVis* image = picture ? static_cast<const IPVis*>(picture->vis) : nullptr;
  IPStream* stream = image ? ipImageGetStreamObj(image) : nullptr;
  IPDict* dict = stream ? stream->dict : nullptr;
  IPObj* cs = ipdm::probeQuiet(dict, "ColorSpace");
  if (!cs && stream && stream->isInline) cs = ipdm::probeQuiet(dict, "CS");
  if (cs && cs->type == IP_ARRAY && ipArrayGetCount(cs->u.array) > 0) cs = ipArrayGet(cs->u.array, 0);
  // A missing key is an ordinary case here, so no error from the search is left for the caller to
  // trip over.
  kvoClearError();
  return cs && cs->type == IP_NAME ? ipNameGetStr(cs->u.name) : nullptr;
}

bool outputEntityIsPlain(const Runway* runway, int32_t entity) { return plainEntity(runway, entity); }
