// The Runway engine instance. The record is one cleared block; limits sit at their indices in
// a fixed table; the nozzle stack holds at most 40 nozzles (top -1 when empty); the display
// items live in a buffer of pointers and the image names in a buffer of terminated strings.
// runwayFree releases everything the instance owns in reverse order of creation.
#include "runway2/runway.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/date_srep.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/lookup.h"
#include "global/nozzle.h"
#include "global/prefsRead.h"
#include "global/srep.h"
#include "ipd/ipd.h"
#include "ipd/ipnametree.h"
#include "ipd/ippagelabel.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/entity.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/proForma.h"
#include "runway2/hyphen.h"
#include "runway2/macros.h"
#include "runway2/render.h"

namespace {

// One row ties a limit's slot to its settings key and default. runwayCreate and runwayReadLimits
// both walk the table and write by index without a check, so every index must lie below
// RUNWAY_LIMIT_COUNT.
struct LimitDefault {
  int32_t index;
  const char* key;
  int32_t value;
};

// The LIMITS keys in the order settings are read, with their defaults.
constexpr LimitDefault kLimits[] = {
    {RUNWAY_LIMIT_MAX_WORDS_IN_HEADING, "MaxWordsInHeading", 30},
    {RUNWAY_LIMIT_MIN_BUFF_SIZE, "MinBuffSize", 4096},
    {RUNWAY_LIMIT_BIG_GAP_RATIO, "BigGapRatio", 4},
    {RUNWAY_LIMIT_BREAK_OUT_LINES, "BreakOutLines", 6},
    {RUNWAY_LIMIT_BREAK_OUT_LEN, "BreakOutLen", 20},
    {RUNWAY_LIMIT_FONT_SIZE_DIFF, "FontSizeDiff", 18},
    {RUNWAY_LIMIT_PARA_FONT_DIFF, "ParaFontDiff", 0},
    {RUNWAY_LIMIT_TABLE_SPACING, "TableSpacingFactor", 1},
    {RUNWAY_LIMIT_MIN_FONT_SIZE, "MinFontSize", 40},
    {RUNWAY_LIMIT_MIN_ANAL_ACCURACY, "MinAnalAccuracy", 0},
    {RUNWAY_LIMIT_SUPERSCRIPT_RATIO, "SuperScriptSizeRatio", 85},
    {RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO, "FontSizeGapRatio", 75},
    {RUNWAY_LIMIT_PAGE_COMPLEXITY, "PageComplexity", 10000},
    {RUNWAY_LIMIT_ANGLE_DIFF, "AngleDiffLimit", 1},
    {RUNWAY_LIMIT_GALLEY_TOLERANCE, "GalleyTolerance", 50},
};

// Guards the accessors, whose index comes from the caller.
bool validIndex(int32_t index) { return index >= 0 && index < RUNWAY_LIMIT_COUNT; }

// Expands text with buffers doubling from the MinBuffSize limit; the result is a new istr.
istr expandUnits(Runway* runway, const ichar* units, int32_t* length) {
  // The limit can come from the settings as 0 or a negative number. At least 2 is needed for the
  // doubling to make progress: 0 would stay 0 and the loop would not end.
  int64_t size = runway->limits[RUNWAY_LIMIT_MIN_BUFF_SIZE];
  if (size < 2) size = 2;
  while (size < RUNWAY_EXPAND_BOUND) {
    ichar* buf = static_cast<ichar*>(kvoCalloc(static_cast<size_t>(size) * sizeof(ichar), "Parse Text buff"));
    if (!buf) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "macro expansion");
      return nullptr;
    }
    // Goes in as the buffer's capacity in characters, not bytes, and is read as the result's
    // length after success.
    int32_t n = static_cast<int32_t>(size);
    int rc = srepExpand(runway->srep, buf, &n, units, nullptr);
    if (rc == 0) {
      *length = n;
      // The buffer passes to the caller, who releases it with free().
      return buf;
    }
    free(buf);
    // Only a full buffer is worth another try; any other failure would come back at every size.
    if (rc != KVO_ERR_BUFFER_TOO_SMALL) return nullptr;
    // The next try expands the text from its start, 8192 characters after 4096, so macros with
    // side effects run again.
    size *= 2;
    // The next try records again whatever the macros find on the way.
    if (size < RUNWAY_EXPAND_BOUND) kvoClearError();
  }
  // The engine's code 1 is recorded already unless no buffer size could be tried.
  if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", "");
  return nullptr;
}

}  // namespace

