// Pages: the IPPage record, its loading from the page dictionary and its release, the walk of
// the page tree into the document's page references, page boxes and rotation with PDF
// inheritance, resource lookup through open forms and ancestors, the private page keys and
// page resizing. A record is made by ipPageCreate (arenas, parse context, QuadSpace, first
// buffer) and filled by ipPageFromDict; it owns those and frees them in ipPageRelease once
// no use is left and editCount is 0 (a changed page stays loaded until it is saved or its
// document is freed). The display list itself is the page-content code's: until it exists a
// parsed page has an empty list and its content stream is never touched. Walks over the file's
// page tree and Parent chains are bounded (IP_PAGE_TREE_MAX_DEPTH, IP_PAGE_PARENT_MAX_DEPTH)
// and page-tree nodes are visited once per walk through their Visited marker. Errors are
// recorded for the calling thread; a page belongs to the thread working on its document.
#include "ipd/ippage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipguides.h"
#include "ipd/ipcolor.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipgstate.h"
#include "ipd/ipimageload.h"
#include "ipd/ipimage.h"
#include "ipd/ipborder.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipcontent.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptltable.h"
#include "ipd/ipvisual.h"
#include "ipd/ippath.h"
#include "ipd/ipxref.h"

namespace {

// ---- optional keys, probed without recording "missing key" errors ----

using ipdm::errOr;
using ipdm::nameIs;
using ipdm::probeRaw;
using ipdm::put;

IPObj* probe(const IPDict* dict, const char* key) { return ipdm::probeQuiet(dict, key); }
IPDict* probeDict(const IPDict* dict, const char* key) { return ipdm::probeQuietDict(dict, key); }
IPArray* probeArray(const IPDict* dict, const char* key) { return ipdm::probeQuietArray(dict, key); }

using ipdm::remove;

// A dictionary value: its reference when it is an indirect object, else the dictionary.
IPObj* dictValue(IPDict* dict, IPObj* out) {
  // An indirect dictionary is named by its reference, so the entry keeps pointing at the one
  // shared object; only a direct dictionary is stored in place.
  if (dict && dict->ref) return ipObjSetRef(dict->ref, out);
  return ipObjSetDict(dict, out);
}

// A new four-real array [left bottom right top] of the rectangle.
IPArray* rectArray(IPDoc* doc, const KVORect* r) {
  // The array comes from the document's object arena, not from the page's, so a box stored in the
  // page dictionary outlives the page record.
  IPArray* a = ipArrayCreateInPool(doc, 4, ipDocGetObjArena(doc));
  if (!a) return nullptr;
  if (ipRectToArray(a, r) != 0) return nullptr;
  return a;
}

// The four numbers are edges, not a width and a height: the call with 0, 0, 612, 792 gives a box
// 612 wide and 792 high only because it starts at the origin.
void rectFromSize(KVORect* r, float left, float bottom, float right, float top) {
  r->top = top;
  r->left = left;
  r->bottom = bottom;
  r->right = right;
}

// Derives the displayed size and transform from the MediaBox and the count of quarter turns (0 to
// 3). Odd turns swap the sides: a 612 by 792 box with code 1 reads as 792 wide and 612 high. Code
// 0 leaves the transform null.
void fillQuadSpace(QuadSpace* qs, const KVORect* media, uint8_t code) {
  float w = media->right - media->left;
  float h = media->top - media->bottom;
  if (code == 1 || code == 3) {
    qs->width = h;
    qs->height = w;
  } else {
    qs->width = w;
    qs->height = h;
  }
  qs->transform = code == 1 ? kvoQuadRotate90 : code == 2 ? kvoQuadRotate180 : code == 3 ? kvoQuadRotate270 : nullptr;
  qs->savedTransform = nullptr;
  qs->rotation = code;
}

// Hands the record's temporary content files to its document, which deletes them with itself.
void handOverContentFiles(IPPage* page) {
  // Needs the document. The failure paths of ipPageCreate and ipPageFromDict set page->doc to null
  // before freeRecord, and this step is then passed over.
  if (!page->doc) return;
  for (char* file : page->contentFiles)
    if (file[0]) (void)ipDocAddTempFile(page->doc, file);
}

// Frees what a record owns and the record itself (not its dictionary).
void freeRecord(IPPage* page) {
  // Also serves records that ipPageCreate could only partly fill, so an owned pointer may be null
  // here. The content files are handed over before the record that holds their names is freed.
  if (!page) return;
  ipAcroFormFreeList(page, static_cast<IPAcroForm*>(page->acroForms));
  ipAnnotListFree(static_cast<AnnotItem*>(page->annots));
  ipPageFreeStampCache(page);
  ipPageFreeImageData(page);
  ipPageFreeImageTempFiles(page);
  ipPageOpacityCacheFree(page);
  kvoChainFree(page->objectArena);
  kvoChainFree(page->smallArena);
  kvoChainFree(page->renderArena);
  free(page->quadSpace);
  handOverContentFiles(page);
  kvoChainFree(page->textArena);
  kvoBufferFree(page->selection);
  kvoChainFree(page->guideArena);
  kvoChainFree(page->gridArena);
  for (KVOBuffer* b : page->buffers) kvoBufferFree(b);
  kvoChainFree(page->decorationArena);
  ipParseContextFree(page->parser);
  free(page->gstateStack);
  free(page);
}

// The fields of a new record besides its owned blocks.
void initRecord(IPPage* page, IPDoc* doc) {
  // Expects a zeroed record, from kvoCalloc or the memset in keepAsSpare, and sets only what
  // differs from zero. A top of -1 means an empty stack; 0 would mean one entry.
  page->doc = doc;
  page->formTop = -1;
  page->groupTop = -1;
  page->markTop = -1;
  page->layoutFlag = 1;
}

// An arena as kvoChainCreate made it: its first block, empty, with no pointers to clear.
void emptyChain(KVOChain* chain, size_t keep = 0) {
  kvoChainResetKeeping(chain, keep);
  kvoChainFreeClearPtrs(chain);
}

// A released record becomes its document's spare: everything it owns is emptied and kept
// (arenas at their first block, parse context with its scratch area, QuadSpace, first buffer,
// graphics-state stack), what is made on first use is freed, and the fields read as in a new
// record. False when the document already has a spare (the record is then freed).
bool keepAsSpare(IPPage* page) {
  IPDoc* doc = page->doc;
  // A record without a document cannot become a spare either. Nothing has been touched at this
  // point, so the caller can still pass the record to freeRecord.
  if (!doc || doc->spareRecord) return false;
  handOverContentFiles(page);
  ipAcroFormFreeList(page, static_cast<IPAcroForm*>(page->acroForms));
  ipAnnotListFree(static_cast<AnnotItem*>(page->annots));
  ipPageFreeStampCache(page);
  kvoChainFree(page->renderArena);
  kvoChainFree(page->gridArena);
  ipPageFreeImageData(page);
  ipPageFreeImageTempFiles(page);
  ipPageOpacityCacheFree(page);
  // The display list's blocks (up to a few MiB) stay for the next page read into the record:
  // reading page after page then reuses the same memory instead of fresh pages from the system.
  emptyChain(page->objectArena, IP_PAGE_SPARE_KEEP);
  for (KVOChain* chain : {page->textArena, page->smallArena, page->decorationArena, page->guideArena})
    emptyChain(chain);
  // Starts at 1 because buffer 0 is kept and only emptied. The pointers freed here are wiped by
  // the memset further down.
  for (int i = 1; i < IP_PAGE_BUFFERS; i++) kvoBufferFree(page->buffers[i]);
  kvoBufferClear(page->buffers[0]);
  kvoBufferClear(page->selection);
  memset(page->quadSpace, 0, sizeof(QuadSpace));
  // Carries the surviving pointers across the memset. An owned block that is to be kept needs a
  // line both before and after it: one missing from the second list would be lost when the record
  // is zeroed, and one freed above must not be listed.
  IPPage kept;
  kept.objectArena = page->objectArena;
  kept.textArena = page->textArena;
  kept.smallArena = page->smallArena;
  kept.decorationArena = page->decorationArena;
  kept.guideArena = page->guideArena;
  kept.quadSpace = page->quadSpace;
  kept.selection = page->selection;
  kept.buffers[0] = page->buffers[0];
  kept.parser = page->parser;
  kept.gstateStack = page->gstateStack;
  kept.gstateCapacity = page->gstateCapacity;
  memset(page, 0, sizeof(IPPage));
  page->objectArena = kept.objectArena;
  page->textArena = kept.textArena;
  page->smallArena = kept.smallArena;
  page->decorationArena = kept.decorationArena;
  page->guideArena = kept.guideArena;
  page->quadSpace = kept.quadSpace;
  page->selection = kept.selection;
  page->buffers[0] = kept.buffers[0];
  page->parser = kept.parser;
  page->gstateStack = kept.gstateStack;
  page->gstateCapacity = kept.gstateCapacity;
  // Must follow the memset, which has also cleared the document and set the stack tops to 0. The
  // parse context is then tied to this record and its kept arena again before the record is
  // offered for reuse.
  initRecord(page, doc);
  ipParseContextRenew(page->parser, doc, page, page->objectArena);
  doc->spareRecord = page;
  return true;
}

// Any multiple of 90 is a legal /Rotate, negative ones and whole turns too (-270 is 90,
// 450 is 90); anything else draws the page upright.
int rotationCode(int32_t degrees) {
  // The remainder keeps the sign of the dividend, so negative angles need the extra turn: -270
  // stays -270, becomes 90 and gives code 1; 450 leaves 90 and gives 1 too; 45 is refused and
  // gives 0.
  if (degrees % 90 != 0) return 0;
  int32_t r = degrees % 360;
  if (r < 0) r += 360;
  return static_cast<int>(r / 90);
}

}  // namespace

// ---- access, loading and release ----

IPPage* ipPageCreate(IPDoc* doc) {
  if (!doc) return nullptr;
  // The spare is taken off the document before it is returned, so two pages can never be given the
  // same record. keepAsSpare has already brought it to the state of a new one.
  if (IPPage* spare = doc->spareRecord) {
    doc->spareRecord = nullptr;
    return spare;
  }
  IPPage* page = static_cast<IPPage*>(kvoCalloc(sizeof(IPPage), "IPPage"));
  if (!page) return nullptr;
  initRecord(page, doc);
  page->objectArena = kvoChainCreate(IP_PAGE_OBJECT_ARENA);
  page->textArena = kvoChainCreate(IP_PAGE_TEXT_ARENA);
  page->smallArena = kvoChainCreate(IP_PAGE_SMALL_ARENA);
  page->decorationArena = kvoChainCreate(IP_PAGE_DECORATION_ARENA);
  page->guideArena = kvoChainCreate(IP_PAGE_GUIDE_ARENA);
  page->quadSpace = static_cast<QuadSpace*>(kvoCalloc(sizeof(QuadSpace), "ipPageFromDict qs2"));
  page->buffers[0] = kvoBufferCreateX();
  page->selection = kvoBufferCreateX();
  // The parse context is built on the object arena, so it is tried only when that arena exists;
  // the joint check below catches a failure of either.
  if (page->objectArena) page->parser = ipParseContextCreate(doc, page, page->objectArena);
  if (!page->objectArena || !page->textArena || !page->smallArena || !page->decorationArena ||
      !page->guideArena || !page->quadSpace || !page->buffers[0] || !page->selection || !page->parser) {
    page->doc = nullptr;  // nothing to hand to the document
    freeRecord(page);
    return nullptr;
  }
  return page;
}

// Takes the spare off the document before freeing it, so the document never points at a freed
// record and a second call does nothing.
void ipDocFreeSpareRecord(IPDoc* doc) {
  if (!doc || !doc->spareRecord) return;
  IPPage* page = doc->spareRecord;
  doc->spareRecord = nullptr;
  freeRecord(page);
}

