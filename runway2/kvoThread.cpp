// Article threads for output: thread lists of a page, information entries and the thread
// macros.
#include "runway2/kvoThread.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoProgress.h"
#include "global/kvoQuad.h"
#include "global/utils.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "ipd/ipannot.h"
#include "ipd/ipd.h"
#include "ipd/ipthread.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/galley2.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/output.h"
#include "runway2/stats.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

// Pairs a macro name used in templates with the thread information key whose text replaces it.
struct InfoName {
  const char* macro;
  const char* key;
};

// THREAD and THREAD_TITLE both expand to the Title entry. The position in this table is what
// matchInfo stores as the row.
constexpr InfoName kInfo[] = {{"THREAD", "Title"},
                              {"THREAD_TITLE", "Title"},
                              {"THREAD_SUBJECT", "Subject"},
                              {"THREAD_AUTHOR", "Author"},
                              {"THREAD_KEY", "Keywords"}};

// Shared by matchInfo and expandInfo: a successful match overwrites row, and the expansion reads
// it, so an expansion must follow its own match before another name is matched.
struct ThreadInfoData {
  Runway* runway;
  int32_t row;  // the name last matched
};

// Returns 1 on an exact, case-sensitive hit and leaves the row for expandInfo. On a miss the row
// keeps its earlier value.
int matchInfo(const ichar* name, void* data) {
  auto* d = static_cast<ThreadInfoData*>(data);
  char narrow[100];
  // A name that cannot be converted into the 100-byte buffer counts as no match, not as an error.
  if (istrtoc(narrow, sizeof narrow, name)) return 0;
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof kInfo / sizeof kInfo[0]); i++) {
    if (strcmp(narrow, kInfo[i].macro) == 0) {
      d->row = i;
      return 1;
    }
  }
  return 0;
}

int expandInfo(ichar** cursor, ichar* end, void* data) {
  auto* d = static_cast<ThreadInfoData*>(data);
  const InfoName& row = kInfo[d->row];
  if (macroCheckDocument(d->runway, row.macro)) return KVO_ERR_NOT_IN_SCOPE;
  KVODoc* doc = runwayGetCurrentDoc(d->runway);
  // Outside a thread the information macros expand to nothing and succeed, whereas THREAD_ID
  // reports an error in the same situation.
  if (doc->currentThread < 0) return 0;
  ichar text[THREAD_INFO_UNITS + 1];
  // An empty or unreadable entry also expands to nothing. The error is cleared so that the
  // template expansion does not appear to have failed.
  if (threadInfo(doc, doc->currentThread, text, row.key) <= 0) {
    kvoClearError();
    return 0;
  }
  if (srepWrite(cursor, end, text)) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s macro", row.key);
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

int matchId(const ichar* name, void*) { return istrcmpc(name, "THREAD_ID") == 0; }

// Writes the current thread's number counted from 1, with at least two digits: index 4 gives "05"
// and index 122 gives "123". The optional argument is an offset added to the index, so index 4
// with argument 3 gives "08".
int writeId(ichar** cursor, ichar* end, int count, ichar** args, Runway* runway) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for THREAD_ID macro");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  if (macroCheckDocument(runway, "THREAD_ID")) return KVO_ERR_NOT_IN_SCOPE;
  KVODoc* doc = runwayGetCurrentDoc(runway);
  if (doc->currentThread < 0) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "No Currently Active Thread!");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  // Computed in 64 bits so that adding 1 or the offset cannot overflow.
  int64_t value = static_cast<int64_t>(doc->currentThread) + 1;
  if (count == 1) {
    int64_t sum = static_cast<int64_t>(doc->currentThread) + srepArgInt(args[0]);
    // An offset that leads before the first thread or beyond the int range falls back to thread 1:
    // index 2 with argument -5 gives sum -3 and writes "01". The result is not checked against the
    // document's thread count.
    value = sum < 0 || sum >= INT_MAX ? 1 : sum + 1;
  }
  char text[24];
  snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
  return srepWriteC(cursor, end, text);
}

int expandId(ichar** cursor, ichar* end, void* data) {
  return writeId(cursor, end, 0, nullptr, static_cast<Runway*>(data));
}

int expandIdArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  return writeId(cursor, end, count, args, static_cast<Runway*>(data));
}

}  // namespace

