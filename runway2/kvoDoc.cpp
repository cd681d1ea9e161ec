// Runway documents over the PDF engine. The record is one cleared block; the stored name is
// always terminated within its 512 bytes; the page count never changes after creation. The
// users count is read and written atomically so that a worker thread can hold the document
// while the owner waits in kvoDocFree. A failed creation leaves nothing allocated.
#include "runway2/kvoDoc.h"
#include "runway2/bookmarks.h"
#include "runway2/kvoPicEdit.h"

#include <strings.h>
#include <time.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoMemNozzle.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoProgress.h"
#include "global/kvoQuad.h"
#include "global/nozzle.h"
#include "global/prefsRead.h"
#include "global/kvoChainBuff.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipsettings.h"
#include "ipd/ipthread.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/proForma.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/tree.h"

namespace {

// The out array must hold KVO_DOC_NAME_MAX + 1 bytes, because the terminator goes right after the
// copied bytes. A null name gives an empty string. A name of 600 bytes is measured as 511, so 511
// bytes are copied and out[511] becomes the terminator.
void copyName(char* out, const char* name) {
  size_t n = name ? strnlen(name, KVO_DOC_NAME_MAX) : 0;
  if (n) memcpy(out, name, n);
  out[n] = 0;
}

// Everything the record owns, in the order the free releases it; the record itself last.
void freeRecord(KVODoc* doc) {
  kvoDocFreeEditedImages(doc);
  // Pages go before the page map, the IPDoc and the arena, because kvoDocFreePages walks the map
  // and the page records belong to this document. The test covers a creation that failed before
  // the map existed.
  if (doc->pageMap) kvoDocFreePages(doc);
  kvoDocFreeSyntheticBookmarks(doc);
  kvoDocFreeBookmarkFonts(doc);
  free(doc->usageMap);
  free(doc->statMap);
  free(doc->pageMap);
  if (doc->ownsIPDoc) ipDocFree(doc->ipdoc);
  kvoChainFree(doc->arena);
  kvoBufferFree(doc->buffer);
  kvoBufferFree(doc->stats.genSet);
  // Slot 0 is not used for footnotes, but the record starts cleared, so freeing its null text does
  // nothing.
  for (int32_t i = 0; i < KVO_STAT_FOOTNOTES; i++) free(doc->stats.footnotes[i].text);
  // statEntryTop is the highest index in use, not a count, hence the inclusive bound. With -1 the
  // loop does not run, and with 2 it frees blocks 0, 1 and 2.
  for (int32_t i = 0; i <= doc->statEntryTop && doc->statEntries; i++) free(doc->statEntries[i].block);
  free(doc->statEntries);
  kvoAnnotItemsFree(doc->annotItems);
  kvoDocFreeLinks(doc);
  free(doc->hyperDest);
  free(doc);
}

// Creation common to both entry points: the IPDoc is taken (and owned when owns is set);
// on failure an owned IPDoc is freed, and so is one without pages.
KVODoc* create(Runway* runway, IPDoc* ipdoc, int32_t owns, const char* name, uint32_t features) {
  // The count is read once and sizes each of the per-page arrays below, so later code can use
  // pageCount as the bound for all of them.
  int32_t pages = ipDocGetPageCount(ipdoc);
  if (pages <= 0) {
    ipDocFree(ipdoc);
    KVO_SET_ERROR(KVO_ERR_OPEN, "Document has no pages");
    return nullptr;
  }
  // The cleared block matters beyond the defaults: freeRecord can be called on a half-built record
  // because members not yet filled are null.
  KVODoc* doc = static_cast<KVODoc*>(kvoCalloc(sizeof(KVODoc), "KVODoc"));
  if (!doc) {
    if (owns) ipDocFree(ipdoc);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough Memory");
    return nullptr;
  }
  doc->runway = runway;
  doc->ipdoc = ipdoc;
  doc->ownsIPDoc = owns;
  // Zero would mean that one statistics entry exists, so the empty state has to be set explicitly.
  doc->statEntryTop = -1;
  copyName(doc->fileName, name);
  doc->pageCount = pages;
  doc->statMap = static_cast<uint8_t*>(kvoCalloc(pages, "Stat Map"));
  doc->usageMap = static_cast<uint8_t*>(kvoCalloc(pages, "Usage Map"));
  doc->pageMap = static_cast<KVOPage**>(kvoCalloc(sizeof(KVOPage*) * pages, "Page map"));
  if (!doc->statMap || !doc->usageMap || !doc->pageMap) {
    doc->ownsIPDoc = 1;  // closed on this failure whoever handed it over
    freeRecord(doc);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Document creation");
    return nullptr;
  }
  doc->hyperDest = static_cast<void**>(kvoCalloc(sizeof(void*) * pages, "HyperDest Array"));
  doc->hyperSrc = static_cast<HyperSrc**>(kvoCalloc(sizeof(HyperSrc*) * pages, "HyperSrc Array"));
  doc->arena = kvoChainCreate(KVO_DOC_ARENA_BLOCK);
  doc->buffer = kvoBufferCreateX();
  if (!doc->hyperDest || !doc->hyperSrc || !doc->arena || !doc->buffer) {
    freeRecord(doc);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Document creation");
    return nullptr;
  }
  doc->bufferData = kvoBufferGetData(doc->buffer);
  doc->ratio4 = 4.0f;
  doc->stats.defaultSpacing = 4.0f;
  doc->constant8 = 8;
  // A features word of 0 selects the default, so creation cannot produce an empty word 1. A caller
  // that wants no features at all sets them afterwards with kvoDocSetFlags, which stores 0 as
  // given.
  doc->flags1 = features ? features : kvoDefaultDocFlags;
  doc->flags2 = kvoDefaultDocFlags2;
  doc->linksLoaded = 0;
  // Codes above 0 replace the rotation of the pages, so the cleared value is changed to -1 to mark
  // that nothing is forced.
  doc->forcedRotation = -1;
  doc->classifyFragments = 1;
  doc->optionByte = 1;
  doc->tagged = ipDocIsTagged(ipdoc) ? 1 : 0;
  doc->currentPage = -1;
  doc->currentThread = -1;
  doc->bookmarkTarget = -1;
  doc->bookmarkPage = -1;
  // The limit comes from the instance, but the call names no document: it is a setting of the PDF
  // engine, given again at each creation.
  ipSetPageComplexityLimit(runwayGetLimit(runway, RUNWAY_LIMIT_PAGE_COMPLEXITY));
  // The annotation items of all pages, joined to the instance's own (its crop boxes).
  kvoClearError();
  // A null list can mean either a document without annotation items or a failure. The error code
  // tells them apart, which is why it is cleared just before the call.
  doc->annotItems = kvoDocBuildAnnotItems(doc);
  // The instance's items are joined even when the document has none of its own, but not after a
  // failed build. The error test that follows covers both the build and the join.
  if ((doc->annotItems || !kvoErrorCode()) && runway && runway->annotItems)
    doc->annotItems = kvoAnnotItemsJoin(doc->annotItems, runway->annotItems);
  // The code is saved in rc before the record is freed, so calls made during the release cannot
  // change what is reported.
  if (int rc = kvoErrorCode(); rc) {
    freeRecord(doc);
    KVO_SET_ERROR(rc, "Document creation");
    return nullptr;
  }
  return doc;
}

}  // namespace