// Fills a new or spare record from the page dictionary. On failure the record is freed and null
// returned, but the dictionary stays, with whatever was already written into it. The use count is
// left at 0: ipDocGetPage sets it and files the record in doc->pages.
IPPage* ipPageFromDict(IPDoc* doc, IPDict* dict, int32_t index) {
  IPPage* page = ipPageCreate(doc);
  if (!page) return nullptr;
  page->dict = dict;
  if (!dict || dict->doc != doc) {
    IP_ERR(KVO_ERR_CREATE, "Cannot create page");
    page->doc = nullptr;
    freeRecord(page);
    return nullptr;
  }
  page->index = index;

  // Resources: the page's own dictionary, or a direct copy of the inherited one.
  IPDict* own = probeDict(dict, "Resources");
  if (own) {
    // Loading starts without these two keys, so what an earlier use stored under them is not
    // carried into the new record.
    remove(own, "tmpResMap");
    remove(own, "tmpResCounter");
    page->resources = own;
  } else {
    IPDict* res = ipDictCreate(doc);
    // Looked up before the new dictionary is stored, because the search begins at the page itself
    // and would otherwise find the empty one. With nothing to inherit the page gets an empty
    // Resources, so page->resources is set on every successful load.
    IPObj* inherited = ipPageGetInherited(page, "Resources");
    int rc = res ? 0 : errOr(KVO_ERR_MEMORY);
    if (!rc && inherited && inherited->type == IP_DICT) rc = ipDictCopyEntries(res, inherited->u.dict);
    IPObj v;
    if (!rc) rc = put(dict, "Resources", ipObjSetDict(res, &v));
    if (rc) {
      page->doc = nullptr;
      freeRecord(page);
      return nullptr;
    }
    page->resources = res;
  }

  // MediaBox, falling back to the CropBox, then to Letter.
  if (ipPageReadBox(page, "MediaBox", &page->mediaBox) != 0) {
    if (ipPageReadBox(page, "CropBox", &page->mediaBox) != 0) rectFromSize(&page->mediaBox, 0, 0, 612, 792);
    kvoClearError();
  }
  int rc = ipPageReadBox(page, "CropBox", &page->cropBox);
  // Only an absent CropBox takes the MediaBox as its default. Any other code means a box is there
  // but unusable, and the page is not loaded.
  if (rc == KVO_ERR_MISSING_KEY) {
    page->cropBox = page->mediaBox;
    kvoClearError();
  } else if (rc) {
    page->doc = nullptr;
    freeRecord(page);
    return nullptr;
  }
  // Runs before the clipping below: with an empty MediaBox no CropBox could lie inside it.
  if (kvoRectIsEmpty(&page->mediaBox)) page->mediaBox = page->cropBox;
  // Cuts the CropBox to the MediaBox: [-10 0 700 792] on a [0 0 612 792] page becomes [0 0 612
  // 792]. When the two do not meet, the whole MediaBox is shown.
  if (!kvoRectInside(&page->cropBox, &page->mediaBox)) {
    KVORect common;
    if (kvoRectIntersection(&common, &page->cropBox, &page->mediaBox))
      page->cropBox = common;
    else
      page->cropBox = page->mediaBox;
  }
  struct {
    const char* name;
    int32_t* has;
    KVORect* box;
  } const extra[] = {{"BleedBox", &page->hasBleed, &page->bleedBox}, {"TrimBox", &page->hasTrim, &page->trimBox}};
  for (const auto& e : extra) {
    KVORect box;
    rc = ipPageReadBox(page, e.name, &box);
    // An absent box reads as the CropBox with its flag at 0. The flag is what later tells
    // ipPageResize not to write a box the page never had.
    if (rc == KVO_ERR_MISSING_KEY) {
      *e.box = page->cropBox;
      *e.has = 0;
      kvoClearError();
    } else if (rc) {
      page->doc = nullptr;
      freeRecord(page);
      return nullptr;
    } else {
      *e.has = 1;
      // Cut to the CropBox as settled above, so this loop has to come after the clipping.
      kvoRectIntersection(e.box, &box, &page->cropBox);
    }
  }

  // The code fits a byte because rotationCode yields 0 to 3. A /Rotate of the wrong type records
  // an error but draws the page upright, which is why the error is cleared next. The QuadSpace
  // needs both the final MediaBox and this code.
  page->rotation = static_cast<uint8_t>(ipPageGetRotation(page));
  kvoClearError();
  fillQuadSpace(page->quadSpace, &page->mediaBox, page->rotation);
  page->galleyIds = probeArray(dict, "GIDArray");
  page->fieldIds = probeArray(dict, "FIDArray");
  ipPageLoadGuides(page);
  // Passes the document's state on to the page, where it is stored as a key of the page dictionary
  // and so is not lost with the record.
  if (!doc->structureValid) ipPageSetValidStructure(page, 0);
  return page;
}

// Makes the table of loaded records on first need, in the document's arena. It is zeroed, and a
// null slot means the page is not loaded. Later calls return at once.
int ipDocMakePageRecords(IPDoc* doc) {
  if (!doc || doc->pages) return 0;
  // At least one slot is asked for, so a document without pages still gets a non-null table and
  // this work is not repeated.
  int32_t slots = doc->pageCapacity > doc->pageCount ? doc->pageCapacity : doc->pageCount;
  if (slots < 1) slots = 1;
  size_t bytes;
  if (!kvoSizeMul(static_cast<size_t>(slots), sizeof(IPPage*), &bytes)) {
    IP_ERR(KVO_ERR_MEMORY, "ipDocGetPage");
    return KVO_ERR_MEMORY;
  }
  doc->pages = static_cast<IPPage**>(kvoChainCalloc(doc->arena, bytes));
  if (!doc->pages) return errOr(KVO_ERR_MEMORY);
  doc->pageCapacity = slots;
  return 0;
}

namespace {

// A page whose dictionary is missing: it and the missing pages after it are replaced by
// blank pages of the size of the next page that can be loaded. Null when none follows.
IPPage* replaceMissingPages(IPDoc* doc, int32_t index) {
  // With five pages of which 1 and 2 (counted from 0) are missing, a call for index 1 deletes at
  // index 1 twice. Old page 3 then sits there and gives the size, two blank pages go in before it,
  // and the new page at index 1 is returned.
  int32_t missing = 0;
  for (;;) {
    // The last remaining page is not deleted; the call fails with the document still holding one
    // page.
    if (doc->pageCount == 1) {
      IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Page %d", index + 1);
      return nullptr;
    }
    doc->pageRefs[index] = 0;
    if (ipDocDeletePage(doc, index) != 0) return nullptr;
    missing++;
    // The missing pages ran to the end, so no page is left to give a size. The pages deleted so
    // far are not put back on this return.
    if (index >= doc->pageCount) {
      IP_ERRF(KVO_ERR_RANGE, "ipDocGetPage: pageNum (%d)", index + 1);
      return nullptr;
    }
    if (doc->pages[index] || ipDocGetPageDict(doc, index)) break;
  }
  kvoClearError();
  // Cannot come back into this function: the loop ended only because this index has a record or a
  // dictionary. The use taken here keeps the record loaded while pages are inserted in front of
  // it, and is given back afterwards.
  IPPage* next = ipDocGetPage(doc, index);
  if (!next) return nullptr;
  float w = next->mediaBox.right - next->mediaBox.left;
  float h = next->mediaBox.top - next->mediaBox.bottom;
  int rc = 0;
  for (int32_t i = 0; i < missing && !rc; i++) rc = ipDocInsertNewPage(doc, next->index, 1, next->index, w, h);
  ipPageRelease(next);
  if (rc) return nullptr;
  return ipDocGetPage(doc, index);
}

}  // namespace

// Returns the page with one use counted for the caller, who gives it back with ipPageRelease. The
// same record serves all holders: the first call loads it with one use, further calls only add
// one.
IPPage* ipDocGetPage(IPDoc* doc, int32_t index) {
  if (!doc) return nullptr;
  if (ipDocMakePageRecords(doc) != 0) return nullptr;
  if (index < 0 || index >= doc->pageCount) {
    IP_ERRF(KVO_ERR_RANGE, "ipDocGetPage: pageNum (%d)", index + 1);
    return nullptr;
  }
  IPPage* page = doc->pages[index];
  if (page) {
    page->uses++;
    return page;
  }
  IPDict* dict = ipDocGetPageDict(doc, index);
  if (!dict) return replaceMissingPages(doc, index);
  page = ipPageFromDict(doc, dict, index);
  if (!page) return nullptr;
  // Filed only after loading succeeded, so a failed load leaves the slot null and the next call
  // tries again.
  doc->pages[index] = page;
  page->uses = 1;
  return page;
}

// Neither loads a page nor adds a use: the result is borrowed from those who hold it and must not
// be released for this call. A page that is not loaded gives null and a recorded error, with the
// page number counted from 1.
IPPage* ipDocGetLoadedPage(IPDoc* doc, int32_t index) {
  if (!doc) return nullptr;
  if (index < 0 || index >= doc->pageCount) {
    IP_ERRF(KVO_ERR_RANGE, "ipDocGetPage: pageNum (%d)", index + 1);
    return nullptr;
  }
  IPPage* page = doc->pages ? doc->pages[index] : nullptr;
  if (!page) kvoSetError(__FILE__, __LINE__, KVO_ERR_NO_SUCH_OBJECT, "Page %d is not alive", index + 1);
  return page;
}

// Gives back one use and unloads the page with the last one. From then on the pointer must not be
// used: the record is either freed or waits as the document's spare, to be filled with another
// page.
int ipPageRelease(IPPage* page) {
  if (!page) return 0;
  if (page->uses > 0) page->uses--;
  // A deleted page stays valid for those who still hold it until its document is freed.
  if (page->heldByDoc) return 0;
  // A changed page gets its last use back. With one use and three edits the count drops to 0 and
  // returns to 1, so the edits survive until ipPageClearModified resets the counter and the page
  // is released again.
  if (page->editCount != 0 && page->uses == 0) {
    page->uses = 1;
    return 0;
  }
  if (page->uses > 0) return 0;
  IPDoc* doc = page->doc;
  // The slot is cleared only if it still holds this very record; another record filed under the
  // same index must stay.
  if (doc && doc->pages && page->index >= 0 && page->index < doc->pageCapacity && doc->pages[page->index] == page)
    doc->pages[page->index] = nullptr;
  // Unparsing frees the galleys and drops the selection and undo records with the objects.
  ipPageUnparse(page);
  if (!keepAsSpare(page)) freeRecord(page);
  return 0;
}

void ipPageAddUse(IPPage* page) {
  if (page) page->uses++;
}

// Only lowers the count. Unlike ipPageRelease it never unloads, even when it reaches 0.
void ipPageDropUse(IPPage* page) {
  if (page && page->uses > 0) page->uses--;
}

int32_t ipPageGetUseCount(const IPPage* page) { return page ? page->uses : 0; }

// Clears the edit counter first, since otherwise the last release would put a use back. The count
// is read before the loop because the record may be gone after its final turn; a page with no uses
// still gets one release, so that it is unloaded too.
void ipPageReleaseAllUses(IPPage* page) {
  if (!page) return;
  ipPageClearModified(page);
  int32_t uses = ipPageGetUseCount(page);
  if (uses < 1) uses = 1;
  for (int32_t i = 0; i < uses; i++) ipPageRelease(page);
}

// ---- page tree walk ----

