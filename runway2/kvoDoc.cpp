// Runway documents over the PDF engine. The record is one cleared block; the stored name is
// always terminated within its 512 bytes; the page count never changes after creation. The
// users count is read and written atomically so that a worker thread can hold the document
// while the owner waits in kvoDocFree. A failed creation leaves nothing allocated.
#include "runway2/kvoDoc.h"

#include <time.h>

#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipsettings.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/tree.h"

namespace {

void copyName(char* out, const char* name) {
  size_t n = name ? strnlen(name, KVO_DOC_NAME_MAX) : 0;
  if (n) memcpy(out, name, n);
  out[n] = 0;
}

// Everything the record owns, in the order the free releases it; the record itself last.
void freeRecord(KVODoc* doc) {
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
  for (int32_t i = 0; i < KVO_STAT_FOOTNOTES; i++) free(doc->stats.footnotes[i].text);
  for (int32_t i = 0; i <= doc->statEntryTop && doc->statEntries; i++) free(doc->statEntries[i].block);
  free(doc->statEntries);
  free(doc->hyperDest);
  free(doc->hyperSrc);
  free(doc);
}

// Creation common to both entry points: the IPDoc is taken (and owned when owns is set);
// on failure an owned IPDoc is freed, and so is one without pages.
KVODoc* create(Runway* runway, IPDoc* ipdoc, int32_t owns, const char* name, uint32_t features) {
  int32_t pages = ipDocGetPageCount(ipdoc);
  if (pages <= 0) {
    ipDocFree(ipdoc);
    KVO_SET_ERROR(KVO_ERR_OPEN, "Document has no pages");
    return nullptr;
  }
  KVODoc* doc = static_cast<KVODoc*>(kvoCalloc(sizeof(KVODoc), "KVODoc"));
  if (!doc) {
    if (owns) ipDocFree(ipdoc);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough Memory");
    return nullptr;
  }
  doc->runway = runway;
  doc->ipdoc = ipdoc;
  doc->ownsIPDoc = owns;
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
  doc->flags1 = features ? features : kvoDefaultDocFlags;
  doc->flags2 = kvoDefaultDocFlags2;
  doc->linksLoaded = 0;
  doc->forcedRotation = -1;
  doc->classifyFragments = 1;
  doc->optionByte = 1;
  doc->tagged = ipDocIsTagged(ipdoc) ? 1 : 0;
  doc->currentPage = -1;
  doc->currentThread = -1;
  ipSetPageComplexityLimit(runwayGetLimit(runway, RUNWAY_LIMIT_PAGE_COMPLEXITY));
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
  return create(runway, ipdoc, 0, ipdoc->path, features);
}

void kvoDocFree(KVODoc* doc) {
  if (!doc) return;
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
  KVOPage* page = doc->pageMap[index];
  if (!page) {
    page = kvoPageCreate(doc, index);
    if (!page) return nullptr;
    doc->currentPage = index;
  }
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
      if (page->uses <= 0) page->uses = 1;
      kvoPageFree(page);
    }
  }
}

void kvoDocFreeKeepIPDoc(KVODoc* doc) {
  if (!doc) return;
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

void kvoDocAddUser(KVODoc* doc) {
  if (doc) __atomic_add_fetch(&doc->users, 1, __ATOMIC_ACQ_REL);
}

void kvoDocDropUser(KVODoc* doc) {
  if (doc) __atomic_sub_fetch(&doc->users, 1, __ATOMIC_ACQ_REL);
}