KVODoc* kvoDocOpen(Runway* runway, const char* path, uint32_t features) {
  if (!runway) {
    KVO_SET_ERROR(KVO_ERR_NOT_READY, "Toolkit not ready");
    return nullptr;
  }
  if (!path || !*path) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoDocOpen");
    return nullptr;
  }
  // From a successful open onwards, create is responsible for the IPDoc, including on its failure
  // paths, so nothing is closed here. When the open itself fails, its error is left for the
  // caller.
  IPDoc* ipdoc = ipDocOpen(path);
  if (!ipdoc) return nullptr;
  return create(runway, ipdoc, 1, path, features);
}

KVODoc* kvoDocCreateFromIPDoc(Runway* runway, IPDoc* ipdoc, uint32_t features) {
  if (!runway) {
    KVO_SET_ERROR(KVO_ERR_NOT_READY, "Toolkit not ready");
    return nullptr;
  }
  if (!ipdoc) return nullptr;
  // Ownership stays with the caller: the record is made with owns 0, and freeing the document
  // later leaves the IPDoc open unless kvoDocSetOwnsIPDoc has changed that.
  return create(runway, ipdoc, 0, ipdoc->path, features);
}

void kvoDocFree(KVODoc* doc) {
  if (!doc) return;
  // The acquire load pairs with the release in kvoDocDropUser, so whatever a worker wrote before
  // dropping its use is visible here before the memory goes. The wait has no time limit: a use
  // that is raised and not dropped blocks the owner for good, and so does calling this from a
  // thread that still holds one.
  while (__atomic_load_n(&doc->users, __ATOMIC_ACQUIRE) > 0) {
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
  freeRecord(doc);
}

KVOPage* kvoDocGetPage(KVODoc* doc, int32_t index) {
  if (!doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoDocGetPage");
    return nullptr;
  }
  if (index < 0 || index >= doc->pageCount) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Invalid page number - %d", index);
    return nullptr;
  }
  // A loaded page is returned without touching currentPage; just the first request, which makes
  // the page, moves it. Code that depends on the current page should set it rather than rely on a
  // fetch.
  KVOPage* page = doc->pageMap[index];
  if (!page) {
    page = kvoPageCreate(doc, index);
    if (!page) return nullptr;
    doc->usageMap[index] = 1;
    doc->currentPage = index;
  }
  // Each successful call adds one use, whether the page was just made or already loaded, so each
  // needs its own kvoPageFree.
  page->uses++;
  return page;
}