// Builds the instance in order of dependence: limits, macros, word list path, entities and pro
// forma, then the buffers. After the record exists, each failure goes through runwayFree, which
// therefore has to cope with a half-built instance.
Runway* runwayCreate(const char* wordListPath) {
  Runway* r = static_cast<Runway*>(kvoCalloc(sizeof(Runway), "Runway"));
  if (!r) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Cannot create Runway");
    return nullptr;
  }
  // Must come before the first expansion, which takes its starting size from MinBuffSize. The
  // limitSet marks stay 0, so a default can be told from a value that was set.
  for (const LimitDefault& d : kLimits) r->limits[d.index] = d.value;
  // Roman page labels from 4000 on: capital letters stand for thousands.
  ipPageLabelSetRomanFn(romanNumeral);
  // The counter is raised before use, so the first target id is 0.
  r->linkTargetCounter = -1;
  // Needed before runwayFree can run: a top of 0 would mean that one nozzle is on the stack.
  r->nozzleTop = -1;
  r->currentProForma = -1;
  r->rowCounterValid = 1;
  if (runwayRegisterMacros(r)) {
    runwayFree(r);
    return nullptr;
  }
  // Macros registered above are expanded for real from here; the word list path below depends on
  // that.
  r->srep->checkOnly = 0;
  if (wordListPath && *wordListPath) {
    int32_t n = 0;
    // The path may contain macros, so it can be expanded only after they have been registered.
    char* expanded = runwayExpandMacros(r, wordListPath, &n);
    if (!expanded || !prefsResolveInclude(r->wordListFile, sizeof r->wordListFile, expanded, "")) {
      // The message shows the expanded path if there is one, so it has to be recorded before that
      // text is freed.
      KVO_SET_ERROR(KVO_ERR_OPEN, "Wordlist '%s'", expanded ? expanded : wordListPath);
      free(expanded);
      runwayFree(r);
      return nullptr;
    }
    free(expanded);
  }
  // Entities come first because their names are the macros in the default pro forma's pattern,
  // which is expanded to build its scheme.
  if (entitiesCreateStandard(r) || proFormaCreateDefault(r)) {
    runwayFree(r);
    return nullptr;
  }
  // A word list that cannot be loaded leaves the instance without words.
  r->wordList = wordListLoad(r->wordListFile, &r->wordCount);
  r->displayItemBuffer = kvoBufferCreateX();
  if (!r->displayItemBuffer) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Display list buffer");
    runwayFree(r);
    return nullptr;
  }
  r->imageNames = kvoBufferCreateX();
  if (!r->imageNames) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Image names buffer");
    runwayFree(r);
    return nullptr;
  }
  // Steps that are allowed to fail, such as loading the word list, may have left an error; a
  // successful creation ends without one.
  kvoClearError();
  return r;
}

// Accepts null and partly built instances. The current document, style and progress bar are not
// released here; they stay with whoever set them.
void runwayFree(Runway* r) {
  if (!r) return;
  wordListFree(r->wordList);
  // Must precede the closing of the run nozzle. If that nozzle is on the stack, popping it closes
  // it and clears runNozzle, so the next line does not close it a second time.
  runwayPopAllNozzles(r);
  kvoNozzleClose(r->runNozzle);
  runwayFreeWordMaps(r);
  for (int32_t i = 0; i < r->entityCount; i++) entityFree(r->entities[i]);
  for (int32_t i = 0; i < r->proFormaCount; i++) proFormaFree(r->proFormas[i]);
  runwayFreeAnnotItems(r);
  kvoBufferFree(r->displayItemBuffer);
  kvoBufferFree(r->imageNames);
  srepFree(r->srep);
  free(r);
}

// A bad index or a null instance gives 0, which cannot be told from a limit whose value is 0, such
// as the default of ParaFontDiff.
int32_t runwayGetLimit(const Runway* r, int32_t index) {
  return r && validIndex(index) ? r->limits[index] : 0;
}

// Changes the value only. A caller that wants the limit to count as set also calls
// runwayMarkLimitSet, whereas runwayReadLimits does both.
void runwaySetLimit(Runway* r, int32_t index, int32_t value) {
  if (r && validIndex(index)) r->limits[index] = value;
}

void runwayMarkLimitSet(Runway* r, int32_t index) {
  if (r && validIndex(index)) r->limitSet[index] = 1;
}

