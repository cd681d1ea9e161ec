// Document colour catalogue (swatches). The entries live in a KVOBuffer of IPColourEntry held
// by the document; each entry owns a deep copy of its colour with the tint functions dropped
// (the base chain keeps the evaluated alternate values instead).
#include "ipd/ipcolourarray.h"

#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"

namespace {

// Null both without a buffer and when the buffer gives no data, so callers test this one pointer.
// It is fetched anew after entries are added instead of being kept across an append.
IPColourEntry* entriesOf(KVOBuffer* entries) {
  return entries ? reinterpret_cast<IPColourEntry*>(kvoBufferGetData(entries)) : nullptr;
}

// The colours go first, since the buffer holds only pointers to them and freeing it would lose
// them. The count must be the number of entries really appended.
void freeEntries(KVOBuffer* entries, int32_t count) {
  IPColourEntry* e = entriesOf(entries);
  for (int32_t i = 0; e && i < count; i++) ipColourFree(e[i].colour);
  kvoBufferFree(entries);
}

// The entry comparing equal to the colour, or null.
IPColourEntry* findEntry(KVOBuffer* entries, int32_t count, const IPColour* colour) {
  // A linear search: entries stand in the order they were added, not sorted by colour. The result
  // points into the buffer, so a caller can change the entry in place.
  IPColourEntry* e = entriesOf(entries);
  for (int32_t i = 0; e && i < count; i++)
    if (ipColourCompare(e[i].colour, colour) == 0) return &e[i];
  return nullptr;
}

bool isPatternOrShade(const IPColour* c) { return c->kind == IP_COLOUR_PATTERN || c->kind == IP_COLOUR_SHADE; }

// A copy whose base chain holds the evaluated alternate values and no tint function; null
// without memory.
IPColour* catalogueCopy(IPParseContext* ctx, const IPColour* colour) {
  // The work is done on the copy, so the caller's colour keeps its tint functions and its base
  // components.
  IPColour* copy = ipColourCopy(colour);
  if (!copy) return nullptr;
  if (copy->base) {
    float values[IP_COLOUR_MAX_COMPONENTS] = {};
    // Remembers whether an error was already pending, so that a failed evaluation clears only its
    // own error and never one raised earlier.
    int saved = kvoErrorCode();
    if (ipColourEvalSubColour(ctx, copy, values) == 0) {
      int n = copy->base->count;
      // Keeps the loop inside the values array, whatever component count the base carries.
      if (n > IP_COLOUR_MAX_COMPONENTS) n = IP_COLOUR_MAX_COMPONENTS;
      for (int i = 0; i < n; i++) copy->base->c[i] = values[i];
    } else if (!saved) {
      kvoClearError();  // an alternate that cannot be evaluated leaves the components as they are
    }
  }
  // Comes last, after the evaluation above has had the copy with its tint functions still in
  // place. The whole chain is walked, not just the top colour.
  for (IPColour* c = copy; c; c = c->base) c->tint = nullptr;
  return copy;
}

// Takes over the copy: it belongs to the buffer on success and is freed here on failure, so the
// caller must not touch it afterwards. As the count stays on failure, the next walked colour gets
// the number this one would have had.
int appendEntry(KVOBuffer* entries, int32_t* count, IPColour* copy, int32_t text, int32_t swatch) {
  IPColourEntry entry{copy, text, swatch};
  if (kvoBufferAppend(entries, &entry, sizeof entry) != 0) {
    ipColourFree(copy);  // the entry is left out; the count stays
    return KVO_ERR_MEMORY;
  }
  (*count)++;
  return 0;
}

// Whether the catalogue may be worked on for the document (not while a form is read apart,
// nor for a document restricted to some of its pages).
bool catalogueWorkAllowed(const IPDoc* doc) { return doc && !ipGetFormParseFlag(); }

// Adds the colours of the objects from first on (groups entered) into the entries.
void addListColours(IPParseContext* ctx, IPVis* first, int32_t firstSwatch, KVOBuffer* entries, int32_t* count) {
  // Object types other than text and path add nothing. The results of the adds are not looked at,
  // so a colour that finds no memory is left out and the walk goes on.
  for (IPVis* v = first; v; v = ipVisGetNextDeep(v)) {
    uint8_t type = ipVisGetType(v);
    if (type == IP_VIS_TEXT) {
      if (ipTextUsesUnicodeFont(v)) continue;
      IPColour fill{}, stroke{};
      ipTextGetColours(v, &fill, &stroke, 1);
      if (ipTextIsFilled(v)) ipCatalogueAddColour(ctx, entries, count, &fill, 0, firstSwatch);
      if (ipTextIsStroked(v)) ipCatalogueAddColour(ctx, entries, count, &stroke, 0, firstSwatch);
    } else if (type == IP_VIS_PATH) {
      if (ipPathGetGuides(v)) continue;
      int kind = ipPathGetPaintKind(v);
      // A path that only clips puts no paint on the page, so its colours do not count.
      if (kind == IP_PATH_CLIP || kind == IP_PATH_EOCLIP) continue;
      IPColour fill{}, stroke{};
      ipPathGetColours(v, &fill, &stroke, 1);
      // A Pattern or Shade colour passes this test but is refused by ipCatalogueAddColour, so the
      // path entries come from the special paint kinds. Ordinary filled paths add nothing.
      if (ipPathIsFilled(v) && ipPathPaintIsSpecial(v, &fill))
        ipCatalogueAddColour(ctx, entries, count, &fill, 1, firstSwatch);
      if (ipPathIsStroked(v, 1) && ipPathPaintIsSpecial(v, &stroke))
        ipCatalogueAddColour(ctx, entries, count, &stroke, 1, firstSwatch);
    }
  }
  // Added after the objects, so they follow the first page's own colours. With firstSwatch 1 and a
  // first page holding one blue text, blue gets 1, black 2 and red 3; on later pages both are
  // found again and a new green gets 4.
  IPColour black{}, red{};
  ipColourSetBlack(&black);
  ipColourSetRed(&red);
  ipCatalogueAddColour(ctx, entries, count, &black, 0, firstSwatch);
  ipCatalogueAddColour(ctx, entries, count, &red, 0, firstSwatch);
}

}  // namespace

