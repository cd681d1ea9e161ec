// Document services for the program (see ipdocapp.h).
#include "ipd/ipdocapp.h"

#include "global/appshell.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"

int32_t ipDocGetUndoChangeCount(const IPDoc* doc) {
  IPSelect* select = doc ? ipDocGetSelect(doc) : nullptr;
  return select ? select->undoChangeCount : 0;
}

void ipDocResetChangeMarks(IPDoc* doc) {
  if (!doc) return;
  // The records array is null until first use and the slot of an unloaded page is null, so both
  // are tested; no page is loaded just to clear its mark.
  for (int32_t i = 0; doc->pages && i < doc->pageCount; i++)
    if (doc->pages[i]) ipPageClearModified(doc->pages[i]);
}

int ipDocMarkAllPagesChanged(IPDoc* doc) {
  if (!doc) return 0;
  // A document without a page tree counts -1, so the loop does not run and the result is 0.
  for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
    IPPage* page = ipDocGetPage(doc, i);
    // Falls back to 14 when the failed load recorded no code, so a failure cannot return 0; pages
    // already marked stay marked.
    if (!page) return kvoErrorCode() ? kvoErrorCode() : 14;
    ipPageSetModified(page);
    ipPageRelease(page);
  }
  return 0;
}

int ipPageGetFrame(IPPage* page, PageFrame* frame) {
  if (!page || !frame) return 0;
  // The mask keeps the code within the four entries of kTurns.
  int code = ipPageGetRotation(page) & 3;
  KVORect box;
  ipPageGetMediaBox(page, &box);
  float w = box.right - box.left, h = box.top - box.bottom;
  static void (*const kTurns[4])(const QuadSpace*, KVOQuad*) = {nullptr, kvoQuadRotate90, kvoQuadRotate180,
                                                                 kvoQuadRotate270};
  // A 612 x 792 box gives a 792 x 612 frame for code 1 or 3, and stays 612 x 792 for 0 or 2.
  bool quarter = code == 1 || code == 3;
  frame->width = quarter ? h : w;
  frame->height = quarter ? w : h;
  frame->rotateQuad = kTurns[code];
  frame->rotation = static_cast<uint8_t>(code);
  return code;
}

namespace {

// The active document's engine document, or null.
IPDoc* activeDoc(void** document) {
  const KVOAppShell* shell = kvoAppShellGet();
  void* d = shell->getActiveDocument ? shell->getActiveDocument() : nullptr;
  if (document) *document = d;
  // The caller's document handle is set even when null is returned here; ipAppGetActivePageNum
  // needs only that handle.
  return d && shell->docGetPDDoc ? static_cast<IPDoc*>(shell->docGetPDDoc(d)) : nullptr;
}

}  // namespace

int32_t ipAppGetActivePageNum(void) {
  void* document = nullptr;
  activeDoc(&document);
  const KVOAppShell* shell = kvoAppShellGet();
  void* view = document && shell->docGetView ? shell->docGetView(document) : nullptr;
  return view && shell->viewGetCurrentPage ? shell->viewGetCurrentPage(view) : -1;
}

int32_t ipAppGetActivePageCount(void) {
  IPDoc* doc = activeDoc(nullptr);
  int32_t n = doc ? ipDocGetPageCount(doc) : 0;
  // Turns the -1 of a document without a page tree into 0.
  return n > 0 ? n : 0;
}

int32_t ipPageGetLinkNumber(IPPage* page, IPDict* annot, IPDict** found) {
  if (!page || !annot) return 0;
  IPArray* annots = ipdm::probeQuietArray(page->dict, "Annots");
  int32_t links = 0;
  for (int32_t i = 0; i < ipArrayGetCount(annots); i++) {
    IPObj* a = ipArrayGet(annots, i);
    // Other annotations do not advance the number: in Link, Widget, Link the last one is 2, not 3.
    if (!a || a->type != IP_DICT || !ipdm::nameIs(a->u.dict, "Subtype", "Link")) continue;
    links++;
    // Matches by address, so an equal copy of the dictionary is not found; without a match *found
    // keeps its old value.
    if (a->u.dict == annot) {
      if (found) *found = a->u.dict;
      return links;
    }
  }
  return 0;
}