int kvoDocIsPageLoaded(const KVODoc* doc, int32_t index) {
  return doc && index >= 0 && index < doc->pageCount && doc->pageMap[index] != nullptr;
}

void kvoDocFreePages(KVODoc* doc) {
  if (!doc || !doc->pageMap) return;
  for (int32_t i = 0; i < doc->pageCount; i++) {
    // Each release drops one use; the last one empties the slot.
    while (doc->pageMap[i]) {
      KVOPage* page = doc->pageMap[i];
      // hookResetUses can leave a loaded page at 0 uses. Raising it to 1 lets the next release
      // count down to none and empty the slot, which is what ends the loop.
      if (page->uses <= 0) page->uses = 1;
      kvoPageFree(page);
    }
  }
}

void kvoDocFreeKeepIPDoc(KVODoc* doc) {
  if (!doc) return;
  // Ownership is given up before the wait and the release, because freeRecord decides by this flag
  // whether to close the IPDoc.
  doc->ownsIPDoc = 0;
  kvoDocFree(doc);
}

void kvoDocSetOwnsIPDoc(KVODoc* doc, int32_t owns) {
  if (doc) doc->ownsIPDoc = owns ? 1 : 0;
}

int32_t kvoDocGetNumPages(const KVODoc* doc) { return doc ? doc->pageCount : 0; }
IPDoc* kvoDocGetIPDoc(const KVODoc* doc) { return doc ? doc->ipdoc : nullptr; }
const char* kvoDocGetFileName(const KVODoc* doc) { return doc ? doc->fileName : ""; }

void kvoDocSetFileName(KVODoc* doc, const char* name) {
  if (doc) copyName(doc->fileName, name);
}

void kvoDocCopyFileName(const KVODoc* doc, char* out) {
  if (out) copyName(out, doc ? doc->fileName : "");
}

// Both words are replaced whole, and a 0 is stored as it is, without the default that creation
// puts in its place.
void kvoDocSetFlags(KVODoc* doc, uint32_t flags1, uint32_t flags2) {
  if (!doc) return;
  doc->flags1 = flags1;
  doc->flags2 = flags2;
}

void kvoDocGetFlags(const KVODoc* doc, uint32_t* flags1, uint32_t* flags2) {
  if (flags1) *flags1 = doc ? doc->flags1 : 0;
  if (flags2) *flags2 = doc ? doc->flags2 : 0;
}

void kvoDocSetCurrentPage(KVODoc* doc, int32_t index) {
  if (doc) doc->currentPage = index;
}

int32_t kvoDocGetCurrentPage(const KVODoc* doc) { return doc ? doc->currentPage : -1; }

void kvoDocSetOutputMap(KVODoc* doc, OutputMap* map) {
  if (doc) doc->outputMap = map;
}

OutputMap* kvoDocGetOutputMap(const KVODoc* doc) { return doc ? doc->outputMap : nullptr; }
Runway* kvoDocGetRunway(const KVODoc* doc) { return doc ? doc->runway : nullptr; }

// The use has to be raised while the document is certain to be alive, for instance by the owner
// before it starts the worker. Once kvoDocFree has seen 0 it goes on to free the record, and a
// later raise does not hold it.
void kvoDocAddUser(KVODoc* doc) {
  if (doc) __atomic_add_fetch(&doc->users, 1, __ATOMIC_ACQ_REL);
}