int32_t runwayLimitIsSet(const Runway* r, int32_t index) {
  return r && validIndex(index) ? r->limitSet[index] : 0;
}

int32_t runwayBigGapRatioSet(const Runway* r) { return runwayLimitIsSet(r, RUNWAY_LIMIT_BIG_GAP_RATIO); }

void runwayReadLimits(Runway* r, const prefs* settings) {
  if (!r || !settings || !prefsFindSection(settings, RUNWAY_LIMITS_SECTION)) return;
  for (const LimitDefault& d : kLimits) {
    char* value = prefsGetStr(settings, RUNWAY_LIMITS_SECTION, d.key);
    // A key that is absent leaves both the value and its mark as they were.
    if (!value) continue;
    // Text that is not a number reads as 0 and still counts as set; there is no range check here,
    // so users of a limit guard themselves, as expandUnits does.
    r->limits[d.index] = atoi(value);
    r->limitSet[d.index] = 1;
    free(value);
  }
}

// ---- WordMap tables

int runwayLoadWordMap(Runway* r, const char* path) {
  if (!r || !path || !*path) return 0;
  // The file is loaded before anything is changed, so a failed load leaves the present table in
  // use.
  LookupList* list = lookupListLoad(path);
  if (!list) return kvoErrorCode();
  for (int32_t i = 0; i < r->wordMapCount; i++) {
    // Every table is stored under the same fixed name, so a second load replaces the first in its
    // slot and the count stays the same.
    if (strcmp(r->wordMapNames[i], RUNWAY_WORDMAP_NAME) == 0) {
      // Pointers handed out earlier by runwayFindWordMap for this table are invalid from here on.
      lookupListFree(r->wordMaps[i]);
      r->wordMaps[i] = list;
      return 0;
    }
  }
  if (r->wordMapCount >= RUNWAY_MAX_WORDMAPS) {
    // Until it is stored in the instance, the new list belongs to this function, so each failure
    // path frees it.
    lookupListFree(list);
    KVO_SET_ERROR(KVO_ERR_LIMIT, "Too many luts loaded");
    return KVO_ERR_LIMIT;
  }
  // The size of the literal includes its terminator, so the memcpy below copies a complete string.
  char* name = static_cast<char*>(kvoMalloc(sizeof RUNWAY_WORDMAP_NAME, "WordMap name"));
  if (!name) {
    lookupListFree(list);
    return KVO_ERR_MEMORY;
  }
  memcpy(name, RUNWAY_WORDMAP_NAME, sizeof RUNWAY_WORDMAP_NAME);
  r->wordMaps[r->wordMapCount] = list;
  r->wordMapNames[r->wordMapCount] = name;
  // Raised only when both the list and its name are in place, since lookups compare the name of
  // every slot below the count.
  r->wordMapCount++;
  return 0;
}

// Compares names exactly, including case. The table remains owned by the instance.
LookupList* runwayFindWordMap(const Runway* r, const char* name) {
  if (!r || !name) return nullptr;
  for (int32_t i = 0; i < r->wordMapCount; i++)
    if (strcmp(r->wordMapNames[i], name) == 0) return r->wordMaps[i];
  return nullptr;
}

int32_t runwayGetTableCount(const Runway* r) { return r ? r->wordMapCount : 0; }

void runwayFreeWordMaps(Runway* r) {
  if (!r) return;
  for (int32_t i = 0; i < r->wordMapCount; i++) {
    lookupListFree(r->wordMaps[i]);
    free(r->wordMapNames[i]);
    // Clearing the slots and the count leaves an empty set, so the function may be called twice
    // and tables may be loaded again afterwards.
    r->wordMaps[i] = nullptr;
    r->wordMapNames[i] = nullptr;
  }
  r->wordMapCount = 0;
}

// ---- entities and pro formas

int32_t runwayGetEntityCount(const Runway* r) { return r ? r->entityCount : 0; }
// Empty slots are skipped but still counted, so the result is the entity's index in the table, not
// its rank among those present.
int32_t runwayFindEntity(const Runway* r, const char* name) {
  for (int32_t i = 0; r && name && i < r->entityCount; i++)
    if (r->entities[i] && strcmp(r->entities[i]->name, name) == 0) return i;
  return -1;
}