// Resets the whole struct before setting the gray, so no base chain or tint of an earlier colour
// remains. Old pointers are overwritten, not freed.
void ipColourSetBlack(IPColour* colour) {
  if (!colour) return;
  *colour = IPColour{};
  ipColourSetGray(colour, 0);
}

void ipColourSetRed(IPColour* colour) {
  if (!colour) return;
  *colour = IPColour{};
  ipColourSetRGB(colour, 1, 0, 0);
}

int ipPathPaintIsSpecial(const IPVis* path, const IPColour* colour) {
  int kind = ipPathGetPaintKind(path);
  // The range test relies on the clip-and-paint kinds having consecutive values.
  if (kind == IP_PATH_SHADE || (kind >= IP_PATH_CLIP_FILL_STROKE && kind <= IP_PATH_CLIP_EOFILL)) return 1;
  return colour && isPatternOrShade(colour);
}

int ipCatalogueAddColour(IPParseContext* ctx, KVOBuffer* entries, int32_t* count, const IPColour* colour, int path,
                         int32_t firstSwatch) {
  if (!entries || !count || !colour || isPatternOrShade(colour)) return 0;
  // The text flag is only ever raised: a colour met first on a path and later on text ends with 1,
  // and a later path never sets it back to 0.
  if (IPColourEntry* found = findEntry(entries, *count, colour)) {
    if (!path) found->text = 1;
    return 0;
  }
  IPColour* copy = catalogueCopy(ctx, colour);
  if (!copy) return KVO_ERR_MEMORY;
  // The number is computed before appendEntry raises the count: with firstSwatch 1 and two entries
  // present, the new one gets 3.
  return appendEntry(entries, count, copy, path ? 0 : 1, firstSwatch + *count);
}

int ipPageAddColoursToCatalogue(IPPage* page, IPVis* first, int32_t firstSwatch, KVOBuffer* entries, int32_t* count) {
  if (!page || !entries || !count) return 0;
  int code = 0;
  // A null list with no error is an empty page, which still goes through the walk and so gets
  // black and red.
  if (!first) first = ipPageGetFirstVisObject(page, &code);
  if (code) return code;
  addListColours(page->parser, first, firstSwatch, entries, count);
  return 0;
}