namespace {

// What one walk carries down the recursion: the callbacks, of which node may be null, and the
// number this walk stamps on the dictionaries it meets.
struct TreeWalk {
  IPDoc* doc;
  IPPageTreeLeafFn leaf;
  IPPageTreeLeafFn node;
  void* userData;
  int32_t visit;
};

// The mark is held as an IP_OPERATOR value; a value of another type under the key counts as no
// mark. Since 0 is a real walk number, present is what tells "never visited" from "visited by walk
// 0".
int32_t visitMarkOf(const IPDict* dict, bool* present) {
  IPObj* v = probeRaw(dict, "Visited");
  *present = v && v->type == IP_OPERATOR;
  return *present ? v->u.i : 0;
}

int setVisitMark(IPDict* dict, int32_t visit) {
  IPObj v;
  v.type = IP_OPERATOR;
  v.u.pos = 0;
  v.u.i = visit;
  return put(dict, "Visited", &v);
}

// A non-zero return of the callback stops the whole walk and is turned into an error code here.
int callLeaf(TreeWalk* w, uint32_t ref) {
  if (w->leaf(w->doc, ref, w->userData) != 0) return errOr(KVO_ERR_INTERNAL);
  return 0;
}

// Visits one node and, below it, its kids in page order. kids and kidIndex say where the node was
// listed, so that its entry can be replaced by a reference to a new object; they are null and 0
// for the root.
int ipPageTreeVisit(TreeWalk* w, IPObj* node, IPArray* kids, int32_t kidIndex, int depth) {
  if (depth > IP_PAGE_TREE_MAX_DEPTH) {
    IP_ERR(KVO_ERR_LIMIT, "Page tree nested too deeply");
    return KVO_ERR_LIMIT;
  }
  IPDoc* doc = w->doc;
  IPDict* dict = nullptr;
  uint32_t ref = 0;
  if (node->type == IP_DICT) {
    dict = node->u.dict;
    ref = ipDictGetRef(dict);
  } else if (node->type == IP_REF) {
    ref = node->u.ref;
    IPObj* v = ipDocGetObj(doc, ref);
    // An object that cannot be loaded still counts as a page, so the pages after it keep their
    // numbers. ipDocGetPage puts a blank page in its place when it is asked for.
    if (!v) {
      kvoClearError();
      return callLeaf(w, ref);
    }
    if (v->type == IP_STREAM) return 0;
    if (v->type == IP_ARRAY) {
      dict = ipDictFromArray(doc, v->u.array);
      if (!dict) return errOr(KVO_ERR_MEMORY);
    } else if (v->type == IP_DICT) {
      dict = v->u.dict;
    } else {
      char text[IP_DEBUG_STR_SIZE];
      IP_ERRF(KVO_ERR_TYPE_CHECK, "Invalid object in pages tree '%s'", ipObjToDebugStr(v, text));
      return KVO_ERR_TYPE_CHECK;
    }
  } else {
    char text[IP_DEBUG_STR_SIZE];
    IP_ERRF(KVO_ERR_TYPE_CHECK, "Unwanted type in pages traversal '%s'", ipObjToDebugStr(node, text));
    return KVO_ERR_TYPE_CHECK;
  }
  bool present;
  // Both tests are needed: an unmarked dictionary reads as 0, and the first walk has number 0, so
  // without present every node of that walk would look visited.
  if (visitMarkOf(dict, &present) == w->visit && present) {
    // A page object listed a second time among the kids is a page of its own: the second
    // listing gets a copy of the page (its contents, resources and inherited attributes
    // shared), so that each page of the sequence has its own object. A Pages node met again
    // (shared node or loop) is passed over.
    if (!kids || !ref || probeArray(dict, "Kids")) return 0;
    IPDict* copy = ipDictDup(dict);
    if (!copy || !ipDocAddDictObj(doc, copy)) return errOr(KVO_ERR_MEMORY);
    IPObj r;
    // The Kids entry now names the copy, so later walks find two different objects here and do not
    // copy again.
    if (int rc = ipArrayPut(kids, kidIndex, ipObjSetRef(ipDictGetRef(copy), &r))) return rc;
    if (int rc = setVisitMark(copy, w->visit)) return rc;
    return callLeaf(w, ipDictGetRef(copy));
  }
  // Marked before the kids are entered, so a kid that leads back to this node is recognised and
  // the recursion ends.
  if (int rc = setVisitMark(dict, w->visit)) return rc;
  IPArray* children = probeArray(dict, "Kids");
  // The absence of Kids alone makes a node a page; its Type is not consulted.
  if (!children) {
    if (!ref) {
      // A direct page dictionary among the kids becomes an object of its own.
      if (!ipDocAddDictObj(doc, dict)) return errOr(KVO_ERR_MEMORY);
      ref = ipDictGetRef(dict);
      IPObj r;
      if (kids) {
        if (int rc = ipArrayPut(kids, kidIndex, ipObjSetRef(ref, &r))) return rc;
      }
    }
    if (int rc = callLeaf(w, ref)) return rc;
    // The flag is still 0 only if no node with Kids was met before this page, which means that the
    // walk began at a page.
    if (!doc->treeRewritten) {
      // The catalogue's Pages entry is itself a page: give it a proper Pages root.
      if (int rc = ipDocRebuildPageTree(doc)) return rc;
    }
    return 0;
  }
  // A node with Kids has been met, so the pages below it will not trigger a rebuild of the tree.
  doc->treeRewritten = 1;
  if (w->node && w->node(doc, ref, w->userData) != 0) return errOr(KVO_ERR_INTERNAL);
  for (int32_t i = 0; i < ipArrayGetCount(children); i++) {
    IPObj* kid = ipArrayGetRaw(children, i);
    // An empty entry is reported as a page with reference 0, so it keeps its place in the page
    // numbering.
    if (!kid || kid->type == IP_NULL) {
      if (int rc = callLeaf(w, 0)) return rc;
      continue;
    }
    if (int rc = ipPageTreeVisit(w, kid, children, i, depth + 1)) return rc;
  }
  return 0;
}

}  // namespace

int ipPageTreeWalk(IPDoc* doc, IPPageTreeLeafFn leaf, void* userData) {
  return ipPageTreeWalkNodes(doc, leaf, nullptr, userData);
}

// Each walk uses the root's last mark plus one: 0 on an unmarked tree, then 1, then 2. Old marks
// simply stop matching, so they never have to be cleared. A missing catalogue, root or leaf
// callback gives 0 without a walk.
int ipPageTreeWalkNodes(IPDoc* doc, IPPageTreeLeafFn leaf, IPPageTreeLeafFn node, void* userData) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!leaf || !catalog) return 0;
  IPObj* rootValue = probeRaw(catalog, "Pages");
  IPDict* root = probeDict(catalog, "Pages");
  if (!root) return 0;
  bool present;
  int32_t mark = visitMarkOf(root, &present);
  TreeWalk w = {doc, leaf, node, userData, present ? mark + 1 : 0};
  // Copied by value, because the walk may rebuild the tree and so change the catalogue entry that
  // rootValue points at.
  IPObj start = *rootValue;
  if (int rc = ipPageTreeVisit(&w, &start, nullptr, 0, 0)) return rc;
  // Leaves the root with the number of the finished walk, from which the next one counts on.
  return setVisitMark(root, w.visit);
}

namespace {

// The most page references to collect, taken from the document's page count.
struct Collect {
  int32_t limit;
};

// Takes out of the Kids arrays below the node every entry naming a Pages node met before: a
// loop back to an ancestor (a root listing itself: pages-loop.pdf) or a node listed a second
// time. The walk passes over such entries, and a file saved with them keeps a tree other
// readers refuse. Page entries are left to the walk. 0 or the memory error.
int dropRepeatedNodes(IPDoc* doc, IPDict* node, std::unordered_set<const IPDict*>* seen, int depth) {
  IPArray* kids = probeArray(node, "Kids");
  if (!kids || depth > IP_PAGE_TREE_MAX_DEPTH) return 0;  // too deep: the walk reports it
  // The index moves on only when the entry is kept. In [A, root, B] the entry at 1 is deleted, B
  // slides into its place and is looked at next.
  for (int32_t i = 0; i < ipArrayGetCount(kids);) {
    IPObj* kid = ipArrayGetRaw(kids, i);
    IPDict* dict = nullptr;
    if (kid && kid->type == IP_REF) {
      IPObj* v = ipDocGetObj(doc, kid->u.ref);
      if (!v) kvoClearError();
      dict = v && v->type == IP_DICT ? v->u.dict : nullptr;
    } else if (kid && kid->type == IP_DICT) {
      dict = kid->u.dict;
    }
    // Repeats are told by the address of the dictionary. The set is shared by the whole recursion,
    // so a node listed under two different parents is found as well.
    if (dict && probeArray(dict, "Kids")) {
      if (!seen->insert(dict).second) {
        if (int rc = ipArrayDelete(kids, i)) return rc;
        continue;
      }
      if (int rc = dropRepeatedNodes(doc, dict, seen, depth + 1)) return rc;
    }
    i++;
  }
  return 0;
}

int ipPageTreeCollectRef(IPDoc* doc, uint32_t ref, void* userData) {
  Collect* c = static_cast<Collect*>(userData);
  // Further leaves are ignored, not treated as an error: the walk goes on and still marks them.
  if (doc->pageCount >= c->limit) return 0;
  if (doc->pageCount == doc->pageCapacity) {
    // Doubles the array up to the limit. With a limit of 100 the capacities are 32, 64 and 100;
    // with 10 it is 10 at once. Comparing with half the limit before doubling keeps the product
    // from overflowing. The outgrown array stays in the arena until that is freed.
    int32_t capacity = doc->pageCapacity < 16 ? 16 : doc->pageCapacity;
    if (capacity > c->limit / 2) capacity = c->limit;
    else capacity *= 2;
    uint32_t* refs = static_cast<uint32_t*>(kvoChainCalloc(doc->arena, sizeof(uint32_t) * static_cast<size_t>(capacity)));
    if (!refs) return errOr(KVO_ERR_MEMORY);
    if (doc->pageCount) memcpy(refs, doc->pageRefs, sizeof(uint32_t) * static_cast<size_t>(doc->pageCount));
    doc->pageRefs = refs;
    doc->pageCapacity = capacity;
  }
  doc->pageRefs[doc->pageCount++] = ref;
  return 0;
}

}  // namespace

// Rebuilds the table of page references from the page tree. The old tables are dropped without
// releasing the records in doc->pages, so it must run while no page is loaded.
int ipDocLoadPageRefs(IPDoc* doc) {
  if (!doc) return 0;
  doc->pageRefs = nullptr;
  doc->pages = nullptr;
  doc->pageCount = 0;
  doc->pageCapacity = 0;
  int32_t count = ipDocGetPageCount(doc);
  // A count of -1 means there is no page tree and is an error; other negative counts are read as
  // 0.
  if (count == -1) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NO_SUCH_OBJECT, "Page Tree Missing from Dictionary");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (count < 0) count = 0;
  IPDict* catalog = ipDocGetCatalog(doc);
  if (IPDict* root = catalog ? probeDict(catalog, "Pages") : nullptr) {
    // The root is in the set from the start, so a kid that leads back to it is taken out too.
    std::unordered_set<const IPDict*> seen{root};
    if (int rc = dropRepeatedNodes(doc, root, &seen, 0)) return rc;
  }
  // The array grows with the leaves found (up to Count), so a huge Count costs nothing.
  Collect c = {count};
  int rc = ipPageTreeWalk(doc, ipPageTreeCollectRef, &c);
  if (rc) return rc;
  // A tree without pages still gets one slot, so pageRefs is non-null after success while
  // pageCount stays 0.
  if (!doc->pageRefs) {
    doc->pageRefs = static_cast<uint32_t*>(kvoChainCalloc(doc->arena, sizeof(uint32_t)));
    if (!doc->pageRefs) return errOr(KVO_ERR_MEMORY);
    doc->pageCapacity = 1;
  }
  return 0;
}

IPDoc* ipPageGetDoc(const IPPage* page) { return page ? page->doc : nullptr; }
IPDict* ipPageGetDict(const IPPage* page) { return page ? page->dict : nullptr; }
IPDict* ipPageGetResources(const IPPage* page) { return page ? page->resources : nullptr; }
int32_t ipPageGetIndex(const IPPage* page) { return page ? page->index : 0; }

// ---- content ----

int ipPageIsParsed(const IPPage* page) { return page && page->parsed ? 1 : 0; }

// A page that has not been parsed counts as complete, as does null; only a parsed page can answer
// 0.
int ipPageContentComplete(const IPPage* page) { return !page || !page->parsed || page->contentComplete ? 1 : 0; }

int ipPageContentKeptReason(const IPPage* page, const char** message) {
  if (message) *message = page ? page->keptWhy : "";
  return page ? page->keptCode : 0;
}