// Lists the threads whose first bead lies on the page; a thread that merely continues there is
// left out. It counts first, then fills a block of exactly that size, which passes to the caller.
// Null with count 0 means either no such thread or no memory, and only the memory case records an
// error.
int32_t* threadsOfPage(IPDoc* doc, int32_t pageIndex, int32_t* count) {
  *count = 0;
  int32_t threads = ipDocGetThreadCount(doc);
  auto startsHere = [&](int32_t t) {
    IPDict* thread = ipDocGetThread(doc, t);
    IPDict* first = thread ? ipThreadGetFirstBead(thread) : nullptr;
    bool here = first && ipBeadGetPageIndex(doc, first) == pageIndex;
    // A thread or bead that cannot be read just counts as not starting here, so its error must not
    // outlive the probe.
    kvoClearError();
    return here;
  };
  int32_t n = 0;
  for (int32_t t = 0; t < threads; t++) n += startsHere(t);
  if (n == 0) return nullptr;
  auto* list = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(n), "Thread list"));
  if (!list) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No room for thread list");
    return nullptr;
  }
  // The bound on *count keeps the second pass inside the block, whatever startsHere answers this
  // time.
  for (int32_t t = 0; t < threads && *count < n; t++)
    if (startsHere(t)) list[(*count)++] = t;
  return list;
}

// The buffer must hold THREAD_INFO_UNITS + 1 units. It is emptied first and again after a failed
// read, so a caller may use it without looking at the result. A null document, a missing thread
// and a failed read all return 0 with the error cleared.
int32_t threadInfo(KVODoc* doc, int32_t thread, ichar* buffer, const char* key) {
  buffer[0] = 0;
  IPDict* t = doc ? ipDocGetThread(kvoDocGetIPDoc(doc), thread) : nullptr;
  if (!t) {
    kvoClearError();
    return 0;
  }
  int32_t n = ipThreadGetiInfo(t, key, buffer, THREAD_INFO_UNITS + 1);
  if (n < 0) {
    buffer[0] = 0;
    kvoClearError();
    return 0;
  }
  return n;
}

int32_t threadTitle(KVODoc* doc, int32_t thread, ichar* buffer) { return threadInfo(doc, thread, buffer, "Title"); }

// Registers two targets: one for the information names, which needs its own record to remember the
// matched row, and one for THREAD_ID, which needs only the Runway. If the record cannot be
// allocated, THREAD_ID is still registered.
void threadMacrosRegister(Runway* runway) {
  auto* d = static_cast<ThreadInfoData*>(kvoCalloc(sizeof(ThreadInfoData), "Thread macro"));
  if (d) {
    d->runway = runway;
    SrepTarget* t = srepCreateTarget(matchInfo, expandInfo, nullptr, d);
    // Without a target nothing refers to the record, so it is freed here; otherwise it must stay
    // alive as the target's data.
    if (!t) free(d);
    macroAddTarget(runway, t);
  }
  macroAddRunwayTarget(runway, matchId, expandId, expandIdArgs);
}

// ---- gathering the beads of a thread