IPColourEntry* ipDocBuildColourCatalogue(IPDoc* doc, int32_t* count, const char* message) {
  if (count) *count = 0;
  if (!catalogueWorkAllowed(doc)) return nullptr;
  // Tested before the lazy switch, so entries collected page by page are handed out even while
  // that switch is set.
  if (doc->colourEntries) {
    if (count) *count = doc->colourCount;
    return entriesOf(doc->colourEntries);
  }
  if (ipGetLazySwatches()) return nullptr;
  KVOBuffer* entries = kvoBufferCreateX();
  if (!entries) return nullptr;
  int32_t n = 0;
  int32_t pages = doc->pageCount < IP_CATALOGUE_MAX_PAGES ? doc->pageCount : IP_CATALOGUE_MAX_PAGES;
  ProgBar* progress = ipGetProgress();
  for (int32_t i = 0; i < pages; i++) {
    if (progress) {
      kvoProgressMessagePercent(progress, 0, message ? message : "", pages, i + 1);
      // Checked before the page is fetched, so a cancel has no page to release, only the entries
      // gathered so far. The document's own fields are still untouched.
      if (kvoProgressCheckCancel(progress)) {
        freeEntries(entries, n);
        kvoProgressMessage(progress, 0, " ");
        IP_ERR(KVO_ERR_CANCEL, "User cancelled operation");
        return nullptr;
      }
    }
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      // A page that cannot be had or read is skipped with its error cleared, so one bad page does
      // not cost the whole catalogue.
      kvoClearError();
      continue;
    }
    if (ipPageAddColoursToCatalogue(page, nullptr, doc->firstSwatch, entries, &n) != 0) kvoClearError();
    ipPageRelease(page);
  }
  if (progress) kvoProgressMessage(progress, 0, " ");
  if (n == 0) {
    kvoBufferFree(entries);
    return nullptr;
  }
  // The document gets the buffer only when the pass is complete; from here on
  // ipDocFreeColourCatalogue is what frees it.
  doc->colourEntries = entries;
  doc->colourCount = n;
  if (count) *count = n;
  return entriesOf(entries);
}

IPColourEntry* ipDocGetColourCatalogue(IPDoc* doc, int32_t* count) {
  return ipDocBuildColourCatalogue(doc, count, ipGStrTranslate("Building swatches catalogue..."));
}

IPColourEntry* ipDocGetColourCatalogueFull(IPDoc* doc, int32_t* count) {
  int32_t lazy = ipGetLazySwatches();
  // The switch is not a property of the document, so the old value is put back whatever the build
  // returns.
  ipSetLazySwatches(0);
  IPColourEntry* e = ipDocGetColourCatalogue(doc, count);
  ipSetLazySwatches(lazy);
  return e;
}

// With the lazy switch set this returns null after the free: the page flags are gone too, so pages
// are collected again as they are drawn.
IPColourEntry* ipDocRebuildColourCatalogue(IPDoc* doc, int32_t* count) {
  ipDocFreeColourCatalogue(doc);
  return ipDocGetColourCatalogue(doc, count);
}

int ipDocHasColourCatalogue(const IPDoc* doc) { return doc && doc->colourEntries ? 1 : 0; }

void ipDocFreeColourCatalogue(IPDoc* doc) {
  if (!doc) return;
  freeEntries(doc->colourEntries, doc->colourCount);
  doc->colourEntries = nullptr;
  doc->colourCount = 0;
  ipDocFreePageColourLoadedArray(doc);
}

int ipDocCreatePageColourLoadedArray(IPDoc* doc) {
  if (!doc) return 0;
  ipDocFreePageColourLoadedArray(doc);
  // At least one byte, because an allocation of size zero may return null and would look like lack
  // of memory.
  int32_t n = doc->pageCount > 0 ? doc->pageCount : 1;
  doc->colourLoaded = static_cast<uint8_t*>(kvoCalloc(static_cast<size_t>(n), "ipDocCreatePageColourLoadedArray"));
  if (!doc->colourLoaded) return KVO_ERR_MEMORY;
  doc->colourLoadedCount = n;
  return 0;
}

void ipDocFreePageColourLoadedArray(IPDoc* doc) {
  if (!doc) return;
  free(doc->colourLoaded);
  doc->colourLoaded = nullptr;
  doc->colourLoadedCount = 0;
}

