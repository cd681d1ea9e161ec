// Page extraction: the run's pages are copied into a document made for the purpose
// (ipDocNew) with the source's guide switches, through ipDocImportRef with the source's
// page-extraction list set to the run's page references for the duration (so links between
// the run's pages keep their targets and references to pages outside the run come out as
// null instead of dragging those pages along), each page's boxes and resources stored into
// its dictionary first. Links inside the run are turned into page-link identifiers before the
// copy and back after it, in both documents. A page of the run with unsaved edits has its
// display list written into a new content stream first; its previous Contents value is put
// back after the save, so the open document keeps its own Contents. Annotations are taken out
// of the source page dictionaries while they are copied (kinds 1 and 2) and always put back.
// The target gets the source's read security settings as its read and save settings, so an
// encrypted source gives an encrypted file, and the source's Creator as its creator. The
// target is saved with keep-pages on and freed; pages of a PDF/A document are saved again
// from a temporary file in PDF/A mode. Nothing is kept between calls.
#include "ipd/ipdocextract.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/file.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdocmerge.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipguides.h"
#include "ipd/iphyperlinktargets.h"
#include "ipd/ippage.h"
#include "ipd/ippdfa.h"
#include "ipd/ipsavesvc.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipxref.h"

namespace {

// Copies source page index into the target and appends it there. 0 or the error.
int copyPage(IPDoc* target, IPDoc* source, int32_t index, int kind, int keepDests) {
  IPPage* s = ipDocGetPage(source, index);
  if (!s) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  IPObj annots{};
  bool tookAnnots = false;
  if (kind == 1 || kind == 2) {
    if (IPObj* a = ipdm::probeRaw(s->dict, "Annots")) {
      annots = *a;
      tookAnnots = ipdm::remove(s->dict, "Annots");
    }
  }
  int rc = ipPageStoreBoxes(s);
  uint32_t ref = rc ? 0 : ipDocImportRef(target, source, ipDictGetRef(s->dict), keepDests);
  IPObj* v = ref ? ipDocGetObj(target, ref) : nullptr;
  IPPage* copy = nullptr;
  if (!rc) {
    if (v && v->type == IP_DICT) {
      if (source->version > target->version) target->version = source->version;
      copy = ipPageFromDict(target, v->u.dict, index);
      if (copy) {
        ipPageAddUse(copy);
        rc = ipDocAppendPageRef(target, copy);
        ipPageSetValidStructure(copy, 1);
      } else {
        rc = ipdm::errOr(KVO_ERR_CREATE);
      }
    } else {
      rc = ipdm::errOr(KVO_ERR_CREATE);
    }
  }
  ipPageReleaseAllUses(copy);
  if (tookAnnots) {
    int put = ipdm::put(s->dict, "Annots", &annots);
    if (!rc) rc = put;
  }
  ipPageRelease(s);
  return rc;
}

// The source's read security settings become the target's read and save settings. The new
// document gets a trailer holding the source's file identifier, from which the save derives
// the keys of its Encrypt dictionary. 0 or the error.
int giveSecurity(IPDoc* target, IPDoc* source) {
  IPDict* from = ipXRefGetTrailer(source);
  if (!target->xref) return ipdm::errOr(KVO_ERR_INTERNAL);
  IPDict* trailer = ipXRefMakeTrailer(target);
  if (!trailer) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj* id = from ? ipdm::probeRaw(from, "ID") : nullptr;
  if (id && !ipdm::probeRaw(trailer, "ID")) {
    IPObj copy;
    ipDocImportObject(target, source, id, &copy, 0);
    if (copy.type == IP_ARRAY) {
      if (int rc = ipdm::put(trailer, "ID", &copy)) return rc;
    }
  }
  target->fileSecurity = source->fileSecurity;
  target->saveSecurity = source->fileSecurity;
  return 0;
}

// The target's Info names the source's Creator (when the source's Info has one) as its
// creator. 0 or the error.
int giveCreator(IPDoc* target, IPDoc* source) {
  bool hasInfo = ipXRefGetInfoRef(source) != 0 || (source->xref && source->xref->directInfo.type == IP_DICT);
  if (!hasInfo) return 0;
  char16_t* creator = ipDocGetInfoStr(source, "Creator");
  if (!creator) {
    kvoClearError();
    return 0;
  }
  char* text = istrtoUTF8Alloc(creator);
  free(creator);
  if (!text) return ipdm::errOr(KVO_ERR_MEMORY);
  int rc = ipDocSetInfoCreator(target, text, nullptr);
  free(text);
  return rc;
}

}  // namespace