// Builds the display list from Contents: resets the parse state, checks the type of Contents, runs
// the interpreter, then cuts and joins the text runs. A page already parsed returns 0 at once.
int ipPageParse(IPPage* page) {
  if (!page) return 0;
  if (page->parsed) return 0;
  // Holds the page while it is being read, so that a release on the way cannot unload it. Every
  // exit below has to give this use back.
  page->uses++;
  ipPageResetParseContext(page);
  ipPageResetDisplayList(page, 1);
  kvoBufferClear(page->selection);
  page->selectionCount = 0;
  int rc = 0;
  IPObj* raw = probeRaw(page->dict, "Contents");
  IPObj* contents = raw;
  if (raw && raw->type == IP_REF) {
    contents = ipDocGetObj(page->doc, raw->u.ref);
    if (!contents) kvoClearError();
  }
  // Missing, null or unreadable contents and a bare dictionary all make an empty page, not an
  // error.
  if (!contents || contents->type == IP_NULL || contents->type == IP_DICT || contents->type == IP_STREAM) {
    kvoClearError();
  } else if (contents->type == IP_ARRAY) {
    IPArray* parts = contents->u.array;
    // All parts are checked before any is interpreted. One bad part sets rc, the interpreter is
    // not run, and the list stays empty.
    for (int32_t i = 0; i < ipArrayGetCount(parts) && !rc; i++) {
      IPObj* part = ipArrayGet(parts, i);
      if (!part) {
        rc = errOr(KVO_ERR_NO_SUCH_OBJECT);
      } else if (part->type != IP_STREAM) {
        IP_ERR(KVO_ERR_SYNTAX, "Contents array must contain streams");
        rc = KVO_ERR_SYNTAX;
      }
    }
  } else {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Page contents not a stream or array");
    // This exit leaves parsed at 0, so the next call examines Contents again.
    page->uses--;
    return KVO_ERR_TYPE_CHECK;
  }
  page->contentComplete = 1;
  if (!rc && contents && (contents->type == IP_STREAM || contents->type == IP_ARRAY)) {
    int complete = 1;
    int run = ipContentParsePage(page, &complete);
    // An interpreter error does not fail the parse: what was read is kept and the page is marked
    // incomplete with the code. The recorded message is used only if it belongs to that same code,
    // which is why the error is cleared afterwards and not before.
    if (run) ipContentMarkIncomplete(page, run, kvoErrorCode() == run ? kvoErrorMessage() : "");
    page->contentComplete = complete ? 1 : 0;
    if (run) kvoClearError();
  }
  ipPageCloseOpenGroups(page);
  ipParseContextResetStacks(page->parser);
  // Runs are cut at their gap placeholders, then neighbouring runs of one look joined.
  if (!rc) rc = ipPageSplitTextAtMarks(page);
  if (!rc) rc = ipPageJoinTexts(page);
  // Column separators of tables without rules, for the page analysis.
  if (!rc && ipGetDetectTables()) ipPageDetectTables(page);
  // Set even when rc is not 0. A page with a bad Contents array reports its error once; the next
  // call returns 0 and works with the list as it is.
  page->parsed = 1;
  if (!rc) {
    ipPageUpdateLastVisObject(page);
    // Reading is not editing: whatever raised the counter while the list was built must not keep
    // the page loaded in ipPageRelease.
    page->editCount = 0;
    if (page->doc->showGuides) ipPageDrawGuides(page);
  }
  page->uses--;
  return rc;
}

// Runs the normal parse with picturesOnly set for its duration. A page already parsed in full is
// left as it is.
int ipPageParsePictures(IPPage* page) {
  if (!page || page->parsed) return 0;
  page->picturesOnly = 1;
  int rc = ipPageParse(page);
  page->picturesOnly = 0;
  // The list lacks the rest of the content, so it is marked incomplete and ipPageContentComplete
  // can warn those who would take it for the whole page.
  if (page->parsed) ipContentMarkIncomplete(page, KVO_ERR_NOT_AVAILABLE, "Content read for its pictures only");
  return rc;
}

// Interprets another stream with this page's parse context but into a list of its own, allocated
// in arena. The page's list, stacks and graphics state are saved, replaced by fresh ones and put
// back at the end, so it can run in the middle of a parse. code receives the result; the first
// object made is returned, or null.
IPVis* ipPageParseNested(IPPage* page, IPStream* stream, KVOChain* arena, const IPMatrix* matrix, const IPColour* fill,
                         IPDict* form, IPVis* shadeClip, int ownPool, int* code) {
  *code = 0;
  // What the page's own list and parse state hold, put back on every return.
  IPVis* first = page->first;
  IPVis* last = page->last;
  KVOChain* objects = page->objectArena;
  KVOChain* pool = ipParseContextGetPool(page->parser);
  auto path = page->path;
  IPGState state = page->gstate;
  int32_t depth = page->gstateDepth;
  int32_t groupTop = page->groupTop;
  int32_t formTop = page->formTop;
  uint8_t complete = page->contentComplete, pen = page->textPenValid, textClip = page->textClipOpen;
  KVOPoint penAt = page->textPen;
  // The shared ExtGState stack copy lives in the arena of its list: each list has its own.
  IPDict** shared = page->extGShared;
  int32_t sharedTop = page->extGSharedTop;
  // The stacks are copied because the nested run starts again at depth 0 and writes over the lower
  // entries. A groupTop of -1 copies nothing.
  std::vector<IPGState> states(page->gstateStack, page->gstateStack + depth);
  std::vector<IPPageGroupEntry> groups(page->groupStack, page->groupStack + (groupTop + 1));
  void* reader = page->parser->page;

  if (ownPool)
    ipPageSetObjectArena(page, arena);
  else
    page->objectArena = arena;
  ipPageResetExtGStateShare(page);
  page->first = page->last = nullptr;
  page->path = nullptr;
  page->groupTop = -1;
  page->gstateDepth = 0;
  page->textPenValid = page->textClipOpen = 0;
  // The run starts from the page's initial graphics state, not the current one. matrix is applied
  // first and the page's initial matrix after it.
  ipvGStateInit(&page->gstate, &page->initialMatrix);
  if (matrix) {
    IPMatrix ctm;
    ipMatrixConcat(&ctm, matrix, &page->gstate.ctm);
    page->gstate.ctm = ctm;
  }
  if (fill) page->gstate.fill = *fill;
  if (form) page->formStack[++page->formTop] = form;
  page->parser->page = page;
  // The parse context must follow the fresh state; the same call is made after the restore to tie
  // it to the page's own state again.
  ipParseContextSetGState(page->parser, &page->gstate, 0);
  if (shadeClip)
    if (IPCurrentPath* cp = ipPageCurrentPath(page)) cp->shadeClip = shadeClip;
  // If the stream cannot be reset nothing is interpreted, yet control still passes through the
  // whole restore below.
  int rc = ipStreamReset(stream);
  if (!rc) {
    rc = ipInterpretFeed(page->parser, stream, 1);
    ipStreamCloseFeeds(stream);
  }
  while (page->groupTop >= 0) ipGroupClose(page, nullptr);
  // Taken after the open groups are closed and before page->first is put back, the only moment at
  // which the field names the finished new list.
  IPVis* made = page->first;

  // From here everything saved above is put back, on success and failure alike. An early return
  // between the save and this point would leave the page with the nested run's list and stacks.
  page->objectArena = objects;
  if (ownPool) ipParseContextSetPool(page->parser, pool);
  page->formTop = formTop;
  page->first = first;
  page->last = last;
  page->extGShared = shared;
  page->extGSharedTop = sharedTop;
  page->path = path;
  page->gstate = state;
  page->gstateDepth = depth;
  // Copied into the stack the page has now, not to an address remembered from before the run.
  std::copy(states.begin(), states.end(), page->gstateStack);
  page->groupTop = groupTop;
  std::copy(groups.begin(), groups.end(), page->groupStack);
  page->contentComplete = complete;
  page->textPenValid = pen;
  page->textClipOpen = textClip;
  page->textPen = penAt;
  page->parser->page = reader;
  ipParseContextSetGState(page->parser, &page->gstate, 0);
  // The new list stands alone, so its first object must have no predecessor.
  if (made) made->prev = nullptr;
  *code = rc;
  return made;
}

// For content read after the page itself has been parsed. The objects live in the caller's arena
// and are not linked into the page's list, so they last as long as that arena.
IPVis* ipPageParseStream(IPPage* page, IPStream* stream, KVOChain* arena, const IPMatrix* matrix,
                         const IPColour* fill) {
  if (!page || !stream || !arena || !page->parser) return nullptr;
  if (!page->parsed) {
    IP_ERR(KVO_ERR_PARSE, "Page has not yet been parsed");
    return nullptr;
  }
  int rc = 0;
  IPVis* made = ipPageParseNested(page, stream, arena, matrix, fill, nullptr, nullptr, 1, &rc);
  // What was read before an error is still returned; the caller sees the list but not the code.
  return rc && !made ? nullptr : made;
}

// Parses the page on first use. code gets the result of that parse, or 0 if it was done before; a
// null result with code 0 is an empty page.
IPVis* ipPageGetFirstVisObject(IPPage* page, int* code) {
  if (code) *code = 0;
  if (!page) return nullptr;
  if (!page->parsed) {
    int rc = ipPageParse(page);
    if (code) *code = rc;
    if (!rc) kvoClearError();
  }
  return page->first;
}

IPVis* ipPageGetLastVisObject(const IPPage* page) { return page ? page->last : nullptr; }

// Only clears a stale end pointer when the list is empty; it does not search for the last object.
void ipPageUpdateLastVisObject(IPPage* page) {
  if (page && !page->first) page->last = nullptr;
}

// With empty at 0 only the graphics state starts anew and the objects stay. Otherwise the list is
// dropped as well, and every pointer to an object of this page is invalid afterwards.
void ipPageResetDisplayList(IPPage* page, int empty) {
  if (!page) return;
  page->gstateDepth = 0;
  ipvGStateInit(&page->gstate, &page->initialMatrix);
  if (empty) {
    // Galleys, the selection and undo records point into the arena: they end with it.
    if (page->galleys) (void)ipPageFreeGalleys(page);
    page->galleys = nullptr;
    ipSelectDropPage(page->doc ? page->doc->select : nullptr, page);
    ipPageFreeImageData(page);
    kvoChainResetKeeping(page->objectArena, IP_PAGE_SPARE_KEEP);
    page->path = nullptr;
    page->first = nullptr;
    page->last = nullptr;
    page->groupTop = -1;
    page->markTop = -1;
  }
}

// Sets the bottom entry of the graphics-state stack, not page->gstate as ipPageResetDisplayList
// does. The stack may not exist yet.
void ipPageResetInitialGState(IPPage* page) {
  if (!page) return;
  page->gstateDepth = 0;
  if (page->gstateStack) ipvGStateInit(&page->gstateStack[0], &page->initialMatrix);
}

// Returns the page to the unread state, so the next access to its objects parses it again. The
// images are released first because that step walks the list which the reset then drops.
void ipPageUnparse(IPPage* page) {
  if (!page) return;
  ipPageReleaseImages(page);
  page->parsed = 0;
  ipPageResetDisplayList(page, 1);
}

void ipPageReleaseImages(IPPage* page) {
  if (page && page->first) ipVisReleaseImageData(page->doc, page->first);
}

// Merely forgets the open groups. ipPageParseNested, in contrast, closes each with ipGroupClose.
void ipPageCloseOpenGroups(IPPage* page) {
  if (page) page->groupTop = -1;
}

// ---- edit counter and flags ----

int ipPageIsModified(const IPPage* page) { return page ? page->editCount : 0; }

// Counts one edit on the page and marks the document. The count also keeps the page loaded in
// ipPageRelease. While the document suspends change tracking neither happens.
void ipPageSetModified(IPPage* page) {
  if (!page || ipDocIsModifiedSuspended(page->doc)) return;
  page->editCount++;
  ipDocSetModified(page->doc);
}

void ipPageClearModified(IPPage* page) {
  if (page) page->editCount = 0;
}

void ipPageSetModCount(IPPage* page, int32_t value) {
  if (page) page->editCount = value;
}

void ipPageSnapshotModCount(void* lines, IPPage* page) {
  // The text lines of a chain are the text layout's; until it exists only the page is noted.
  (void)lines;
  // Remembers the edit count so that ipPageCheckReflow can later tell whether the page was edited
  // since.
  if (page) page->editMark = page->editCount;
}

// Answers 0 only if nothing changed since the snapshot: with document marks 7 and 7 and edit
// counts 3 and 3 it is 0, with 3 and 4 it is 1. A snapshot of 0 edits never counts as up to date.
// With check at 0 the answer is 1 and the reread flag is left alone.
int ipPageCheckReflow(IPPage* page, int check) {
  if (!page) return 0;
  if (!check) return 1;
  if (page->doc && page->docChangeMark == page->doc->changeNumber && page->editMark != 0 &&
      page->editMark == page->editCount)
    return 0;
  page->rereadFlag = 1;
  return 1;
}

void ipPageSetDocChangeMark(IPPage* page, int32_t mark) {
  if (page) page->docChangeMark = mark;
}

int ipPageGetRereadFlag(const IPPage* page) { return page ? page->rereadFlag : 0; }

void ipPageSetRereadFlag(IPPage* page, int value) {
  if (page) page->rereadFlag = static_cast<uint8_t>(value);
}

void ipPageAddRedactMark(IPPage* page) {
  if (page) page->redactMarks++;
}

int ipPageGetRedactMarks(const IPPage* page) { return page ? page->redactMarks : 0; }

int ipPageHasOwnStructure(const IPPage* page) { return page ? page->ownStructure : 0; }

void ipPageSetGalleysBuilt(IPPage* page, int value) {
  if (page) page->galleysBuilt = static_cast<uint8_t>(value);
}

int ipPageGetRenderCopy(const IPPage* page) { return page ? page->renderCopy : 0; }

void ipPageSetRenderCopy(IPPage* page, int value) {
  if (page) page->renderCopy = static_cast<uint8_t>(value);
}