// Empties the markup and the fonts but keeps the slots, so entity indices stay valid. It stops at
// the first failure, with the entities before that one already cleared.
int runwayClearEntities(Runway* r) {
  for (int32_t i = 0; r && i < r->entityCount; i++) {
    if (!r->entities[i]) continue;
    int rc = entitySetMarkup(r, i, "", "");
    if (!rc) rc = entityClearFonts(r, i);
    if (rc) {
      KVO_SET_ERROR(rc, "Error in clearing entities");
      return rc;
    }
  }
  return 0;
}

int32_t runwayGetProFormaCount(const Runway* r) { return r ? r->proFormaCount : 0; }
int32_t runwayGetCurrentProForma(const Runway* r) { return r ? r->currentProForma : -1; }

// Returns the lowest index if several have the name; unnamed and empty slots are passed over.
int32_t runwayFindStoryProForma(const Runway* r) {
  for (int32_t i = 0; r && i < r->proFormaCount; i++)
    if (r->proFormas[i] && r->proFormas[i]->name && strcmp(r->proFormas[i]->name, "Story") == 0) return i;
  return -1;
}

// ---- display items and image names

void runwayResetDisplayItems(Runway* r) {
  if (!r) return;
  // Only the list of pointers is emptied; the items themselves are not freed.
  r->displayItemCount = 0;
  r->displayItems = nullptr;
  kvoBufferClear(r->displayItemBuffer);
}

int runwayAddDisplayItems(Runway* r, void* const* items, int32_t n) {
  if (!r || n <= 0) return 0;
  // Copies the pointers, not the items: three items add 24 bytes where pointers have 8. The items
  // must outlive the list.
  int rc = kvoBufferAppend(r->displayItemBuffer, items, static_cast<size_t>(n) * sizeof(void*));
  if (rc) return rc;
  // Reached only after a successful append, so a failure leaves the count matching the buffer.
  r->displayItemCount += n;
  // Appending may move the buffer, so the pointer is fetched again each time; an array obtained
  // earlier from runwayGetDisplayItems may no longer be valid.
  r->displayItems = reinterpret_cast<void**>(kvoBufferGetData(r->displayItemBuffer));
  return 0;
}

void** runwayGetDisplayItems(const Runway* r, int32_t* count) {
  if (count) *count = r ? r->displayItemCount : 0;
  return r ? r->displayItems : nullptr;
}

// Prepares the list for another output. Galleys chained after a listed one are reached through
// their chain, so their marks are cleared here too.
void runwayResetDisplayItemMarks(Runway* r) {
  if (!r) return;
  DItem** items = reinterpret_cast<DItem**>(r->displayItems);
  for (int32_t i = 0; items && i < r->displayItemCount; i++) {
    DItem* item = items[i];
    if (!item) continue;
    item->output = 0;
    if (item->kind == DITEM_GALLEY)
      for (DItemGalley* g = reinterpret_cast<DItemGalley*>(item)->nextInChain; g; g = g->nextInChain) g->head.output = 0;
  }
  // The scheme counts describe the current output as well; left standing, they would carry the
  // last output's items into the next one.
  if (ProForma* p = proFormaCurrent(r))
    for (SchemeNode* n = p->schemes; n; n = n->next) n->count = 0;
}

int runwayOutputDisplayItems(Runway* r, KVOStyle* style) {
  if (!r || r->displayItemCount == 0) return 0;
  // Without this, items written by an earlier output would be skipped as done.
  runwayResetDisplayItemMarks(r);
  DItem** items = reinterpret_cast<DItem**>(r->displayItems);
  for (int32_t i = 0; i < r->displayItemCount; i++) {
    for (DItem* entry = items[i]; entry;) {
      // Set before the item is written, so that code run during its output finds the document on
      // that item's page.
      if (entry->page && entry->page->doc) entry->page->doc->currentPage = entry->page->index;
      // Tested at the moment of each visit, because writing one item may already have written
      // others further on. The first error ends the output, leaving the marks of the items written
      // so far.
      if (!entry->output) {
        if (int rc = ditemOutput(entry, style, 0)) return rc;
      }
      // Only a galley has a chain. The casts between item and galley rely on head being the
      // galley's first member.
      DItemGalley* next = entry->kind == DITEM_GALLEY ? reinterpret_cast<DItemGalley*>(entry)->nextInChain : nullptr;
      entry = next ? &next->head : nullptr;
    }
  }
  return 0;
}

void runwayClearImageNames(Runway* r) {
  if (!r) return;
  kvoBufferClear(r->imageNames);
  r->imageNameCount = 0;
}