namespace {

// Analysis flag: pages are read in content order, beads do not order them.
constexpr uint32_t ANALYSE_CONTENT_ORDER = 0x20000000;

// Prefers the code already recorded for the failure, so a caller that got only a null pointer
// still returns a non-zero code.
int errorOr(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// Items ordered from the top of the page: the higher top first, then the higher bottom.
int compareItemTops(const void* a, const void* b) {
  // The array holds item pointers, so each argument is a pointer to a pointer. Larger coordinates
  // are higher on the page: an item with top 700 sorts before one with top 500.
  const DItem* x = *static_cast<DItem* const*>(a);
  const DItem* y = *static_cast<DItem* const*>(b);
  if (x->rect.top != y->rect.top) return x->rect.top > y->rect.top ? -1 : 1;
  if (x->rect.bottom != y->rect.bottom) return x->rect.bottom > y->rect.bottom ? -1 : 1;
  return 0;
}

// The galleys of a bead start a fresh chain: links analysis made to galleys of other beads
// would carry the output into another article.
void unlinkGalleys(DItem** items, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (items[i]->kind != DITEM_GALLEY) continue;
    auto* g = reinterpret_cast<DItemGalley*>(items[i]);
    // A neighbour is changed only if it still points back at this galley; one that has since been
    // linked elsewhere keeps its link.
    if (g->prevInChain && g->prevInChain->nextInChain == g) g->prevInChain->nextInChain = nullptr;
    if (g->nextInChain && g->nextInChain->prevInChain == g) g->nextInChain->prevInChain = nullptr;
    g->nextInChain = g->prevInChain = nullptr;
  }
}

// Walks the beads of one page from bead (thread order), appending each bead's first item to
// the Runway's item list and chaining galleys on from *last. The bead that ends the walk (on
// another page, or null at the end of the thread or back at first) goes to *stop. 0 or the
// failure's code.
int collectBeadsOfPage(KVOPage* page, IPDict* bead, IPDict* first, DItemGalley** last, IPDict** stop, bool analyse) {
  *stop = nullptr;
  KVODoc* doc = page->doc;
  Runway* runway = doc->runway;
  IPDoc* ipdoc = doc->ipdoc;
  // Stays set on return, including on failure; both callers clear it afterwards.
  page->beadCollecting = 1;
  // gatherThread asks for the analysis here, while threadBeadsOfPage passes false and works with
  // the items the page already has.
  if (analyse) {
    if (int rc = kvoPageAnalyse(page)) return rc;
  }
  KVOBuffer* found = kvoBufferCreateX();
  if (!found) return errorOr(KVO_ERR_MEMORY);
  int rc = 0;
  while (bead) {
    KVORect rect;
    // A bead without a readable rectangle contributes nothing, but the walk goes on to the next
    // one.
    if (ipAnnotGetRect(bead, &rect) == 0) {
      kvoRectRotate(page->space, &rect);
      kvoProgressMessage(runwayGetProgress(runway), 1, "Gathering article beads...%d", ipBeadGetIndex(bead) + 1);
      kvoBufferClear(found);
      int32_t n = ditemCollectInRect(found, page, &rect);
      auto** items = reinterpret_cast<DItem**>(kvoBufferGetData(found));
      if (n > 0) {
        // Sorting comes before linking because the order of the array is the order handed to
        // ditemLinkThread. A failure breaks out instead of returning, so that the buffer is still
        // freed below.
        if ((rc = shell_sort(items, static_cast<size_t>(n), sizeof(DItem*), compareItemTops)) != 0) break;
        unlinkGalleys(items, n);
        *last = ditemLinkThread(items, n, *last);
        // Just the first item is listed, since eachListedItem reaches the others through their
        // next pointers. Listing them all would visit them repeatedly.
        if ((rc = runwayAddDisplayItems(runway, reinterpret_cast<void* const*>(items), 1)) != 0) break;
      }
    }
    kvoClearError();
    IPDict* next = ipBeadGetNext(bead);
    // The thread is over when there is no next bead, when the ring closes at first, or when the
    // next bead has no valid index. A null bead then tells the caller to stop.
    if (!next || next == first || ipBeadGetIndex(next) < 0) {
      bead = nullptr;
      break;
    }
    bead = next;
    // Leaves bead on the first one belonging to another page, which is where gatherThread resumes.
    if (ipBeadGetPageIndex(ipdoc, bead) != page->index) break;
  }
  kvoBufferFree(found);
  kvoClearError();
  *stop = rc ? nullptr : bead;
  return rc;
}

// Every item of the Runway's item list and its siblings, in order.
template <typename Visit>
void eachListedItem(Runway* runway, Visit visit) {
  // The next pointer is read after the visit, so a visitor must not free the item or relink its
  // siblings.
  int32_t count = 0;
  void** items = runwayGetDisplayItems(runway, &count);
  for (int32_t i = 0; items && i < count; i++)
    for (DItem* item = static_cast<DItem*>(items[i]); item; item = item->next) visit(item);
}

// Resets the output marks of the listed items and of the marked galleys that follow them in their
// chains, which need not be listed themselves. The chain walk stops at the first unmarked galley,
// so it also ends on a chain that loops, because the galleys already passed are cleared.
void clearWritten(Runway* runway) {
  eachListedItem(runway, [](DItem* item) {
    item->output = 0;
    if (item->kind == DITEM_GALLEY)
      for (DItemGalley* g = reinterpret_cast<DItemGalley*>(item)->nextInChain; g; g = g->nextInChain) {
        if (!g->head.output) break;
        g->head.output = 0;
      }
  });
}

// Fills the Runway's item list with the thread's beads, page after page. 0 or the failure's
// code.
int gatherThread(KVODoc* doc, int32_t thread) {
  IPDoc* ipdoc = doc->ipdoc;
  IPDict* t = ipDocGetThread(ipdoc, thread);
  IPDict* first = t ? ipThreadGetFirstBead(t) : nullptr;
  kvoClearError();
  // A thread without beads is not a failure: the item list simply stays empty.
  if (!first) return 0;
  // 1. the statistics pre-scan of every page of the thread
  int32_t beads = ipThreadGetBeadCount(t);
  IPDict* bead = first;
  // Bounded both by the bead count and by the return to the first bead, so a damaged ring cannot
  // keep it running.
  for (int32_t k = 0; bead && k < beads; k++) {
    int32_t index = ipBeadGetPageIndex(ipdoc, bead);
    // Pages already marked in the statistics map are skipped, so a page holding several beads need
    // not be scanned again once its entry is set.
    if (index >= 0 && index < doc->pageCount && doc->statMap && !doc->statMap[index])
      if (int rc = statsGatherPage(doc, index)) return rc;
    bead = ipBeadGetNext(bead);
    if (bead == first) break;
  }
  kvoClearError();
  // Runs once after the scan of all the thread's pages and before the walk below analyses them.
  statsSort(doc);
  // 2. the walk, one page at a time
  DItemGalley* last = nullptr;
  bead = first;
  // Each round handles at least one bead, so the guard ends the walk even if the beads never lead
  // back to the first.
  for (int32_t guard = 0; bead && guard <= beads; guard++) {
    KVOPage* page = kvoDocGetPage(doc, ipBeadGetPageIndex(ipdoc, bead));
    if (!page) return errorOr(KVO_ERR_RANGE);
    IPDict* stop = nullptr;
    // last is carried from page to page, which lets the galley chain run across page boundaries.
    int rc = collectBeadsOfPage(page, bead, first, &last, &stop, true);
    page->beadCollecting = 0;
    if (rc) return rc;
    bead = stop;
  }
  // 3. paragraphs split across bead boundaries
  eachListedItem(doc->runway, [](DItem* item) {
    if (item->kind != DITEM_GALLEY) return;
    auto* g = reinterpret_cast<DItemGalley*>(item);
    // Done after the whole walk, because a galley's follower may come from a page that was
    // gathered later.
    if (g->nextInChain) chainContinueParagraph(g, g->nextInChain);
  });
  return 0;
}

int checkThreadIndex(KVODoc* doc, int32_t thread) {
  int32_t count = kvoDocGetThreadCount(doc);
  if (thread < 0 || thread >= count) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Doc has only %d threads", count);
    return KVO_ERR_RANGE;
  }
  return 0;
}