KVOChain* ipPageGetObjectArena(const IPPage* page) { return page ? page->objectArena : nullptr; }

// Switches the page and its parse context together, so both allocate from the same arena. The
// former arena is not freed: whoever swaps it keeps the old pointer and puts it back.
IPParseContext* ipPageSetObjectArena(IPPage* page, KVOChain* arena) {
  if (!page) return nullptr;
  page->objectArena = arena;
  ipParseContextSetPool(page->parser, arena);
  return page->parser;
}

KVOChain* ipPageGetTextArena(const IPPage* page) { return page ? page->textArena : nullptr; }

// Replaces the pointer without freeing the former arena; whichever one is set when the record is
// freed goes with it.
void ipPageSetTextArena(IPPage* page, KVOChain* arena) {
  if (page) page->textArena = arena;
}

KVOChain* ipPageGetRenderArena(const IPPage* page) { return page ? page->renderArena : nullptr; }

void ipPageSetRenderArena(IPPage* page, KVOChain* arena) {
  if (page) page->renderArena = arena;
}

IPVis* ipPageGetGuideFirstObject(const IPPage* page) { return page ? page->guideRoot : nullptr; }

// ---- private page keys ----

void ipPageGetKSOID(IPPage* page, char* buffer) {
  // The buffer must have room for IP_KSOID_LENGTH characters and a closing zero. It is emptied
  // first, so a page without a dictionary gives an empty string.
  if (!buffer) return;
  buffer[0] = 0;
  if (!page || !page->dict) return;
  IPObj* v = probe(page->dict, "KSOID");
  if (v && v->type == IP_STRING && v->u.string) {
    // A longer stored string is cut to the length the buffer can take.
    uint32_t n = v->u.string->length < IP_KSOID_LENGTH ? v->u.string->length : IP_KSOID_LENGTH;
    memcpy(buffer, v->u.string->bytes, n);
    buffer[n] = 0;
    return;
  }
  // No identifier yet: a random one is made and stored in the page dictionary, so later calls
  // return the same one. If storing fails the caller still gets the new one. The page is not
  // counted as modified by this.
  if (kvoRandomName(buffer, IP_KSOID_SIZE) != 0) return;
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(page->doc), buffer, IP_KSOID_SIZE);
  IPObj value;
  if (s) (void)put(page->dict, "KSOID", ipObjSetString(s, &value));
}

int ipPageHasValidStructure(const IPPage* page) {
  if (!page) return 1;
  // An invalid document overrides the page's own key. Otherwise a missing key, or one that is not
  // an integer, means valid.
  if (page->doc && !page->doc->structureValid) return 0;
  IPObj* v = probe(page->dict, "KVOValidStructure");
  if (!v || v->type != IP_INT) return 1;
  return v->u.i;
}

void ipPageSetValidStructure(IPPage* page, int valid) {
  if (!page || !page->dict) return;
  // Only the invalid state is written down; valid is expressed by the absence of the key.
  if (valid) {
    remove(page->dict, "KVOValidStructure");
  } else {
    IPObj v;
    (void)put(page->dict, "KVOValidStructure", ipObjSetInt(0, &v));
  }
}

int ipPageIsOverset(const IPPage* page) {
  if (!page) return 0;
  IPObj* v = probe(page->dict, "Overset");
  return v && v->type == IP_BOOL && v->u.i ? 1 : 0;
}

void ipPageSetOverset(IPPage* page, int overset) {
  if (!page || !page->dict) return;
  IPObj v;
  (void)put(page->dict, "Overset", ipObjSetBool(overset ? 1 : 0, &v));
}

int ipPageHasFields(const IPPage* page) { return page && ipArrayGetCount(page->fieldIds) > 0 ? 1 : 0; }

int ipPageHasGalleys(const IPPage* page) { return page && page->galleys ? 1 : 0; }

int ipPageHasParaStyles(const IPPage* page) {
  if (!page) return 0;
  IPDict* para = probeDict(page->resources, "Para");
  return ipDictGetCount(para) > 0 ? 1 : 0;
}

// Searches the pages after this one for a page with fields. On page 3 of 5 (counted from 0) it
// tries only 4; with wrap it tries 4, 0, 1, 2. The page found is returned with a use the caller
// must release; pages without fields are released at once and unreadable ones skipped.
IPPage* ipPageGetDocFirstWithFields(IPPage* page, int wrap) {
  if (!page || !page->doc) return nullptr;
  IPDoc* doc = page->doc;
  int32_t n = doc->pageCount;
  int32_t tries = wrap ? n - 1 : n - 1 - page->index;
  for (int32_t k = 1; k <= tries; k++) {
    int32_t i = (page->index + k) % n;
    IPPage* other = ipDocGetPage(doc, i);
    if (!other) continue;
    if (ipPageHasFields(other)) return other;
    ipPageRelease(other);
  }
  kvoClearError();
  return nullptr;
}

void ipPageClearFields(IPPage* page) {
  if (page && page->fieldIds) ipArrayClear(page->fieldIds);
}

int ipPageObjSetParent(IPDoc* doc, const IPObj* pageObj, uint32_t parentRef) {
  const IPObj* v = pageObj;
  if (v && v->type == IP_REF) v = ipDocGetObj(doc, v->u.ref);
  if (!v || v->type != IP_DICT) {
    char text[IP_DEBUG_STR_SIZE];
    // Stands in for a missing object, so that the error text can be made without a null pointer.
    IPObj none;
    none.type = IP_NULL;
    none.u.pos = 0;
    kvoSetError(__FILE__, __LINE__, KVO_ERR_TYPE_CHECK, "ipPageObjSetParent obj is not a dict it is: %s",
                ipObjToDebugStr(v ? v : &none, text));
    return KVO_ERR_TYPE_CHECK;
  }
  IPObj r;
  return put(v->u.dict, "Parent", ipObjSetRef(parentRef, &r));
}

// ---- boxes and rotation ----

IPObj* ipPageGetInherited(const IPPage* page, const char* key) {
  // Returns the first non-null value on the way from the page up its Parent chain, whatever the
  // key, so BleedBox and TrimBox are inherited here too. The depth limit ends a Parent chain that
  // loops.
  if (!page || !page->dict || page->dict->doc != page->doc) return nullptr;
  IPDict* dict = page->dict;
  for (int depth = 0; dict && depth <= IP_PAGE_PARENT_MAX_DEPTH; depth++) {
    IPObj* v = probe(dict, key);
    if (v && v->type != IP_NULL) return v;
    dict = probeDict(dict, "Parent");
  }
  return nullptr;
}

int ipPageReadBox(const IPPage* page, const char* name, KVORect* out) {
  IPObj* v = ipPageGetInherited(page, name);
  // An absent box is reported by its code alone, with no error recorded here. The callers in
  // ipPageFromDict test for this code to choose a default.
  if (!v) return KVO_ERR_MISSING_KEY;
  if (v->type != IP_ARRAY) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Wrong type for MediaBox/CropBox");
    return KVO_ERR_TYPE_CHECK;
  }
  if (ipArrayGetCount(v->u.array) != 4) {
    IP_ERR(KVO_ERR_SYNTAX, "CropBox/MediaBox has too many elements");
    return KVO_ERR_SYNTAX;
  }
  if (int rc = ipRectFromArray(out, v->u.array)) return rc;
  // PDF allows any two opposite corners, so [612 792 0 0] is turned into [0 0 612 792].
  kvoRectNormalise(out);
  return 0;
}

void ipPageGetMediaBox(const IPPage* page, KVORect* out) {
  if (!out) return;
  if (page) *out = page->mediaBox;
  else kvoRectZero(out);
}

void ipPageGetCropBox(const IPPage* page, KVORect* out) {
  if (!out) return;
  if (page) *out = page->cropBox;
  else kvoRectZero(out);
}

void ipPageGetBleedBox(const IPPage* page, KVORect* out) {
  if (!out) return;
  if (page) *out = page->bleedBox;
  else kvoRectZero(out);
}

void ipPageGetTrimBox(const IPPage* page, KVORect* out) {
  if (!out) return;
  if (page) *out = page->trimBox;
  else kvoRectZero(out);
}

// Always makes a new array, so an inherited box stays as it is for the other pages. A null rect
// writes the current MediaBox under the given name.
int ipPageWriteBox(IPPage* page, const KVORect* rect, const char* name) {
  if (!page || !page->dict) return 0;
  IPArray* a = rectArray(page->doc, rect ? rect : &page->mediaBox);
  if (!a) return errOr(KVO_ERR_MEMORY);
  IPObj v;
  if (int rc = put(page->dict, name, ipObjSetArray(a, &v))) return rc;
  ipDocSetModified(page->doc);
  return 0;
}

// Unlike ipPageWriteBox it overwrites the four-element array the page already holds, and it does
// not mark the document as modified.
int ipPagePutBox(IPPage* page, const char* name, const KVORect* rect) {
  if (!page || !page->dict || !rect) return 0;
  IPArray* own = probeArray(page->dict, name);
  if (own && ipArrayGetCount(own) == 4) return ipRectToArray(own, rect);
  IPArray* a = rectArray(page->doc, rect);
  if (!a) return errOr(KVO_ERR_MEMORY);
  IPObj v;
  return put(page->dict, name, ipObjSetArray(a, &v));
}

// With a null rect the current MediaBox is written into the page's own dictionary, which turns an
// inherited box into an own one; the field keeps its value.
int ipPageSetMediaBox(IPPage* page, const KVORect* rect) {
  if (!page) return 0;
  if (int rc = ipPageWriteBox(page, rect, "MediaBox")) return rc;
  if (rect) page->mediaBox = *rect;
  ipPageRefreshGuides(page);
  return 0;
}

int ipPageSetCropBox(IPPage* page, const KVORect* rect) {
  if (!page) return 0;
  // A null rect resets the CropBox to the whole MediaBox.
  const KVORect box = rect ? *rect : page->mediaBox;
  if (int rc = ipPageWriteBox(page, &box, "CropBox")) return rc;
  page->cropBox = box;
  ipPageRefreshGuides(page);
  return 0;
}

int ipPageSetBoxes(IPPage* page, const KVORect* rect, int withMedia) {
  if (int rc = ipPageSetCropBox(page, rect)) return rc;
  return withMedia ? ipPageSetMediaBox(page, rect) : 0;
}

// Changes the record first and then the dictionary. Unlike ipPageSetMediaBox it neither marks the
// document as modified nor refreshes the guides.
int ipPageSetAllBoxes(IPPage* page, const KVORect* rect) {
  if (!page || !rect) return 0;
  page->mediaBox = page->cropBox = page->bleedBox = page->trimBox = *rect;
  for (const char* name : {"MediaBox", "CropBox", "BleedBox", "TrimBox"}) {
    if (int rc = ipPagePutBox(page, name, rect)) return rc;
  }
  return 0;
}

// Gives the angle as stored, inherited if need be, without reducing it; rotationCode does that.
// Missing and wrong types both give 0, but a wrong type also records an error.
int32_t ipPageGetRotate(const IPPage* page) {
  IPObj* v = ipPageGetInherited(page, "Rotate");
  if (!v) return 0;
  if (v->type != IP_INT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "/Rotate should be integer");
    return 0;
  }
  return v->u.i;
}

int ipPageGetRotation(const IPPage* page) { return rotationCode(ipPageGetRotate(page)); }

// Stores the angle as 0, 90, 180 or 270: -90 is written as 270 and gives code 3. Unlike reading,
// which draws an odd angle upright, setting one is refused before anything is changed.
int ipPageSetRotate(IPPage* page, int32_t angle) {
  if (!page || !page->dict) return 0;
  if (angle % 90 != 0) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_RANGE, "Angle must be multiple of 90 degrees");
    return KVO_ERR_RANGE;
  }
  int32_t r = angle % 360;
  if (r < 0) r += 360;
  IPObj v;
  if (int rc = put(page->dict, "Rotate", ipObjSetInt(r, &v))) return rc;
  uint8_t before = page->rotation;
  page->rotation = static_cast<uint8_t>(ipPageGetRotation(page));
  page->formTop = -1;
  // Allocated before the old one is freed, so the page has a usable QuadSpace even when memory
  // runs out.
  QuadSpace* qs = static_cast<QuadSpace*>(kvoCalloc(sizeof(QuadSpace), "ipPageFromDict qs3"));
  if (!qs) return errOr(KVO_ERR_MEMORY);
  fillQuadSpace(qs, &page->mediaBox, page->rotation);
  free(page->quadSpace);
  page->quadSpace = qs;
  ipDocSetModified(page->doc);
  // The guides are rebuilt only when the page really turned; 360 on an upright page leaves them
  // alone.
  if (page->rotation != before) ipPageResetGuides(page);
  return 0;
}