int ipDocWritePageContents(IPDoc* doc, IPPage* page, int kind, int, IPObj* saved, int32_t index, KVOEditHooks* hooks) {
  if (!doc || !page) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  int oldRaw = ipDocSetRawCopy(doc, 1);
  // A page with text records but no galleys is left alone unless an editing layer saves it.
  if (page->galleyIds && !page->galleys && !hooks) {
    ipDocSetRawCopy(doc, oldRaw);
    return 0;
  }
  (void)index;
  IPObj annots{};
  bool tookAnnots = false;
  int32_t widgets = ipGetShowWidgets();
  if (kind == 1 || kind == 2) {
    if (IPObj* a = ipdm::probeRaw(page->dict, "Annots")) {
      annots = *a;
      tookAnnots = ipdm::remove(page->dict, "Annots");
    }
    ipSetShowWidgets(0);
  }
  int rc = ipPageParse(page);
  if (!rc && page->first) {
    IPObj* old = ipdm::probeRaw(page->dict, "Contents");
    IPObj before = old ? *old : ipdm::nullValue();
    rc = ipPageStreamModify(page);
    IPObj* now = ipdm::probeRaw(page->dict, "Contents");
    // Only a page whose Contents was replaced has a value to put back.
    if (!rc && saved && now && !(now->type == before.type && now->u.ref == before.u.ref)) *saved = before;
  }
  if (tookAnnots) {
    int put = ipdm::put(page->dict, "Annots", &annots);
    if (!rc) rc = put;
  }
  ipSetShowWidgets(widgets);
  ipDocSetRawCopy(doc, oldRaw);
  return rc;
}

namespace {

// The loaded record of the page, or null when it was never loaded (and so has no edits).
IPPage* loadedPage(IPDoc* doc, int32_t index) {
  return doc->pages && index >= 0 && index < doc->pageCapacity ? doc->pages[index] : nullptr;
}

// A Contents value to put back after the extraction.
struct SavedContents {
  bool set;
  IPObj value;
};

// Writes the modified pages of the run; saved[i] receives page first+i's old Contents when the
// page was rewritten. 0 or the error.
int writeModifiedPages(IPDoc* source, int32_t first, int32_t count, int kind, int targetOption, SavedContents* saved,
                       KVOEditHooks* hooks) {
  for (int32_t i = 0; i < count; i++) {
    IPPage* p = loadedPage(source, first + i);
    if (!p || !ipPageIsModified(p)) continue;
    ipPageAddUse(p);
    saved[i].value = ipdm::nullValue();
    int rc = ipDocWritePageContents(source, p, kind, targetOption, &saved[i].value, i, hooks);
    saved[i].set = !rc && saved[i].value.type != IP_NULL;
    ipPageRelease(p);
    if (rc) return rc;
  }
  return 0;
}

// Puts back the Contents the run's pages had before the extraction and drops the streams
// written for it.
void restorePageContents(IPDoc* source, int32_t first, int32_t count, SavedContents* saved) {
  for (int32_t i = 0; i < count; i++) {
    if (!saved[i].set) continue;
    IPPage* p = loadedPage(source, first + i);
    if (!p) continue;
    IPObj* fresh = ipdm::probeRaw(p->dict, "Contents");
    uint32_t freshRef = fresh && fresh->type == IP_REF ? fresh->u.ref : 0;
    ipdm::put(p->dict, "Contents", &saved[i].value);
    if (freshRef) ipXRefDeleteObj(source, freshRef);
    kvoClearError();
  }
}

}  // namespace

int ipDocImportPagesForExtraction(IPDoc* doc, int32_t first, int32_t count) {
  if (!doc) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  if (count < 0) {
    first = 0;
    count = doc->pageCount;
  }
  if (first < 0 || count <= 0 || first + count > doc->pageCount) {
    if (count == 0) return 0;
    IP_ERRF(KVO_ERR_RANGE, "Document only has %d pages\n", doc->pageCount);
    return KVO_ERR_RANGE;
  }
  size_t bytes = 0;
  auto* refs = kvoSizeMul(static_cast<size_t>(count), sizeof(uint32_t), &bytes)
                   ? static_cast<uint32_t*>(kvoCalloc(bytes, "ipDocImportPagesForExtraction"))
                   : nullptr;
  if (!refs) return ipdm::errOr(KVO_ERR_MEMORY);
  for (int32_t i = 0; i < count; i++) {
    IPPage* loaded = doc->pages ? doc->pages[first + i] : nullptr;
    refs[i] = loaded && loaded->dict ? ipDictGetRef(loaded->dict) : ipDocGetPageRef(doc, first + i);
  }
  doc->extractRefs = refs;
  doc->extractCount = count;
  return 0;
}

namespace {

int extractInto(IPDoc* source, const char* path, int32_t first, int32_t count, int kind, int targetOption,
                int rawCopy, KVOEditHooks* hooks);

}  // namespace