void kvoDocDropUser(KVODoc* doc) {
  if (doc) __atomic_sub_fetch(&doc->users, 1, __ATOMIC_ACQ_REL);
}

// ---- feature sections

const KVOFeature kvoDocFeatures[] = {
    {"De-hyphenation", 0x1},          {"Para Gaps", 0x4},
    {"Captions", 0x10},               {"Article Sorting", 0x20},
    {"XY Sorting", 0x40},             {"Column Sorting", 0x10000000},
    {"No Sorting", 0x20000000},       {"Illustrations", 0x80},
    {"Render Text", 0x100},           {"Remove Rendered Text", 0x80000000},
    {"SpanGalleys", 0x800},           {"Galley Gaps", 0x1000},
    {"Layout", 0x2000},               {"ClassMarkup", 0x4000},
    {"Line Breaks", 0x8000},          {"Drop Caps", 0x40000},
    {"Tab Table", 0x80000},           {"Speechmark Recognition", 0x100000},
    {"Crop white", 0x200000},         {"Collapse Spaces", 0x400000},
    {"Split Words", 0x1000000},       {"Shatter Document", 0x2000000},
    {"Split Lines", 0x200},           {"Full Page Render Zone", 0x4000000},
    {"Remove Overprint", 0x400},      {"Hebrew", 0x8000000},
    {"Auto Crop Render", 0x40000000}, {"Raw Map Words", 0x10000},
    {"Ignore Text", 0x80000100},      {nullptr, 0},
};

const KVOFeature kvoDocXFeatures[] = {
    {"List Breaks", 0x1},
    {"Italic Skew", 0x2},
    {"Ignore Clips", 0x4},
    {nullptr, 0},
};

namespace {

// "true" (any case) or a number above 0, after leading blanks and tabs.
bool featureOn(const char* value) {
  while (*value == ' ' || *value == '\t') value++;
  // The terminator test makes the match exact: "TRUE" is on, while "trueish" falls through to the
  // number test, finds no digits and is off.
  if (strncasecmp(value, "true", 4) == 0 && value[4] == 0) return true;
  char* end = nullptr;
  // A leading number is enough: "2 pages" gives 2 and is on, while "0.5" stops at the point, gives
  // 0 and is off. The end pointer shows whether any digits were read.
  long n = strtol(value, &end, 10);
  return end != value && n > 0;
}

}  // namespace

// Entries are applied in table order, and entries may share bits, so a later key can undo an
// earlier one. With word 0x740401, "Render Text" on gives 0x740501; "Ignore Text" (0x80000100) set
// to 0 further down the table then clears 0x100 again and leaves 0x740401.
void kvoReadFeatureSection(const prefs* settings, uint32_t* word, const KVOFeature* table, const char* section) {
  if (!settings || !word || !table || !section) return;
  for (const KVOFeature* f = table; f->key; f++) {
    char* value = prefsGetStr(settings, section, f->key);
    if (!value) continue;
    if (featureOn(value)) {
      *word |= f->bits;
    } else {
      *word &= ~f->bits;
    }
    // The value returned by prefsGetStr belongs to this loop and is freed whichever way the bits
    // went.
    free(value);
  }
}

void kvoDocReadFeatures(const prefs* settings, uint32_t* word) {
  kvoReadFeatureSection(settings, word, kvoDocFeatures, KVO_FEATURES_SECTION);
}

void kvoDocReadXFeatures(const prefs* settings, uint32_t* word) {
  kvoReadFeatureSection(settings, word, kvoDocXFeatures, KVO_XFEATURES_SECTION);
}

// ---- per-page state and other accessors

void kvoDocSetPageStat(KVODoc* doc, int32_t index, uint8_t value) {
  if (!doc || index < 0 || index >= doc->pageCount) return;
  doc->statMap[index] = value;
  doc->lastPageStat = value;
}

// An index outside the document gives 0, the same answer as a page not yet analysed.
uint8_t kvoDocGetPageStat(const KVODoc* doc, int32_t index) {
  return doc && index >= 0 && index < doc->pageCount ? doc->statMap[index] : 0;
}

void kvoDocSetCurrentThread(KVODoc* doc, int32_t thread) {
  if (doc) doc->currentThread = thread;
}

void kvoDocSetClassifyFragments(KVODoc* doc, uint8_t flag) {
  if (doc) doc->classifyFragments = flag;
}