int ipDocAddPageColours(IPDoc* doc, IPPage* page) {
  if (!ipGetLazySwatches() || !catalogueWorkAllowed(doc) || !page) return 0;
  if (!doc->colourEntries && !(doc->colourEntries = kvoBufferCreateX())) return kvoErrorCode();
  // A grown page count makes a new array with every flag 0. Pages already walked are then walked
  // again, which adds no duplicates because their colours are found as equal entries.
  if (!doc->colourLoaded || doc->colourLoadedCount < doc->pageCount) {
    int rc = ipDocCreatePageColourLoadedArray(doc);
    if (rc) return rc;
  }
  int32_t index = ipPageGetIndex(page);
  if (index < 0 || index >= doc->colourLoadedCount || doc->colourLoaded[index]) return 0;
  int32_t n = doc->colourCount;
  int rc = ipPageAddColoursToCatalogue(page, nullptr, doc->firstSwatch, doc->colourEntries, &n);
  if (rc) return rc;
  // Set only after the walk succeeded, so a page that failed is tried again the next time.
  doc->colourLoaded[index] = 1;
  doc->colourCount = n;
  // An empty buffer is dropped, because a non-null colourEntries is what counts as having a
  // catalogue.
  if (n == 0) {
    kvoBufferFree(doc->colourEntries);
    doc->colourEntries = nullptr;
  }
  return 0;
}

int ipDocAddColourToCatalogue(IPDoc* doc, const IPColour* colour, int path) {
  if (!doc || !colour || colour->inUse == IP_COLOUR_NOT_USED) return 0;
  int32_t n = 0;
  // Called for its effect: the page colours are entered first where a build is possible, so the
  // new colour is numbered after them.
  ipDocGetColourCatalogue(doc, &n);
  if (findEntry(doc->colourEntries, doc->colourCount, colour)) return 0;
  if (!doc->colourEntries && !(doc->colourEntries = kvoBufferCreateX())) return kvoErrorCode();
  IPColourEntry* e = entriesOf(doc->colourEntries);
  // Continues from the last entry's number, not from the count: after a last swatch of 12 the new
  // one is 13, and in an empty catalogue it is 1.
  int32_t swatch = doc->colourCount > 0 ? e[doc->colourCount - 1].swatch + 1 : 1;
  IPColour* copy = catalogueCopy(nullptr, colour);
  if (!copy) return KVO_ERR_MEMORY;
  return appendEntry(doc->colourEntries, &doc->colourCount, copy, path ? 0 : 1, swatch);
}

int32_t ipDocFindColourSwatch(IPDoc* doc, const IPColour* colour, int fallback) {
  int32_t n = 0;
  IPColourEntry* e = ipDocGetColourCatalogue(doc, &n);
  if (!e || !colour) return -2;
  if (colour->inUse == IP_COLOUR_NOT_USED) return -1;
  for (int32_t i = 0; i < n; i++)
    if (ipColourCompare(e[i].colour, colour) == 0) return e[i].swatch;
  if (!fallback) return -2;
  for (int32_t i = 0; i < n; i++)
    if (ipColourIsBlack(e[i].colour)) return e[i].swatch;
  return 0;
}

int32_t ipDocGetColourSwatch(IPDoc* doc, const IPColour* colour) { return ipDocFindColourSwatch(doc, colour, 1); }

int ipDocGetSwatchColour(IPColour* out, IPDoc* doc, int32_t number) {
  int32_t n = 0;
  IPColourEntry* e = ipDocGetColourCatalogue(doc, &n);
  if (!e || n == 0 || !out) return 0;
  // The struct is copied, not its base chain: out shares the base with the catalogue entry, so it
  // must not free it or use it after the catalogue is freed.
  if (number == -1) {
    *out = *e[0].colour;
    out->inUse = IP_COLOUR_NOT_USED;
    return 1;
  }
  for (int32_t i = 0; i < n; i++)
    if (e[i].swatch == number) {
      *out = *e[i].colour;
      return 1;
    }
  return 0;
}

// The number a page walk would give its next new colour: firstSwatch 5 with three entries gives 8.
int32_t ipDocGetSwatchEnd(const IPDoc* doc) { return doc ? doc->firstSwatch + doc->colourCount : 0; }