int runwayAddImageName(Runway* r, const char* name) {
  if (!r || !name) return 0;
  // Each name is stored with its terminator, directly after the one before: "a.jpg" and "b.png"
  // take 12 bytes. Readers need the count, since nothing marks the end of the list.
  int rc = kvoBufferAppend(r->imageNames, name, strlen(name) + 1);
  if (rc == 0) r->imageNameCount++;
  return rc;
}

const char* runwayGetImageNames(const Runway* r, int32_t* count) {
  if (count) *count = r ? r->imageNameCount : 0;
  // Without names the result is null rather than an empty text. The pointer leads into the buffer,
  // so adding or clearing names can invalidate it.
  if (!r || !r->imageNameCount) return nullptr;
  return reinterpret_cast<const char*>(kvoBufferGetData(r->imageNames));
}

// ---- the macro cursor

void runwaySetCurrentDoc(Runway* r, KVODoc* doc) {
  // The document is borrowed; the instance does not free it.
  if (r) r->currentDoc = doc;
}

KVODoc* runwayGetCurrentDoc(const Runway* r) { return r ? r->currentDoc : nullptr; }

void runwaySetCurrentStyle(Runway* r, KVOStyle* style) {
  if (r) r->currentStyle = style;
}

KVOStyle* runwayGetCurrentStyle(const Runway* r) { return r ? r->currentStyle : nullptr; }

void runwaySetCheckOnly(Runway* r, int32_t on) {
  // The switch lives in the macro engine, not in the instance; without an engine the call does
  // nothing and the getter reports 0.
  if (r && r->srep) r->srep->checkOnly = on;
}

int32_t runwayGetCheckOnly(const Runway* r) { return r && r->srep ? r->srep->checkOnly : 0; }
Srep* runwayGetSrep(const Runway* r) { return r ? r->srep : nullptr; }

// ---- nozzle stack

int runwayPushNozzle(Runway* r, nozzle* n) {
  if (!r) return KVO_ERR_INVALID_ARG;
  // With 40 places the highest top is 39; at that point the next push is refused and the nozzle
  // stays with the caller. After a successful push the stack closes it when it is popped.
  if (r->nozzleTop + 1 >= RUNWAY_MAX_NOZZLES) {
    KVO_SET_ERROR(KVO_ERR_STACK_OVERFLOW, "Too many nozzles");
    return KVO_ERR_STACK_OVERFLOW;
  }
  r->nozzles[++r->nozzleTop] = n;
  return 0;
}

// Hands the top nozzle to the caller without closing it. Unlike runwayPopNozzle, it leaves
// runNozzle alone.
nozzle* runwayTakeNozzle(Runway* r) {
  if (!r || r->nozzleTop < 0) {
    KVO_SET_ERROR(KVO_ERR_STACK_UNDERFLOW, "Nozzle stack");
    return nullptr;
  }
  nozzle* n = r->nozzles[r->nozzleTop];
  r->nozzles[r->nozzleTop--] = nullptr;
  return n;
}

int runwayPopNozzle(Runway* r) {
  // Tested here as well as in runwayTakeNozzle, whose null result could also be a null that had
  // been pushed.
  if (!r || r->nozzleTop < 0) {
    KVO_SET_ERROR(KVO_ERR_STACK_UNDERFLOW, "Nozzle stack");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  nozzle* n = runwayTakeNozzle(r);
  if (n == r->runNozzle) {  // the kept run nozzle, taken off by another: it goes now
    // Forgotten before it is closed, since runwayFree closes whatever runNozzle still points to.
    r->runNozzle = nullptr;
    r->runNozzleBusy = 0;
  }
  kvoNozzleClose(n);
  return 0;
}

void runwayPopAllNozzles(Runway* r) {
  while (r && r->nozzleTop >= 0) runwayPopNozzle(r);
}

// Looks at the top without removing it; the nozzle still belongs to the stack.
nozzle* runwayGetNozzle(const Runway* r) { return r && r->nozzleTop >= 0 ? r->nozzles[r->nozzleTop] : nullptr; }

// ---- other fields

ProgBar* runwayGetProgress(const Runway* r) { return r ? r->progress : nullptr; }

// The progress bar is also passed on to the ipd library, even when there is no instance.
void runwaySetProgress(Runway* r, ProgBar* progress) {
  if (r) r->progress = progress;
  ipSetProgress(progress);
}

int runwaySetBaseDir(Runway* r, const char* folder) {
  if (!r) return 0;
  size_t n = folder ? strlen(folder) : 0;
  // A length equal to RUNWAY_PATH_MAX is refused too, as the terminator needs the last byte. The
  // old folder is kept on refusal.
  if (n >= RUNWAY_PATH_MAX) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Base folder too long");
    return KVO_ERR_INVALID_ARG;
  }
  // A null folder has length 0, so nothing is copied and the base folder becomes empty.
  if (n) memcpy(r->baseDir, folder, n);
  r->baseDir[n] = 0;
  return 0;
}