int32_t kvoDocGetThreadCount(const KVODoc* doc) { return doc ? ipDocGetThreadCount(doc->ipdoc) : 0; }

float kvoDocGetBodyFontSize(const KVODoc* doc) { return doc ? doc->stats.baseSize : 0.0f; }

namespace {

int countOutlineItem(IPObj*, int32_t, void* userData) {
  (*static_cast<int32_t*>(userData))++;
  return 0;
}

}  // namespace

int32_t kvoDocGetBookmarkCount(const KVODoc* doc) {
  if (!doc) return -1;
  int32_t count = 0;
  // A failed walk gives -1 rather than the items counted so far, so a partial count is not
  // mistaken for the total.
  if (ipBookmarkWalk(doc->ipdoc, countOutlineItem, &count, nullptr)) return -1;
  return count;
}

int kvoDocGetPageQuadSpace(QuadSpace* out, KVODoc* doc, int32_t index) {
  if (!out) return 0;
  // The result is cleared first, so a null document, index -1 and a failed fetch all leave zeroes
  // in it.
  memset(out, 0, sizeof(*out));
  if (!doc || index == -1) return 0;
  KVOPage* page = kvoDocGetPage(doc, index);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  *out = *page->space;
  // The fetch added a use just for this copy. Giving it back means that a page loaded only for
  // this call does not stay loaded.
  kvoPageFree(page);
  return 0;
}

// ---- text through the macro engine

istr kvoDocExpandText(KVOStyle* style, KVODoc* doc, const ichar* text, int32_t* length) {
  if (length) *length = 0;
  if (!text) {
    // Null is also the failure result, so the error is cleared to let the caller see that having
    // no text is not a failure.
    kvoClearError();
    return nullptr;
  }
  if (!doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoDocExpandText");
    return nullptr;
  }
  Runway* runway = doc->runway;
  // The expansion reads its context from the instance, so document, style and check-only flag are
  // set before it. They are not put back afterwards, and currentPage stays -1, so a caller working
  // on a page must set it again.
  runwaySetCurrentDoc(runway, doc);
  doc->currentPage = -1;
  runwaySetCurrentStyle(runway, style);
  runwaySetCheckOnly(runway, 0);
  return outputExpandText(doc, style ? kvoStyleGetOutputMap(style) : nullptr, text, length);
}

namespace {

// The C-string forms of the document and page expansions: the UTF-8 text converted and
// expanded for the page (forPage), or for the document.
istr expandC(KVOStyle* style, KVODoc* doc, KVOPage* page, bool forPage, const char* text, int32_t* length) {
  // Null text is answered here, before the conversion, with the same outcome as in
  // kvoDocExpandText: length 0, error cleared, null result.
  if (!text) {
    if (length) *length = 0;
    kvoClearError();
    return nullptr;
  }
  ichar* units = utf8toistrAlloc(text);
  if (!units) return nullptr;
  istr out = forPage ? kvoPageExpandText(page, style, units, length) : kvoDocExpandText(style, doc, units, length);
  free(units);
  return out;
}

}  // namespace

istr kvoDocExpandTextC(KVOStyle* style, KVODoc* doc, const char* text, int32_t* length) {
  return expandC(style, doc, nullptr, false, text, length);
}

istr kvoPageExpandTextC(KVOPage* page, KVOStyle* style, const char* text, int32_t* length) {
  return expandC(style, nullptr, page, true, text, length);
}

// ---- analysis of a range

int kvoDocAnalysePages(KVODoc* doc, int32_t first, int32_t last, ProgBar* progress, float step) {
  if (!doc || first < 0 || last < first || last >= doc->pageCount) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Invalid page range - %d, %d", first, last);
    return KVO_ERR_RANGE;
  }
  doc->analysisValue = 0;
  // Table detection is an engine setting and not part of the document, so the old value is kept
  // and restored after the loop, on failure and cancel as well. The loop therefore leaves through
  // rc and not through a return.
  int detect = ipGetDetectTables();
  ipSetDetectTables(0);
  int rc = 0;
  for (int32_t i = first; i <= last && !rc; i++) {
    if (progress) kvoProgressMessage(progress, 0, "Analysing page...%d", i + 1);
    KVOPage* page = kvoDocGetPage(doc, i);
    rc = page ? kvoPageAnalyse(page) : kvoErrorCode();
    kvoPageFree(page);
    // The step is reported after the page has been given back. A cancel becomes an error code even
    // when none was recorded, and it skips the final sort even if it arrives on the last page.
    if (!rc && progress && kvoProgressStep(progress, step)) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CANCEL;
  }
  ipSetDetectTables(detect);
  // A whole range ends with the statistics finished: base font and ranks.
  if (!rc) statsSort(doc);
  return rc;
}