// Steps 1 and 2 of a thread's output: thread mode on, the item list holding the thread.
int startThread(KVODoc* doc, int32_t thread) {
  // Must come before thread mode is switched on: threadOutput recognises a rejected index by the
  // mode still being off.
  if (int rc = checkThreadIndex(doc, thread)) return rc;
  Runway* runway = doc->runway;
  runway->threadMode = 1;
  kvoDocSetCurrentThread(doc, thread);
  runwayResetDisplayItems(runway);
  int rc = gatherThread(doc, thread);
  // Marks left by an earlier output would make threadOutput skip these items. They are cleared
  // even when gathering failed part way.
  clearWritten(runway);
  return rc;
}

}  // namespace

// Writes one thread between the start and end markup of the THREAD section. The first failure
// stops further items and the end markup, but the clean-up below still runs.
int threadOutput(KVODoc* doc, KVOStyle* style, int32_t thread) {
  if (!doc || !style) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "threadOutput");
    return KVO_ERR_INVALID_ARG;
  }
  Runway* runway = doc->runway;
  int rc = startThread(doc, thread);
  // A range error can also come from gatherThread when a page is unavailable. Thread mode is on in
  // that case, so the clean-up must not be skipped.
  if (rc == KVO_ERR_RANGE && !runway->threadMode) return rc;
  kvoProgressMessage(runwayGetProgress(runway), 1, "Outputting text");
  if (!rc) {
    rc = outputSectionMarkup(doc, style, KVO_SECTION_THREAD, 1);
    eachListedItem(runway, [&](DItem* item) {
      // Items already marked are passed over, so text written earlier as part of a chain is not
      // repeated.
      if (!rc && !item->output) rc = ditemOutput(item, style, 0);
    });
    if (!rc) rc = outputSectionMarkup(doc, style, KVO_SECTION_THREAD, 0);
  }
  // The marks are reached through the item list, so they are cleared before the list is reset, and
  // both happen before the pages are released.
  clearWritten(runway);
  runway->threadMode = 0;
  runwayResetDisplayItems(runway);
  kvoDocFreePages(doc);
  return rc;
}