int ipPageRotate(IPPage* page, int32_t angle) {
  if (ipPageSetRotate(page, angle) != 0) return errOr(KVO_ERR_RANGE);
  return 0;
}

// Computes the angles the pages would have after a turn, without turning them. The caller frees
// the array. One page that cannot be loaded makes the whole call return null.
int32_t* ipPageRangeGetRotationAngles(IPDoc* doc, const int32_t* indexes, int32_t count, int kind) {
  if (!doc || !indexes || count <= 0) return nullptr;
  size_t bytes;
  if (!kvoSizeMul(static_cast<size_t>(count), sizeof(int32_t), &bytes)) {
    IP_ERR(KVO_ERR_MEMORY, "ipPageRangeGetRotationAngles");
    return nullptr;
  }
  int32_t* out = static_cast<int32_t*>(kvoMalloc(bytes, "ipPageRangeGetRotationAngles"));
  if (!out) return nullptr;
  ProgBar* bar = ipGetProgress();
  // The turn in quarter steps: 3 for kind 0, 1 for kind 1, else 2. A page at code 1 with kind 0
  // gives (1 + 3) * 90 % 360 = 0.
  int turn = kind == 0 ? 3 : kind == 1 ? 1 : 2;
  for (int32_t i = 0; i < count; i++) {
    if (bar) kvoProgressMessage(bar, 0, ipGStrTranslate("Getting angles for page %d"), i + 1);
    IPPage* page = ipDocGetPage(doc, indexes[i]);
    if (!page) {
      free(out);
      if (bar) kvoProgressMessage(bar, 0, "%hs", "");
      return nullptr;
    }
    out[i] = ((page->rotation + turn) * 90) % 360;
    ipPageRelease(page);
  }
  if (bar) kvoProgressMessage(bar, 0, "%hs", "");
  return out;
}

// Returns the rotation code, not a success flag: 0 can mean an upright page or that out was left
// untouched.
int ipPageGetQuadSpace(const IPPage* page, QuadSpace* out) {
  if (!page || !out || !page->quadSpace) return 0;
  *out = *page->quadSpace;
  return page->quadSpace->rotation;
}

// Moves the page centre to the origin, turns, and moves it to the centre of the turned page. On a
// 612 by 792 page with code 1, (0, 0) goes to (-306, -396), then (-396, 306), then (0, 612). Only
// width and height enter, so points are taken relative to the MediaBox's lower-left corner.
void ipPageGetRotationMatrix(const IPPage* page, IPMatrix* out) {
  if (!out) return;
  ipMatrixSetIdentity(out);
  if (!page || page->rotation == 0) return;
  float w = page->mediaBox.right - page->mediaBox.left;
  float h = page->mediaBox.top - page->mediaBox.bottom;
  IPMatrix toCentre = {1, 0, 0, 1, -w / 2, -h / 2};
  IPMatrix turn;
  float cx = w / 2;
  float cy = h / 2;
  if (page->rotation == 1) {
    turn = {0, -1, 1, 0, 0, 0};
    cx = h / 2;
    cy = w / 2;
  } else if (page->rotation == 2) {
    turn = {-1, 0, 0, -1, 0, 0};
  } else {
    turn = {0, 1, -1, 0, 0, 0};
    cx = h / 2;
    cy = w / 2;
  }
  IPMatrix back = {1, 0, 0, 1, cx, cy};
  ipMatrixConcat(out, &toCentre, &turn);
  // The output is also the first input, so ipMatrixConcat has to allow the two to be the same
  // matrix.
  ipMatrixConcat(out, out, &back);
}

IPArray* ipPageGetBeads(const IPPage* page) { return page ? probeArray(page->dict, "B") : nullptr; }

// ---- resources ----

namespace {

// The value of name in the category of a Resources dictionary; records 15 when the category
// exists but lacks the name.
IPObj* lookupIn(IPDict* resources, const char* category, const char* name) {
  IPDict* cat = probeDict(resources, category);
  if (!cat) return nullptr;
  IPObj* v = probeRaw(cat, name);
  if (!v) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NOT_EXIST, ipGStrTranslate("No such %s '%s' in resource"), category,
                name);
    return nullptr;
  }
  return v;
}

}  // namespace

IPObj* ipPageFindResource(IPPage* page, const char* category, const char* name, IPDict** holder) {
  if (holder) *holder = nullptr;
  if (!page || !category || !name) return nullptr;
  IPObj* found = nullptr;
  IPDict* where = nullptr;
  // Open forms are searched from the innermost outwards, so a name in a form hides the same name
  // on the page.
  for (int32_t i = page->formTop; i >= 0 && !found; i--) {
    IPDict* res = probeDict(page->formStack[i], "Resources");
    if (res && (found = lookupIn(res, category, name)) != nullptr) where = res;
  }
  if (!found) {
    IPDict* res = page->resources;
    IPDict* node = page->dict;
    // After the page's own Resources come those of its ancestors. The climb ends at the first
    // ancestor without Resources or at the depth limit. Each category that lacks the name records
    // an error, even if a later one has it.
    for (int depth = 0; res && !found && depth <= IP_PAGE_PARENT_MAX_DEPTH; depth++) {
      where = res;
      found = lookupIn(res, category, name);
      if (found) break;
      node = probeDict(node, "Parent");
      res = node ? probeDict(node, "Resources") : nullptr;
    }
  }
  if (!found) return nullptr;
  if (holder) *holder = where;
  // The holder is set before the reference is resolved, so it can be non-null although the object
  // could not be loaded.
  if (found->type == IP_REF) return ipDocGetObj(page->doc, found->u.ref);
  return found;
}

IPObj* ipPageGetResource(IPPage* page, const char* category, const char* name) {
  return ipPageFindResource(page, category, name, nullptr);
}

IPDict* ipPageGetFontDict(IPPage* page, const char* name) {
  IPObj* v = ipPageFindResource(page, "Font", name, nullptr);
  if (!v) return nullptr;
  if (v->type != IP_DICT) {
    char text[IP_DEBUG_STR_SIZE];
    IP_ERRF(KVO_ERR_TYPE_CHECK, "Font must be a dictionary not a %s", ipObjToDebugStr(v, text));
    return nullptr;
  }
  return v->u.dict;
}

IPStream* ipPageGetXObject(IPPage* page, const char* name) {
  IPObj* v = ipPageFindResource(page, "XObject", name, nullptr);
  if (!v) return nullptr;
  if (v->type != IP_STREAM) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "XObject must be a stream");
    return nullptr;
  }
  return v->u.stream;
}

int ipPagePutGuidesResource(IPPage* page, const char* name, const IPObj* value) {
  if (!page || !name || !value) return 0;
  IPDict* res = probeDict(page->dict, "Resources");
  if (!res) res = page->resources;
  if (!res) return 0;
  IPDict* cat = probeDict(res, "KestuGuides");
  if (!cat) {
    cat = ipDictCreate(page->doc);
    IPObj v;
    if (!cat) return errOr(KVO_ERR_MEMORY);
    if (int rc = put(res, "KestuGuides", ipObjSetDict(cat, &v))) return rc;
  }
  return put(cat, name, value);
}

const char* ipPageFindResourceName(IPPage* page, const char* category, const IPObj* value) {
  if (!page || !category || !value) return nullptr;
  // One place for each form the stack can hold and one for the page. Ancestors are not searched,
  // unlike in ipPageFindResource.
  IPDict* places[IP_PAGE_FORM_STACK + 1];
  int n = 0;
  for (int32_t i = page->formTop; i >= 0; i--) places[n++] = probeDict(page->formStack[i], "Resources");
  places[n++] = page->resources;
  for (int k = 0; k < n; k++) {
    IPDict* cat = probeDict(places[k], category);
    if (!cat) continue;
    for (IPDictEntry* e = ipDictFirstEntry(cat); e; e = ipDictNextEntry(e)) {
      if (ipObjEqual(&e->value, value)) return e->key;
      // A direct value also matches an entry that refers to it: a font dictionary that is object
      // 12 is found under the name whose entry is a reference to object 12.
      if (value->type != IP_REF && e->value.type == IP_REF && ipObjGetRef(value) == e->value.u.ref) return e->key;
    }
  }
  return nullptr;
}

IPName* ipPageResourceNameForObj(IPPage* page, IPDoc* doc, const IPObj* value, const char* category) {
  // An existing name is preferred, so asking repeatedly for the same object does not add it under
  // more names.
  if (IPName* held = ipPageLookupResourceObj(page, doc, value, category)) return held;
  if (!page || !page->resources) return nullptr;
  // Entries live with the document: the Resources outlive the page's parse.
  return ipResDictAddTmp(page->resources, doc ? doc : page->doc, value, category, nullptr);
}

namespace {

// The reference of the object with that number, as the document's table holds it.
bool refOfNumber(IPDoc* doc, uint32_t objNum, IPObj* out) {
  if (!doc || objNum == 0 || objNum > IP_MAX_OBJNUM) return false;
  // The number is looked up with generation 0, and the entry found supplies the full reference. A
  // number the table does not have keeps generation 0.
  uint32_t ref = ipRefPack(objNum, 0);
  int32_t at = doc->xref ? ipXRefFind(doc->xref, ref) : -1;
  if (at >= 0) ref = doc->xref->entries[at].ref;
  ipObjSetRef(ref, out);
  return true;
}

}  // namespace

const char* ipPageResourceNameForRef(IPPage* page, IPDoc* doc, uint32_t objNum, const char* category) {
  IPObj r;
  if (!page || !refOfNumber(doc ? doc : page->doc, objNum, &r)) return nullptr;
  IPName* name = ipPageResourceNameForObj(page, doc, &r, category);
  return name ? name->text : nullptr;
}

IPName* ipPageLookupResourceObj(IPPage* page, IPDoc* doc, const IPObj* value, const char* category) {
  (void)doc;
  if (!page || !page->resources) return nullptr;
  // Settled entries come before the temporary ones that ipPageStoreResources has yet to flush.
  // Nothing is added here; null means the object has no name.
  if (const char* held = ipResDictFindName(page->resources, category, value)) return ipNameFromStr(held);
  return ipResDictFindTmp(page->resources, value, category);
}

const char* ipPageLookupResourceName(IPPage* page, IPDoc* doc, uint32_t objNum, const char* category) {
  IPObj r;
  if (!page || !refOfNumber(doc ? doc : page->doc, objNum, &r)) return nullptr;
  IPName* name = ipPageLookupResourceObj(page, doc, &r, category);
  return name ? name->text : nullptr;
}