KVOAnnotItem* kvoDocGetLinkAnnot(KVODoc* doc, int32_t page, int32_t n) {
  if (!doc || page < 0 || page >= doc->pageCount || n < 0) return nullptr;
  // The link lists are filled on demand, so they have to be loaded before hyperSrc is read.
  kvoDocLoadLinks(doc);
  if (!doc->hyperSrc) return nullptr;
  HyperSrc* s = doc->hyperSrc[page];
  // The walk stops at the end of the list: with two links, n = 1 gives the second and n = 2 leaves
  // s null, so the result is null.
  for (int32_t i = 0; s && i < n; i++) s = s->next;
  return s ? kvoDocFindAnnotItem(doc, s->annot) : nullptr;
}

namespace {

// Reading order of display items: page, then top edge (higher first), then left edge.
bool itemBefore(const DItem* a, const DItem* b) {
  // Items without a page count as page -1 and sort before the others. Tops are compared downwards
  // because PDF coordinates grow upwards: on one page, an item with top 700 comes before one with
  // top 650.
  int32_t pa = a->page ? a->page->index : -1;
  int32_t pb = b->page ? b->page->index : -1;
  if (pa != pb) return pa < pb;
  if (a->rect.top != b->rect.top) return a->rect.top > b->rect.top;
  return a->rect.left < b->rect.left;
}

}  // namespace

int kvoDocApplyProForma(KVODoc* doc, int32_t index, KVOStyle* style) {
  Runway* r = doc ? doc->runway : nullptr;
  if (!r || index < 0 || index >= runwayGetProFormaCount(r)) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "ProForma id out of range");
    return KVO_ERR_RANGE;
  }
  int32_t count = 0;
  void** items = runwayGetDisplayItems(r, &count);
  if (!items || count == 0) return 0;
  auto** first = reinterpret_cast<DItem**>(items);
  // The instance's own item array is reordered in place. The sort is stable, so items with the
  // same page, top and left keep the order in which they were added.
  std::stable_sort(first, first + count, itemBefore);
  r->currentProForma = index;
  // After the sort the first item is on the lowest page, which becomes the page that macros refer
  // to. If that item has no page, the current page is left as it was.
  if (first[0]->page) doc->currentPage = first[0]->page->index;
  runwayResetDisplayItemMarks(r);
  const ichar* pattern = nullptr;
  if (int rc = proFormaGetPattern(r, index, &pattern)) return rc;
  runwaySetCurrentDoc(r, doc);
  runwaySetCurrentStyle(r, style);
  runwaySetCheckOnly(r, 0);
  int32_t units = 0;
  // The expansion is called directly because kvoDocExpandText would reset currentPage to -1 and
  // lose the page chosen above.
  istr text = outputExpandText(doc, style ? kvoStyleGetOutputMap(style) : nullptr, pattern ? pattern : u"", &units);
  if (!text) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = 0;
  // An empty expansion is a success and needs no nozzle, so the nozzle stack is checked only when
  // there is something to write.
  if (units > 0) {
    nozzle* top = r->nozzleTop >= 0 ? r->nozzles[r->nozzleTop] : nullptr;
    if (!top) {
      KVO_SET_ERROR(KVO_ERR_STACK_UNDERFLOW, "Nozzle stack");
      rc = KVO_ERR_STACK_UNDERFLOW;
    } else {
      if (kvoNozzlePut(top, text) < 0) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
    }
  }
  free(text);
  return rc;
}