// Returns a new array of borrowed pictures. Unlike threadOutput it leaves the item list and the
// pages in place, because the pointers refer to the items gathered there. Null with count 0 stands
// for no pictures as well as for failure.
DItemPicture** threadImages(KVODoc* doc, int32_t thread, int32_t* count) {
  *count = 0;
  if (!doc) return nullptr;
  Runway* runway = doc->runway;
  int rc = startThread(doc, thread);
  runway->threadMode = 0;
  if (rc) return nullptr;
  int32_t n = 0;
  eachListedItem(runway, [&](DItem* item) { n += item->kind == DITEM_PICTURE; });
  if (n == 0) return nullptr;
  auto** list = static_cast<DItemPicture**>(kvoMalloc(sizeof(DItemPicture*) * static_cast<size_t>(n), "Thread Image array"));
  if (!list) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for thread image store");
    return nullptr;
  }
  eachListedItem(runway, [&](DItem* item) {
    if (item->kind == DITEM_PICTURE && *count < n) list[(*count)++] = reinterpret_cast<DItemPicture*>(item);
  });
  return list;
}

// Analyses the thread's pages that are not loaded yet, without building an item list or output. A
// null document returns 0, and the first page that fails ends the loop.
int threadLoadPagesByIndex(KVODoc* doc, int32_t thread) {
  if (!doc) return 0;
  if (int rc = checkThreadIndex(doc, thread)) return rc;
  IPDoc* ipdoc = doc->ipdoc;
  IPDict* t = ipDocGetThread(ipdoc, thread);
  IPDict* first = t ? ipThreadGetFirstBead(t) : nullptr;
  int32_t beads = first ? ipThreadGetBeadCount(t) : 0;
  kvoClearError();
  Runway* runway = doc->runway;
  // The previous mode is restored at the end rather than switched off, so a call made while thread
  // mode is on does not end it.
  uint8_t mode = runway->threadMode;
  runway->threadMode = 1;
  int rc = 0;
  IPDict* bead = first;
  for (int32_t k = 0; !rc && bead && k < beads; k++) {
    int32_t index = ipBeadGetPageIndex(ipdoc, bead);
    if (index >= 0 && !kvoDocIsPageLoaded(doc, index)) {
      KVOPage* page = kvoDocGetPage(doc, index);
      rc = page ? kvoPageAnalyse(page) : errorOr(KVO_ERR_RANGE);
    }
    bead = ipBeadGetNext(bead);
    if (bead == first) break;
  }
  runway->threadMode = mode;
  // Errors from reading beads are dropped only on success; after a failure the record stays for
  // the caller.
  if (!rc) kvoClearError();
  return rc;
}

// Links the items of one page in the bead order of the threads that touch it, using the Runway's
// item list as working space. Whatever the list held before is lost, except when the content-order
// flag makes it return early.
int threadBeadsOfPage(KVOPage* page) {
  if (!page || !page->doc || !page->doc->ipdoc) return 0;
  KVODoc* doc = page->doc;
  uint32_t flags1 = 0, flags2 = 0;
  kvoDocGetFlags(doc, &flags1, &flags2);
  if (flags1 & ANALYSE_CONTENT_ORDER) return 0;
  Runway* runway = doc->runway;
  IPDoc* ipdoc = doc->ipdoc;
  runwayResetDisplayItems(runway);
  int rc = 0;
  int32_t threads = ipDocGetThreadCount(ipdoc);
  for (int32_t t = 0; !rc && t < threads; t++) {
    IPDict* thread = ipDocGetThread(ipdoc, t);
    IPDict* first = thread ? ipThreadGetFirstBead(thread) : nullptr;
    int32_t beads = first ? ipThreadGetBeadCount(thread) : 0;
    IPDict* bead = first;
    // Looks for the thread's first bead on this page; coming back to the start means there is
    // none.
    for (int32_t k = 0; bead && k < beads; k++) {
      if (ipBeadGetPageIndex(ipdoc, bead) == page->index) break;
      bead = ipBeadGetNext(bead);
      if (bead == first) bead = nullptr;
    }
    kvoClearError();
    // The search can also run out of count with bead still set, so the page is tested again before
    // collecting.
    if (!bead || (beads > 0 && ipBeadGetPageIndex(ipdoc, bead) != page->index)) continue;
    // Starts at null for each thread so that galleys of different articles are not chained
    // together.
    DItemGalley* last = nullptr;
    IPDict* stop = nullptr;
    rc = collectBeadsOfPage(page, bead, first, &last, &stop, false);
    page->threadMark = 1;
  }
  // The chained galleys keep their bead order through the later chain passes.
  eachListedItem(runway, [](DItem* item) {
    if (item->kind == DITEM_GALLEY && (item->flags & DITEM_FLAG_THREAD)) item->itemFlags |= DITEM_THREAD_CHAINED;
  });
  // Needs the item list to find the marked items, so it precedes the reset.
  clearWritten(runway);
  runwayResetDisplayItems(runway);
  page->beadCollecting = 0;
  return rc;
}