namespace {

// The dictionary under a key already looked up (a reference resolved; one that cannot be
// loaded gives null and leaves no error behind), as probeDict.
IPDict* entryDict(const IPDict* dict, const IPName* key) {
  IPDictEntry* e = dict ? ipDictFindEntry(dict, key) : nullptr;
  IPObj* v = e ? &e->value : nullptr;
  if (v && v->type == IP_REF) {
    v = ipDocGetObj(dict->doc, v->u.ref);
    if (!v) kvoClearError();
  }
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

}  // namespace

// What one reading of every page found: each page's Resources and their Font and XObject
// dictionaries.
struct IPPageResourceReading {
  IPDoc* doc = nullptr;
  int32_t current = -1;  // the page the walk is on
  bool read = false;
  uint32_t writes = 0;  // the document's count of resource changes when read (ipDocResourceWrites)
  std::vector<std::array<IPDict*, 3>> pages;  // Resources, Font, XObject
};

namespace {

// Each thread has its own reading, null outside an IPPageResourceScope.
thread_local IPPageResourceReading* tResourceReading = nullptr;

// The page's Resources and their Font and XObject dictionaries, as the walk over every
// page reads them (pages that cannot be read have none).
// The keys a reading looks up (a key no dictionary holds has no name yet: null).
struct ResourceKeys {
  IPName* resources = ipNameFind("Resources");
  IPName* categories[2] = {ipNameFind("Font"), ipNameFind("XObject")};
};

std::array<IPDict*, 3> readPageResources(IPDoc* doc, int32_t index, const ResourceKeys& keys) {
  std::array<IPDict*, 3> found{};
  if (!keys.resources) return found;
  IPDict* res = entryDict(ipDocGetPageDict(doc, index), keys.resources);
  kvoClearError();
  found[0] = res;
  for (int k = 0; k < 2 && res; k++) found[k + 1] = keys.categories[k] ? entryDict(res, keys.categories[k]) : nullptr;
  return found;
}

void readAllPages(IPPageResourceReading* r) {
  int32_t n = ipDocGetPageCount(r->doc);
  r->pages.assign(static_cast<size_t>(n > 0 ? n : 0), {});
  ResourceKeys keys;
  for (int32_t i = 0; i < n; i++) r->pages[static_cast<size_t>(i)] = readPageResources(r->doc, i, keys);
  r->read = true;
  // Noted after the loop, so that changes counted while the pages were being read do not make the
  // fresh reading look out of date.
  r->writes = ipDocResourceWrites(r->doc);
}

// Whether a page other than the one with that index holds the dictionary (kind 0 Resources,
// 1 Font, 2 XObject), from the reading (read again once anything may have given a page other
// dictionaries).
bool otherPageHolds(IPPageResourceReading* r, int32_t index, int kind, const IPDict* dict) {
  if (!r->read || static_cast<int32_t>(r->pages.size()) != ipDocGetPageCount(r->doc) ||
      r->writes != ipDocResourceWrites(r->doc))
    readAllPages(r);
  // Dictionaries are compared by address: sharing means the very same dictionary, not equal
  // contents.
  for (size_t i = 0; i < r->pages.size(); i++)
    if (static_cast<int32_t>(i) != index && r->pages[i][static_cast<size_t>(kind)] == dict) return true;
  return false;
}

}  // namespace

// Scopes may nest: the outer reading is set aside and comes back when this one ends, so they must
// end in reverse order on the thread that opened them. The pages are read only when a question
// first needs them.
IPPageResourceScope::IPPageResourceScope(IPDoc* doc) : outer_(tResourceReading) {
  tResourceReading = new IPPageResourceReading();
  tResourceReading->doc = doc;
}

IPPageResourceScope::~IPPageResourceScope() {
  delete tResourceReading;
  tResourceReading = outer_;
}

void IPPageResourceScope::enter(int32_t index) { tResourceReading->current = index; }

// The page being left may have been given other dictionaries, for instance by
// ipPageMakeResourcesPrivate, so its one row is read again. With no reading made yet there is
// nothing to refresh.
void IPPageResourceScope::leave() {
  IPPageResourceReading* r = tResourceReading;
  int32_t i = r->current;
  r->current = -1;
  if (!r->read || i < 0 || i >= static_cast<int32_t>(r->pages.size())) return;
  r->pages[static_cast<size_t>(i)] = readPageResources(r->doc, i, ResourceKeys());
}

// Only marks the reading as stale; the next question reads every page again.
void IPPageResourceScope::forget() { tResourceReading->read = false; }

bool IPPageResourceScope::isOn(const IPDoc* doc, int32_t index) {
  const IPPageResourceReading* r = tResourceReading;
  return r && doc && r->doc == doc && index >= 0 && r->current == index;
}

int ipPageResourcesArePrivate(IPPage* page, const char* category) {
  if (!page || !page->doc || !page->resources) return 1;
  // Without a category the question is about the Resources dictionary itself. A page that has no
  // such dictionary shares nothing and counts as private.
  IPDict* mine = category ? probeDict(page->resources, category) : page->resources;
  if (!mine) return 1;
  // The keys are looked up once for the walk over every other page (a key no dictionary
  // holds has no name yet: no other page can have the dictionary under it).
  IPName* resourcesKey = ipNameFind("Resources");
  IPName* categoryKey = category ? ipNameFind(category) : nullptr;
  if (!resourcesKey || (category && !categoryKey)) return 1;
  // Only Resources, Font and XObject are kept in a reading; -1 sends other categories to the walk
  // over all pages below.
  int kind = !category ? 0 : strcmp(category, "Font") == 0 ? 1 : strcmp(category, "XObject") == 0 ? 2 : -1;
  IPPageResourceReading* r = tResourceReading;
  // Inside a scope that is on this page one reading answers for all pages. Otherwise every
  // question walks the whole document, which adds up when it is asked page after page.
  if (r && kind >= 0 && r->doc == page->doc && r->current >= 0 && r->current == page->index)
    return otherPageHolds(r, page->index, kind, mine) ? 0 : 1;
  int32_t n = ipDocGetPageCount(page->doc);
  for (int32_t i = 0; i < n; i++) {
    if (i == page->index) continue;
    IPDict* other = entryDict(ipDocGetPageDict(page->doc, i), resourcesKey);
    kvoClearError();  // pages that cannot be read are skipped
    if (other && category) other = entryDict(other, categoryKey);
    if (other == mine) return 0;
  }
  return 1;
}

int ipPageMakeResourcesPrivate(IPPage* page) {
  // Gives the page its own Resources before a change that other pages must not see. Does nothing
  // if no other page holds the dictionary. The copy is stored last, so a failure on the way leaves
  // the page with the shared one.
  if (!page || !page->dict || ipPageResourcesArePrivate(page, nullptr)) return 0;
  IPDict* own = ipDictCreate(page->doc);
  if (!own) return errOr(KVO_ERR_MEMORY);
  if (int rc = ipDictCopyEntries(own, page->resources)) return rc;
  IPObj v;
  // Only XObject gets a new dictionary of its own; the other categories are taken over just as
  // ipDictCopyEntries copies them.
  if (IPDict* shared = probeDict(page->resources, "XObject")) {
    IPDict* xobjects = ipDictCreate(page->doc);
    if (!xobjects) return errOr(KVO_ERR_MEMORY);
    if (int rc = ipDictCopyEntries(xobjects, shared)) return rc;
    if (int rc = put(own, "XObject", ipObjSetDict(xobjects, &v))) return rc;
  }
  if (int rc = put(page->dict, "Resources", ipObjSetDict(own, &v))) return rc;
  // Read back, so that page->resources is the dictionary the page now really holds and later
  // changes reach it.
  IPDict* stored = probeDict(page->dict, "Resources");
  page->resources = stored ? stored : own;
  return 0;
}

int ipPageStoreResources(IPPage* page) {
  if (!page || !page->dict || !page->resources) return 0;
  // Temporary names are turned into real entries first, even when the dictionary is already in
  // place and nothing else has to be stored.
  if (int rc = TmpResFlush(page->resources)) return rc;
  IPObj* current = probeRaw(page->dict, "Resources");
  // Nothing to store if the page already names this dictionary, by reference here or directly in
  // the next test.
  if (current && current->type == IP_REF && current->u.ref == ipDictGetRef(page->resources)) return 0;
  if (current && current->type == IP_DICT && current->u.dict == page->resources) return 0;
  IPObj v;
  return put(page->dict, "Resources", dictValue(page->resources, &v));
}

namespace {

struct FontWalk {
  IPDoc* doc;
  IPPageFontFn fn;
  void* userData;
};

// True when the dictionary was not marked yet (and marks it now).
bool markOnce(IPDoc* doc, IPDict* dict, KVOBuffer* seen) {
  // Indirect dictionaries are remembered in the document's written marks, which outlast this walk;
  // the address list covers only direct ones and ends with it.
  uint32_t ref = ipDictGetRef(dict);
  if (ref) {
    if (ipDocIsObjWritten(doc, ref)) return false;
    ipDocSetObjWritten(doc, ref, 1);
    return true;
  }
  // Direct dictionaries have no written mark: remember their addresses for this walk.
  uint32_t n = kvoBufferGetLength(seen) / sizeof(IPDict*);
  IPDict** list = reinterpret_cast<IPDict**>(kvoBufferGetData(seen));
  for (uint32_t i = 0; i < n; i++)
    if (list[i] == dict) return false;
  (void)kvoBufferAppendPtr(seen, dict);
  return true;
}

// Reports the fonts of one Resources dictionary, then goes down into the forms among its XObjects.
// The depth limit and the marks both keep nested forms from running on forever.
int enumFonts(FontWalk* w, IPDict* resources, IPDict* pageDict, KVOBuffer* seen, int depth) {
  if (!resources || depth > IP_MAX_NESTING) return 0;
  IPDict* fonts = probeDict(resources, "Font");
  if (fonts) {
    if (markOnce(w->doc, fonts, seen)) {
      for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e)) {
        if (w->fn(e->key, &e->value, w->userData) != 0) return errOr(KVO_ERR_INTERNAL);
      }
    }
  } else if (pageDict) {
    // Only a page without a Font category of its own looks to its ancestors. They are entered with
    // a null page dictionary, so they do not climb again themselves.
    IPDict* node = probeDict(pageDict, "Parent");
    for (int d = 0; node && d <= IP_PAGE_PARENT_MAX_DEPTH; d++) {
      IPDict* res = probeDict(node, "Resources");
      if (res) {
        if (int rc = enumFonts(w, res, nullptr, seen, depth + 1)) return rc;
      }
      node = probeDict(node, "Parent");
    }
  }
  IPDict* xobjects = probeDict(resources, "XObject");
  if (!xobjects || !markOnce(w->doc, xobjects, seen)) return 0;
  for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e)) {
    IPObj* v = e->value.type == IP_REF ? ipDocGetObj(w->doc, e->value.u.ref) : &e->value;
    // An XObject that cannot be loaded is skipped and the others are still searched.
    if (!v) {
      kvoClearError();
      continue;
    }
    if (v->type != IP_STREAM) continue;
    IPDict* sd = ipStreamGetDict(v->u.stream);
    // Marked before its resources are entered, so a form used in several places, or one that
    // contains itself, is searched once.
    if (!sd || !markOnce(w->doc, sd, seen)) continue;
    if (!nameIs(probe(sd, "Subtype"), "Form")) continue;
    IPDict* res = probeDict(sd, "Resources");
    if (res && markOnce(w->doc, res, seen)) {
      // The form's resources are entered as a new top: its Font category is seen once.
      if (int rc = enumFonts(w, res, nullptr, seen, depth + 1)) return rc;
    }
  }
  return 0;
}

}  // namespace

// Uses the document's written marks as visited marks and does not reset them. Fonts marked by an
// earlier call are therefore not reported again: pages sharing a Font dictionary give it once, and
// a new enumeration needs the marks cleared beforehand.
int ipPageEnumFonts(IPDict* resources, IPDict* pageDict, IPPageFontFn fn, void* userData) {
  if (!resources || !fn) return 0;
  FontWalk w = {resources->doc, fn, userData};
  KVOBuffer* seen = kvoBufferCreateX();
  if (!seen) return errOr(KVO_ERR_MEMORY);
  int rc = enumFonts(&w, resources, pageDict, seen, 0);
  kvoBufferFree(seen);
  return rc;
}

void ipPagePushForm(IPPage* page, IPDict* form) {
  // A push onto a full stack is dropped. ipPageFindResourceName sizes its local array by this same
  // limit.
  if (!page || page->formTop + 1 >= IP_PAGE_FORM_STACK) return;
  page->formStack[++page->formTop] = form;
}

void ipPagePopForm(IPPage* page) {
  if (page && page->formTop >= 0) page->formTop--;
}

IPParseContext* ipPageGetParseContext(const IPPage* page) { return page ? page->parser : nullptr; }

void ipPageResetParseContext(IPPage* page) {
  if (!page || !page->parser) return;
  ipParseContextReset(page->parser);
  page->parser->currentResource = nullptr;
  page->parser->currentResourceIndex = -1;
}

void* ipPageGetCurrentResource(const IPPage* page, int32_t* index) {
  if (index) *index = page && page->parser ? page->parser->currentResourceIndex : -1;
  return page && page->parser ? page->parser->currentResource : nullptr;
}

void ipPageSetCurrentResource(IPPage* page, void* resource, int32_t index) {
  if (!page || !page->parser) return;
  page->parser->currentResource = resource;
  page->parser->currentResourceIndex = index;
}

namespace {

// The Resources dictionaries the page's content can name things from: the open forms' (the
// innermost first) and the page's own.
bool isOpenResources(const IPPage* page, const IPDict* res) {
  if (!res) return false;
  if (res == page->resources) return true;
  for (int32_t i = page->formTop; i >= 0; i--)
    if (probeDict(page->formStack[i], "Resources") == res) return true;
  return false;
}

// The value held under name in the category of the Resources, or null.
IPObj* heldValue(IPDict* resources, const char* category, const char* name) {
  return probeRaw(probeDict(resources, category), name);
}

IPName* missingColourSpace(const char* name) {
  IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Missing colourSpace resource '%s'", name ? name : "");
  return nullptr;
}

}  // namespace