int ipDocExtractPages(IPDoc* source, const char* path, int32_t first, int32_t count, int kind, int targetOption,
                      int rawCopy, KVOEditHooks* hooks) {
  if (!source || !path || !*path || count <= 0) {
    KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "ipDocExtractPages");
    return KVO_ERR_TYPE_CHECK;
  }
  int32_t pages = ipDocGetPageCount(source);
  if (first < 0 || first > pages || count > pages - first) {
    IP_ERRF(KVO_ERR_RANGE, "Document only has %d pages\n", pages);
    return KVO_ERR_RANGE;
  }
  size_t savedBytes = 0;
  auto* saved = kvoSizeMul(static_cast<size_t>(count), sizeof(SavedContents), &savedBytes)
                    ? static_cast<SavedContents*>(kvoCalloc(savedBytes, "ipDocExtractPages page content refs"))
                    : nullptr;
  if (!saved) return ipdm::errOr(KVO_ERR_MEMORY);
  if (int rc = writeModifiedPages(source, first, count, kind, targetOption, saved, hooks)) {
    restorePageContents(source, first, count, saved);
    free(saved);
    return rc;
  }
  int rc = extractInto(source, path, first, count, kind, targetOption, rawCopy, hooks);
  restorePageContents(source, first, count, saved);
  free(saved);
  return rc;
}

namespace {

// Saves the extracted document with keep-pages on. 0 or the error.
int saveExtract(IPDoc* target, const char* path, int rawCopy, KVOEditHooks* hooks) {
  IPSerialise* s = ipSerialiseCreate(path, target);
  if (!s) return ipdm::errOr(KVO_ERR_CREATE);
  ipSerialiseSetOptions(s, 1, rawCopy, 0, 0, 0);
  ipSerialiseSetCallbacks(s, hooks, nullptr, nullptr, nullptr, nullptr);
  int oldRaw = ipDocSetRawCopy(target, rawCopy);
  int rc = ipSerialise(s);
  ipDocSetRawCopy(target, oldRaw);
  return rc;
}

// Pages of a PDF/A document go out as PDF/A: the extracted document is saved to a temporary
// file, which is opened again and saved to the path in PDF/A mode (a plain save drops the
// PDF/A output intent). The temporary file is always deleted. 0 or the error.
int saveAsPDFA(IPDoc* target, const char* path, int rawCopy, KVOEditHooks* hooks) {
  char tmp[KVO_PATH_SIZE];
  if (kvoTmpNameExt(tmp, sizeof tmp, ".pdf")) {
    IP_ERRF(KVO_ERR_OPEN, "ipDocExtractPages: %s", strerror(errno));
    return KVO_ERR_OPEN;
  }
  int rc = saveExtract(target, tmp, rawCopy, hooks);
  IPDoc* reopened = rc ? nullptr : ipDocOpen(tmp);
  if (!rc && !reopened) rc = ipdm::errOr(KVO_ERR_OPEN);
  if (!rc) {
    int32_t mode = ipGetPDFAMode();
    ipSetPDFAMode(1);
    rc = ipDocSave(path, reopened, 0, 0, 0, 0, 0);
    ipSetPDFAMode(mode);
  }
  ipDocFree(reopened);
  unlink(tmp);
  return rc;
}

int extractInto(IPDoc* source, const char* path, int32_t first, int32_t count, int kind, int targetOption,
                int rawCopy, KVOEditHooks* hooks) {
  IPDoc* target = ipDocNew();
  // Its catalogue, page tree and Info are made now, before pages and Info entries go in.
  if (!target || !ipDocGetCatalog(target)) {
    int code = ipdm::errOr(KVO_ERR_MEMORY);
    ipDocFree(target);
    return code;
  }
  ipDocSetShowGuides(target, ipDocGetShowGuides(source));
  target->snapToGrid = source->snapToGrid;
  target->showGrid = source->showGrid;

  // The references of the run's page dictionaries as the page records hold them (a missing
  // page of the file is a blank page made on fetching).
  for (int32_t i = 0; i < count; i++) {
    IPPage* p = ipDocGetPage(source, first + i);
    if (!p) {
      int code = ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
      ipDocFree(target);
      return code;
    }
    ipPageRelease(p);
  }
  // The page-extraction list: references into other pages of the source come out as null.
  uint32_t* savedRefs = source->extractRefs;
  int32_t savedCount = source->extractCount;
  if (ipDocImportPagesForExtraction(source, first, count)) {
    ipDocFree(target);
    return ipdm::errOr(KVO_ERR_MEMORY);
  }
  uint32_t* refs = source->extractRefs;

  ipDocSwapFontNames(source);
  int rc = ipDocLinksToPageLinkIDs(source, first, first + count);
  for (int32_t i = 0; i < count && !rc; i++) rc = copyPage(target, source, first + i, kind, targetOption);
  ipDocLinksFromPageLinkIDs(source, first, first + count);
  if (!rc) ipDocLinksFromPageLinkIDs(target, 0, count);
  kvoClearError();
  ipDocSwapFontNames(source);
  source->extractRefs = savedRefs;
  source->extractCount = savedCount;
  if (refs != savedRefs) free(refs);

  if (!rc && source->fileSecurity.encrypted) rc = giveSecurity(target, source);
  if (!rc) rc = giveCreator(target, source);
  if (!rc) rc = ipDocIsPDFA(source) ? saveAsPDFA(target, path, rawCopy, hooks) : saveExtract(target, path, rawCopy, hooks);
  ipDocFree(target);
  return rc;
}

}  // namespace