IPColour* ipDocLoadColourSpaceArray(IPDoc* doc, int32_t* count) {
  if (count) *count = 0;
  int32_t n = 0;
  IPColourEntry* e = ipDocGetColourCatalogueFull(doc, &n);
  if (!e || n == 0) return nullptr;
  // Kinds in descending order: 1, 4, 2 becomes 4, 2, 1.
  shell_sort(e, static_cast<size_t>(n), sizeof(IPColourEntry), [](const void* a, const void* b) {
    int ka = static_cast<const IPColourEntry*>(a)->colour->kind;
    int kb = static_cast<const IPColourEntry*>(b)->colour->kind;
    return kb - ka;
  });
  IPColour* out = static_cast<IPColour*>(kvoCalloc(static_cast<size_t>(n) * sizeof(IPColour), "ipDocLoadColourSpaceArray"));
  if (!out) return nullptr;
  int32_t m = 0;
  for (int32_t i = 0; i < n; i++) {
    const IPColour* c = e[i].colour;
    if (c->kind == 0 || (m > 0 && ipColourCompare(&out[m - 1], c) == 0)) continue;
    // A shallow copy: the base chains still belong to the catalogue, so the caller frees the array
    // alone and does so without freeing the colours' bases.
    out[m++] = *c;
  }
  if (count) *count = m;
  return out;
}

int ipDocLoadSavedCatalogue(IPDoc* doc) {
  if (!doc || doc->colourEntries) return 0;
  IPDict* catalog = ipDocGetCatalog(doc);
  IPObj* value = catalog ? ipdm::probeQuiet(catalog, "KSA_AP") : nullptr;
  IPStream* stream = value ? ipObjGetStream(value) : nullptr;
  if (!stream) return 0;
  IPDict* dict = ipStreamGetDict(stream);
  if (!dict || !ipdm::nameIs(dict, "Subtype", "Form")) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Saved swatch catalogue is not a form");
    return KVO_ERR_TYPE_CHECK;
  }
  // There are no entries at this point; the call resets the count and drops the page flags of
  // earlier lazy building.
  ipDocFreeColourCatalogue(doc);
  KVOBuffer* entries = kvoBufferCreateX();
  if (!entries) return kvoErrorCode();
  // Without an integer KSA_OFFSET the numbering starts at 0.
  int32_t first = 0;
  if (IPObj* offset = ipdm::probeQuiet(dict, "KSA_OFFSET"); offset && offset->type == IP_INT)
    first = ipObjGetInt(offset);
  IPPage* page = ipDocGetPage(doc, 0);
  int rc = page ? ipPageParse(page) : kvoErrorCode();
  if (rc == 0) {
    KVOChain* arena = kvoChainCreate(16384);
    if (!arena) {
      rc = KVO_ERR_MEMORY;
    } else {
      IPMatrix m;
      ipMatrixSetIdentity(&m);
      int32_t was = ipGetFormParseFlag();
      // While the flag is set catalogueWorkAllowed refuses, so parsing the form cannot start a
      // catalogue build of its own. The earlier value is restored before the result is examined.
      ipSetFormParseFlag(1);
      int code = 0;
      IPVis* list = ipPageParseNested(page, stream, arena, &m, nullptr, dict, nullptr, 0, &code);
      ipSetFormParseFlag(was);
      if (code) {
        rc = code;
      } else {
        int32_t n = 0;
        addListColours(page->parser, list, first, entries, &n);
        doc->colourEntries = entries;
        doc->colourCount = n;
        doc->firstSwatch = first;
        // Marks the buffer as handed to the document, so the cleanup below leaves it alone.
        entries = nullptr;
      }
      // The parsed objects can go now, since each entry holds its own deep copy of the colour.
      kvoChainFree(arena);
    }
  }
  if (page) ipPageRelease(page);
  // Reached with a buffer only when something failed before the walk, so it holds no entries and
  // no colours need freeing.
  if (entries) {
    kvoBufferFree(entries);
    return rc ? rc : kvoErrorCode();
  }
  // The key goes only after a successful load; after an error it stays in the catalog.
  ipdm::remove(catalog, "KSA_AP");
  return 0;
}