IPName* ipPageColourSpaceResourceName(IPPage* page, const IPColour* colour) {
  if (!page || !colour || !colour->spaceName) return nullptr;
  const char* name = ipNameGetStr(colour->spaceName);
  // These names need no entry in a Resources dictionary and can be used anywhere as they are.
  for (const char* device : {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern"})
    if (strcmp(name, device) == 0) return colour->spaceName;
  const char* category = colour->kind == IP_COLOUR_SHADE || colour->resourceKind == 13 ? "Shading" : "ColorSpace";
  IPObj* held = heldValue(colour->resources, category, name);
  if (!held) return missingColourSpace(name);
  // The value as held: an indirect array stays its reference.
  IPObj value = *held;
  // First choice is a name the open content already has for the same value, which may differ from
  // the colour's own name. Next comes the colour's name, if its dictionary is open here. Only then
  // is an entry added to the page's Resources.
  if (const char* there = ipPageFindResourceName(page, category, &value)) return ipNameFromStr(there);
  if (isOpenResources(page, colour->resources)) return colour->spaceName;
  return ipPageResourceNameForObj(page, page->doc, &value, category);
}

IPName* ipPagePatternResourceName(IPPage* page, const IPColour* colour) {
  if (!page || !colour || !colour->patternName) return nullptr;
  // The name was defined in the page's own Resources, so it can be used unchanged.
  if (colour->resources == page->resources) return colour->patternName;
  IPObj* held = heldValue(colour->resources, "Pattern", ipNameGetStr(colour->patternName));
  if (!held) return missingColourSpace(colour->spaceName ? ipNameGetStr(colour->spaceName) : "");
  IPObj value = *held;
  // Inside a form the pattern has to be nameable from that form, so its Resources are searched
  // and, if need be, extended first. Only when that fails, or the form has none, does the page's
  // dictionary serve.
  if (page->formTop >= 0) {
    if (IPDict* formRes = probeDict(page->formStack[page->formTop], "Resources")) {
      if (const char* there = ipResDictFindName(formRes, "Pattern", &value)) return ipNameFromStr(there);
      if (IPName* made = ipResDictAddTmp(formRes, page->doc, &value, "Pattern", nullptr)) return made;
      kvoClearError();
    }
  }
  return ipPageResourceNameForObj(page, page->doc, &value, "Pattern");
}

// ---- page operations ----

int ipPageResize(IPPage* page, void* select, double yScale, double xScale, int mode, const QuadSpace* qs,
                 int undo) {
  // The vertical scale comes before the horizontal one in the parameters. Mode 0 scales page and
  // content, mode 1 changes the boxes about their centres, mode 2 moves only the bottom edge as
  // the page is displayed; any other mode changes nothing.
  if (!page) return 0;
  (void)undo;
  KVORect media = page->mediaBox;
  KVORect crop = page->cropBox;
  // Mode 2 works on the page as it is seen, so the boxes are turned first and turned back after
  // the change; the bottom edge is then the one at the bottom of the display.
  if (mode == 2 && qs) {
    kvoRectRotate(qs, &media);
    kvoRectRotate(qs, &crop);
  }
  double w = media.right - media.left;
  double h = media.top - media.bottom;
  KVORect newMedia = media;
  if (mode == 0) {
    // The content scales with the page: every object in the MediaBox is selected and scaled
    // about the MediaBox's lower-left corner as one undo step.
    if (IPSelect* sel = static_cast<IPSelect*>(select)) {
      // Without a selection object this block is passed over and only the boxes are scaled. If
      // scaling the objects fails, the boxes are still untouched.
      ipSelectClear(sel);
      int rc = ipSelectRect(sel, page->index, &media);
      KVOPoint anchor{media.left, media.bottom};
      if (!rc) rc = ipSelectScale(sel, &anchor, xScale, yScale, &anchor, page->index, 1);
      ipSelectClear(sel);
      if (rc) return rc;
    }
    ipPageSetModified(page);
    // The lower-left corner stays fixed: [0 0 612 792] with xScale 0.5 and yScale 2 becomes [0 0
    // 306 1584].
    newMedia.right = static_cast<float>(media.left + w * xScale);
    newMedia.top = static_cast<float>(media.bottom + h * yScale);
  } else if (mode == 1) {
    // The centre stays fixed: a width of 612 from 0 with xScale 1.5 has its centre at 306 and
    // reaches from -153 to 765.
    double cx = (media.left + media.right) / 2.0;
    double cy = (media.top + media.bottom) / 2.0;
    newMedia.left = static_cast<float>(cx - w * xScale / 2);
    newMedia.right = static_cast<float>(cx + w * xScale / 2);
    newMedia.bottom = static_cast<float>(cy - h * yScale / 2);
    newMedia.top = static_cast<float>(cy + h * yScale / 2);
  } else if (mode == 2) {
    // The top edge stays: a height of 792 with yScale 0.5 moves the bottom from 0 to 396. xScale
    // plays no part in this mode.
    newMedia.bottom = static_cast<float>(media.top - h * yScale);
    if (qs) kvoRectUnrotate(qs, &newMedia);
  } else {
    return 0;
  }
  page->mediaBox = newMedia;
  if (int rc = ipPagePutBox(page, "MediaBox", &page->mediaBox)) return rc;

  KVORect newCrop = crop;
  if (mode == 0) {
    // Distances from the MediaBox's corner are scaled, so with that corner at 0 and a scale of 2 a
    // left edge at 36 moves to 72, just where the scaled content goes.
    newCrop.left = static_cast<float>(newMedia.left + (crop.left - newMedia.left) * xScale);
    newCrop.right = static_cast<float>(newMedia.left + (crop.right - newMedia.left) * xScale);
    newCrop.bottom = static_cast<float>(newMedia.bottom + (crop.bottom - newMedia.bottom) * yScale);
    newCrop.top = static_cast<float>(newMedia.bottom + (crop.top - newMedia.bottom) * yScale);
  } else if (mode == 1) {
    // The CropBox is scaled about its own centre, which need not be that of the MediaBox.
    double cw = crop.right - crop.left;
    double ch = crop.top - crop.bottom;
    double cx = (crop.left + crop.right) / 2.0;
    double cy = (crop.top + crop.bottom) / 2.0;
    newCrop.left = static_cast<float>(cx - cw * xScale / 2);
    newCrop.right = static_cast<float>(cx + cw * xScale / 2);
    newCrop.bottom = static_cast<float>(cy - ch * yScale / 2);
    newCrop.top = static_cast<float>(cy + ch * yScale / 2);
  } else {
    newCrop.bottom = static_cast<float>(crop.top - (crop.top - crop.bottom) * yScale);
    if (qs) kvoRectUnrotate(qs, &newCrop);
  }
  page->cropBox = newCrop;
  if (int rc = ipPagePutBox(page, "CropBox", &page->cropBox)) return rc;

  // BleedBox and TrimBox: modes 1 and 2 keep them inside the new MediaBox; mode 0 scales them
  // about the MediaBox's lower-left corner like the CropBox, so the page's boxes keep their
  // proportions.
  struct {
    const char* name;
    int32_t has;
    KVORect* box;
  } const extra[] = {{"BleedBox", page->hasBleed, &page->bleedBox}, {"TrimBox", page->hasTrim, &page->trimBox}};
  for (const auto& e : extra) {
    KVORect b = *e.box;
    if (mode == 0) {
      b.left = static_cast<float>(newMedia.left + (b.left - newMedia.left) * xScale);
      b.right = static_cast<float>(newMedia.left + (b.right - newMedia.left) * xScale);
      b.bottom = static_cast<float>(newMedia.bottom + (b.bottom - newMedia.bottom) * yScale);
      b.top = static_cast<float>(newMedia.bottom + (b.top - newMedia.bottom) * yScale);
    } else {
      KVORect common;
      // A box that does not meet the new MediaBox at all is left as it was.
      if (kvoRectIntersection(&common, &b, &page->mediaBox)) b = common;
    }
    *e.box = e.has ? b : page->cropBox;
    // A box the page never had follows the new CropBox in the record only and is not written to
    // the dictionary.
    if (e.has) {
      if (int rc = ipPagePutBox(page, e.name, e.box)) return rc;
    }
  }
  // The sides of the page changed but not its rotation, so the existing QuadSpace is filled again
  // in place.
  fillQuadSpace(page->quadSpace, &page->mediaBox, page->rotation);
  ipDocSetModified(page->doc);
  ipPageRefreshGuides(page);
  return 0;
}

// ---- visible box of a run of objects ----

namespace {

// Tells whether an object leaves marks of its own: text, images, and paths that are painted and do
// not clip. Groups are handled by visibleRun.
bool paintedLeaf(const IPVis* v) {
  if (v->skipRender) return false;
  if (v->type == IP_VIS_PATH) return !v->clip && v->paint != IP_PATH_NO_PAINT;
  return v->type == IP_VIS_TEXT || v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE;
}

void addBox(KVORect* out, bool* any, KVORect box, const KVORect* limit, const KVORect* clip) {
  box = ipRectNormalised(box);
  // limit cuts the box, while clip below only decides whether it counts: a box partly outside clip
  // is still added whole.
  if (limit && !kvoRectIntersection(&box, &box, limit)) return;
  if (clip) {
    KVORect c = ipRectNormalised(*clip);
    KVORect meet;
    // The second test keeps boxes without area, such as that of a horizontal line, which may have
    // no intersection to speak of and yet lie within the clip.
    if (!kvoRectIntersection(&meet, &box, &c) && !(box.left >= c.left && box.right <= c.right &&
                                                   box.bottom >= c.bottom && box.top <= c.top))
      return;
  }
  // The first box replaces the result. Joining it to the initial zero box would pull the origin
  // into it.
  if (!*any) {
    *out = box;
    *any = true;
  } else {
    kvoRectUnionRaw(out, out, &box);
  }
}

void visibleRun(const IPVis* first, const IPVis* last, KVORect* out, bool* any, const KVORect* limit,
                const KVORect* clip, int widen) {
  // Follows the siblings from first up to and including last, or to the end when last is null, and
  // goes down into groups. limit narrows on the way down; clip stays the same throughout.
  for (const IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      // These two kinds are counted by the box of the group itself; their children are not
      // visited.
      if (v->groupKind == IP_GROUP_SHADE || v->groupKind == IP_GROUP_GALLEY) {
        if (!v->skipRender) addBox(out, any, v->bbox, limit, clip);
      } else if (v->groupKind == IP_GROUP_CLIP && v->child && v->child->clip) {
        // The first child of a clip group is its clip path, whose box bounds the rest. A limit of
        // [0 0 100 100] and a clip of [50 50 200 200] leave [50 50 100 100]; if they do not meet,
        // the whole group is skipped.
        KVORect c = ipRectNormalised(v->child->bbox);
        KVORect inner = c;
        if (!limit || kvoRectIntersection(&inner, &c, limit)) {
          // A clip path can be painted as well. paintedLeaf refuses anything that clips, so the
          // second condition lets such a path count with its own box.
          if (paintedLeaf(v->child) || (v->child->type == IP_VIS_PATH && v->child->paint != IP_PATH_NO_PAINT &&
                                        v->child->paint != IP_PATH_CLIP && v->child->paint != IP_PATH_CLIP_EOFILL))
            addBox(out, any, v->child->bbox, limit, clip);
          visibleRun(v->child->next, nullptr, out, any, &inner, clip, widen);
        }
      } else {
        visibleRun(v->child, nullptr, out, any, limit, clip, widen);
      }
    } else if (paintedLeaf(v)) {
      KVORect box = v->bbox;
      if (widen && v->type == IP_VIS_PATH && ipVisIsStroked(v)) {
        // A stroke reaches half its width to either side of the path: a line width of 4 widens the
        // box by 2 on every side.
        float h = v->lineWidth / 2;
        box = ipRectNormalised(box);
        box.left -= h;
        box.right += h;
        box.bottom -= h;
        box.top += h;
      }
      addBox(out, any, box, limit, clip);
    }
    // Tested after the object was handled, so last itself is part of the run.
    if (v == last) break;
  }
}

}  // namespace

void ipPageGetVisibleBBox(IPPage* page, const IPVis* first, const IPVis* last, KVORect* out, const KVORect* clip,
                          int widen, int reset) {
  (void)page;
  if (!out) return;
  if (reset) *out = KVORect{0, 0, 0, 0};
  // With reset at 0 the box is joined to what out already holds, so several runs can be gathered
  // into one. An out without width and height counts as empty. With reset and nothing visible the
  // result is all zeros.
  bool any = !reset && (out->right != out->left || out->top != out->bottom);
  visibleRun(first, last, out, &any, nullptr, clip, widen);
}