namespace {

// Begin-edit: fetches the page (its use kept for the session) and analyses it, which stands
// where the edit session of editable text begins.
int hookBeginEdit(KVODoc* doc, int32_t index) {
  KVOPage* page = kvoDocGetPage(doc, index);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  return kvoEditBegin(page, nullptr);
}

// Read-boxes: fetches the page (its use kept, as begin-edit keeps it, unless the page is left
// to begin-edit) and reads its chains in an arena of their own, let go once they are read.
int hookReadBoxes(KVODoc* doc, int32_t index, int (*chain)(tline* first, void* user), void* user, int32_t* stored) {
  if (stored) *stored = 0;
  KVOPage* page = kvoDocGetPage(doc, index);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  KVOChain* arena = kvoChainCreate(64 * 1024);
  if (!arena) return KVO_ERR_MEMORY;
  int32_t kept = 0;
  int rc = kvoEditReadBoxes(page, arena, chain, user, &kept);
  kvoChainFree(arena);
  // When the boxes were kept, the session's use is given back here, since begin-edit adds its own;
  // otherwise the use from the fetch stays with the page.
  if (kept) kvoPageFree(page);  // begin-edit fetches it again
  if (stored) *stored = kept;
  return rc;
}

int hookReleasePage(KVODoc* doc, int32_t index) {
  if (!doc || index < 0 || index >= doc->pageCount) return 0;
  if (KVOPage* loaded = doc->pageMap[index]) {
    KVOPage* page = kvoDocGetPage(doc, index);
    if (!page) return kvoErrorCode();
    // The count is read before the release, because the record may be gone afterwards. With 2 uses
    // the fetch makes 3, and the two releases leave 1. With 1 use the fetch makes 2, and one
    // release leaves 1, so the page stays loaded.
    bool more = page->uses > 2;  // the fetch's use and more than one of the callers'
    kvoPageFree(page);
    // The slot is compared with the record seen at the start, so the second release is made only
    // while that same record is still in the map.
    if (more && doc->pageMap[index] == loaded) kvoPageFree(loaded);
    return 0;
  }
  // A page without a record here may still be loaded in the PDF engine, and is then released
  // there. Finding none is a normal outcome, so any error left by the lookup is cleared.
  if (IPPage* ip = ipDocGetLoadedPage(doc->ipdoc, index)) ipPageRelease(ip);
  kvoClearError();
  return 0;
}

void hookResetUses(KVODoc* doc, int32_t index) {
  if (!doc || index < 0 || index >= doc->pageCount || !doc->pageMap[index]) return;
  // The record stays in the map with no uses; the next fetch counts from 0 again.
  doc->pageMap[index]->uses = 0;
}

}  // namespace

void kvoDocGetEditHooks(KVODoc* doc, KVOEditHooks* hooks) {
  if (!hooks) return;
  hooks->beginEdit = hookBeginEdit;
  hooks->readBoxes = hookReadBoxes;
  hooks->releasePage = hookReleasePage;
  hooks->resetUses = hookResetUses;
  hooks->doc = doc;
}

int kvoDocReleasePageWhole(KVODoc* doc, int32_t index) {
  // The order is what frees the page: with the uses at 0, the fetch inside hookReleasePage makes 1
  // and its release brings it back to 0. Without the reset, that function would leave one use
  // standing. Holders of the page must be finished with it, as their uses are discarded.
  hookResetUses(doc, index);
  return hookReleasePage(doc, index);
}

// ---- text through an output style

istr kvoDocOutputText(KVODoc* doc, KVOStyle* style, int32_t* length, int tree) {
  if (length) *length = 0;
  if (!doc || !doc->runway) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoDocOutputText");
    return nullptr;
  }
  Runway* runway = doc->runway;
  nozzle* n = kvoMemNozzleCreate();
  if (!n) return nullptr;
  // If the push fails, the nozzle is not on the stack and has to be closed here.
  if (runwayPushNozzle(runway, n)) {
    kvoNozzleClose(n);
    return nullptr;
  }
  runwaySetCurrentDoc(runway, doc);
  runwaySetCurrentStyle(runway, style);
  int rc = 0;
  rc = tree ? kvoDocOutputBookmarkTree(doc, style) : bookmarksOutput(doc, style);
  // The text is taken before the pop, while the nozzle is certainly still there. The pop runs
  // after a failed output too, so the stack returns to its earlier depth.
  istr text = rc ? nullptr : kvoMemNozzleGetText(n, length);
  runwayPopNozzle(runway);
  if (!text && length) *length = 0;
  return text;
}

int kvoDocOutputWordMap(KVODoc* doc, KVOStyle* style, const ichar* text) {
  if (!doc || !doc->runway) return 0;
  // The current document is saved and restored, so this can be called in the middle of output for
  // another document. The current style is not touched.
  KVODoc* previous = runwayGetCurrentDoc(doc->runway);
  runwaySetCurrentDoc(doc->runway, doc);
  int rc = outputViaWordMap(doc, style, text, 0);
  runwaySetCurrentDoc(doc->runway, previous);
  return rc;
}