const char* runwayGetBaseDir(const Runway* r) { return r ? r->baseDir : ""; }
ichar* runwayGetText(Runway* r) { return r ? r->text : nullptr; }

void runwaySetEditFlag(Runway* r, uint8_t flag) {
  if (r) r->editFlag = flag;
}

void runwaySetHyphenHook(Runway* r) {
  if (!r) return;
  r->wordCheck = hyphenSpellCheck;
  r->wordCheckContext = nullptr;
}

void runwaySetAnnotItems(Runway* r, KVOAnnotItem* list) {
  // The instance takes the list over and frees it in the end. The previous list is not freed here,
  // so a caller replacing one calls runwayFreeAnnotItems first.
  if (r) r->annotItems = list;
}

void runwayFreeAnnotItems(Runway* r) {
  if (!r) return;
  kvoAnnotItemsFree(r->annotItems);
  // Cleared so that a second call, or runwayFree later, does not free the list again.
  r->annotItems = nullptr;
}

int runwayAddCropBox(Runway* r, int32_t page, const KVORect* rect) {
  if (!r || !rect) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "runwayAddCropBox");
    return KVO_ERR_INVALID_ARG;
  }
  KVOAnnotItem* item = kvoAnnotItemCreate(KVO_ANNOT_CROP_BOX, rect, page, page);
  if (!item) return kvoErrorCode();
  // Walks to the last link so that crop boxes keep the order in which they were added; an empty
  // list needs no special case, as the walk starts at the head pointer itself.
  KVOAnnotItem** tail = &r->annotItems;
  while (*tail) tail = &(*tail)->next;
  *tail = item;
  return 0;
}

void runwayFreeCropBoxes(Runway* r) {
  if (!r) return;
  // p points to the link that leads to the item, so the head and later items are unlinked alike
  // and the other annotations keep their order.
  for (KVOAnnotItem** p = &r->annotItems; *p;) {
    KVOAnnotItem* item = *p;
    if (item->kind && strcmp(ipNameGetStr(item->kind), KVO_ANNOT_CROP_BOX) == 0) {
      *p = item->next;
      // The free call releases a whole list, so the item is cut off first; otherwise the items
      // after it would go too.
      item->next = nullptr;
      kvoAnnotItemsFree(item);
    } else {
      // Advances only past an item that stays; after a removal p already leads to the next one.
      p = &item->next;
    }
  }
}

// Counts 0, 1, 2 and so on for the life of the instance; without an instance the result is 0 as
// well.
int32_t runwayNextTargetId(Runway* r) { return r ? ++r->linkTargetCounter : 0; }

// ---- expansion

istr runwayExpandIstr(Runway* r, const ichar* text, int32_t* length) {
  int32_t n = 0;
  // Set before the checks, so the length is 0 on every failure.
  if (length) *length = 0;
  if (!r || !r->srep || !text) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "runwayExpandMacros");
    return nullptr;
  }
  istr out = expandUnits(r, text, &n);
  if (out && length) *length = n;
  return out;
}

// Converts to the engine's characters, expands and converts back to UTF-8; the caller frees the
// result. A null instance is refused by runwayExpandIstr.
char* runwayExpandMacros(Runway* r, const char* text, int32_t* length) {
  if (length) *length = 0;
  if (!text) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "runwayExpandMacros");
    return nullptr;
  }
  ichar* units = utf8toistrAlloc(text);
  if (!units) return nullptr;
  int32_t n = 0;
  istr out = runwayExpandIstr(r, units, &n);
  free(units);
  if (!out) return nullptr;
  char* result = istrtoUTF8Alloc(out);
  free(out);
  // Counts bytes of the UTF-8 text, not the characters counted by runwayExpandIstr: an "é" is one
  // there and two here.
  if (result && length) *length = static_cast<int32_t>(strlen(result));
  return result;
}
