// Resource pages. The cache is an array of IPPage pointers in the document's arena, each page
// holding one use for it; a failure while building it
// leaves no cache, so the next request tries again. Removal leaves the pages' objects out of
// the next save by marking them written, but only those that nothing else in the document
// reaches any more: resource pages exist to lend fonts to the document's pages, and a font in
// use must not vanish from the file. The walks over object graphs visit each reference once
// (a set of references) and follow references through an explicit stack, so neither cycles
// nor long chains can loop or exhaust the C stack. One thread per document; no locks.
#include "ipd/iprespage.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocmerge.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/iplimits.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipxref.h"

namespace {

// Walks every object reachable from the values given, each reference once.
struct RefWalk {
  IPDoc* doc;
  ipdm::KeySet seen;
  KVOBuffer* stack = nullptr;
  int rc = 0;
  // Called once per reference reached.
  void (*onRef)(RefWalk* w, uint32_t ref) = nullptr;
  ipdm::KeySet* keep = nullptr;  // references never to mark
  ~RefWalk() { kvoBufferFree(stack); }
};

void visitValue(RefWalk* w, const IPObj* v, int depth);

void visitDict(RefWalk* w, const IPDict* d, int depth) {
  for (IPDictEntry* e = ipDictFirstEntry(d); e && !w->rc; e = ipDictNextEntry(e)) visitValue(w, &e->value, depth + 1);
}

void visitValue(RefWalk* w, const IPObj* v, int depth) {
  if (!v || w->rc) return;
  if (depth > IP_MAX_NESTING) {
    IP_ERR(KVO_ERR_LIMIT, "Objects nested too deeply");
    w->rc = KVO_ERR_LIMIT;
    return;
  }
  switch (v->type) {
    case IP_REF: {
      int added = w->seen.add(v->u.ref);
      if (added < 0) {
        w->rc = KVO_ERR_MEMORY;
        return;
      }
      if (added == 0) return;
      if (w->onRef) w->onRef(w, v->u.ref);
      if (!w->stack && !(w->stack = kvoBufferCreateX())) {
        w->rc = KVO_ERR_MEMORY;
        return;
      }
      if (kvoBufferAppendInt(w->stack, v->u.ref)) w->rc = KVO_ERR_MEMORY;
      return;
    }
    case IP_DICT:
      if (v->u.dict) visitDict(w, v->u.dict, depth);
      return;
    case IP_ARRAY:
    case IP_PROC:
      if (v->u.array)
        for (int32_t i = 0; i < v->u.array->count && !w->rc; i++) visitValue(w, &v->u.array->items[i], depth + 1);
      return;
    case IP_STREAM:
      if (v->u.stream && v->u.stream->dict) visitDict(w, v->u.stream->dict, depth);
      return;
    default:
      return;
  }
}

// Visits the value and everything reachable from it.
int walk(RefWalk* w, const IPObj* start) {
  visitValue(w, start, 0);
  while (!w->rc && w->stack && kvoBufferGetLength(w->stack) >= sizeof(uint32_t)) {
    uint32_t n = kvoBufferGetLength(w->stack);
    uint32_t ref;
    memcpy(&ref, kvoBufferGetData(w->stack) + n - sizeof ref, sizeof ref);
    w->stack->length = n - static_cast<uint32_t>(sizeof ref);
    IPObj* v = ipDocGetObj(w->doc, ref);
    if (!v) {
      kvoClearError();
      continue;
    }
    visitValue(w, v, 0);
  }
  return w->rc;
}

void markRef(RefWalk* w, uint32_t ref) {
  if (w->keep && w->keep->contains(ref)) return;
  // The mark lives on the loaded object: load it first.
  if (!ipDocGetObj(w->doc, ref)) {
    kvoClearError();
    return;
  }
  ipDocSetObjWritten(w->doc, ref, 1);
}

void keepRef(RefWalk* w, uint32_t ref) {
  if (w->keep && w->keep->add(ref) < 0) w->rc = KVO_ERR_MEMORY;
}

// The cache array comes from the document's arena (it dies with the document).
IPPage** newPageArray(IPDoc* doc, int32_t n) {
  IPPage** pages = static_cast<IPPage**>(kvoChainCalloc(doc->arena, static_cast<size_t>(n) * sizeof(IPPage*)));
  if (!pages) IP_ERR(KVO_ERR_MEMORY, "Resource Pages Array");
  return pages;
}

void freeCache(IPDoc* doc) {
  for (int32_t i = 0; i < doc->resourcePageCount; i++) ipPageReleaseAllUses(doc->resourcePages[i]);
  doc->resourcePages = nullptr;
  doc->resourcePageCount = 0;
}

// Page record of a resource page dictionary with one use; null with the error recorded.
IPPage* pageOf(IPDoc* doc, IPDict* dict) {
  IPPage* page = ipPageFromDict(doc, dict, 0);
  if (page) ipPageAddUse(page);
  return page;
}

// Copies source page index into the target as a page object outside its page tree: the
// source's boxes and resources stored into its dictionary, the dictionary imported, a record
// made with one use, the boxes given to the copy when it has none of its own.
IPPage* copyPage(IPDoc* target, IPDoc* source, int32_t index) {
  IPPage* s = ipDocGetPage(source, index);
  if (!s) return nullptr;
  IPPage* copy = nullptr;
  uint32_t ref = 0;
  if (ipPageStoreBoxes(s) == 0) ref = ipDocImportRef(target, source, ipDictGetRef(s->dict), 0);
  IPObj* v = ref ? ipDocGetObj(target, ref) : nullptr;
  if (v && v->type == IP_DICT) {
    if (source->version > target->version) target->version = source->version;
    copy = pageOf(target, v->u.dict);
    if (copy) {
      copy->index = s->index;
      if (!ipdm::probeRaw(copy->dict, "MediaBox")) {
        copy->mediaBox = s->mediaBox;
        (void)ipPagePutBox(copy, "MediaBox", &s->mediaBox);
      }
      if (!ipdm::probeRaw(copy->dict, "CropBox")) {
        copy->cropBox = s->cropBox;
        (void)ipPagePutBox(copy, "CropBox", &s->cropBox);
      }
    }
  } else if (!kvoErrorCode()) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Invalid source document");
  }
  ipPageRelease(s);
  return copy;
}

}  // namespace

IPPage** ipDocGetResourcePages(IPDoc* doc, int32_t* count, int* error) {
  if (count) *count = 0;
  if (error) *error = 0;
  if (!doc) return nullptr;
  if (doc->resourcePages) {
    if (count) *count = doc->resourcePageCount;
    return doc->resourcePages;
  }
  if (!ipDocHasTarvoDict(doc)) return nullptr;
  IPDict* priv = ipDocGetTarvoDict(doc);
  IPObj* num = ipdm::probeType(priv, "NumResPages", IP_INT);
  IPArray* array = ipdm::probeArray(priv, "ResourcePage");
  int32_t n = num ? num->u.i : 0;
  IPPage** pages = nullptr;
  if (n != 0 && array) {
    // The count comes from the file: never more entries than the array holds.
    if (n < 0 || n > ipArrayGetCount(array)) return nullptr;
    pages = newPageArray(doc, n);
    if (!pages) {
      if (error) *error = ipdm::errOr(KVO_ERR_MEMORY);
      return nullptr;
    }
    for (int32_t i = 0; i < n; i++) {
      IPObj* v = ipArrayGet(array, i);
      IPPage* page = v && v->type == IP_DICT ? pageOf(doc, v->u.dict) : nullptr;
      if (!page) {
        if (error && v && v->type == IP_DICT) *error = ipdm::errOr(KVO_ERR_CREATE);
        if (!(v && v->type == IP_DICT)) kvoClearError();
        for (int32_t j = 0; j < i; j++) ipPageReleaseAllUses(pages[j]);
        return nullptr;
      }
      pages[i] = page;
    }
  } else if (IPDict* single = ipdm::probeDict(priv, "ResourcePage")) {
    n = 1;
    pages = newPageArray(doc, 1);
    if (!pages) {
      if (error) *error = ipdm::errOr(KVO_ERR_MEMORY);
      return nullptr;
    }
    pages[0] = pageOf(doc, single);
    if (!pages[0]) {
      if (error) *error = ipdm::errOr(KVO_ERR_CREATE);
      return nullptr;
    }
  } else {
    return nullptr;
  }
  doc->resourcePages = pages;
  doc->resourcePageCount = n;
  if (count) *count = n;
  return pages;
}

int ipDocIsResourcePage(IPDoc* doc, const IPDict* pageDict) {
  if (!pageDict) return 0;
  int32_t n = 0;
  IPPage** pages = ipDocGetResourcePages(doc, &n, nullptr);
  for (int32_t i = 0; pages && i < n; i++)
    if (pages[i] && pages[i]->dict == pageDict) return 1;
  return 0;
}

int ipDocHasResourcePages(IPDoc* doc) {
  if (!ipDocHasTarvoDict(doc)) return 0;
  IPObj* v = ipdm::probe(ipDocGetTarvoDict(doc), "ResourcePage");
  return v && (v->type == IP_DICT || v->type == IP_ARRAY) ? 1 : 0;
}

int ipDocSetResourcePages(IPDoc* doc, const char* path) {
  if (!doc) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Invalid source document");
    return KVO_ERR_TYPE_CHECK;
  }
  if (int rc = ipDocRemoveResourcePages(doc)) return rc;
  IPDict* priv = ipDocGetTarvoDict(doc);
  if (!priv) return ipdm::errOr(KVO_ERR_MEMORY);
  IPDoc* source = path ? ipDocFindOpenedDoc(doc, path) : nullptr;
  if (!source) {
    source = ipDocOpen(path);
    if (!source) return ipdm::errOr(KVO_ERR_OPEN);
    if (int rc = ipDocAddOpenedDoc(doc, source)) {
      ipDocFree(source);
      return rc;
    }
  }
  int32_t n = ipDocGetPageCount(source);
  if (n <= 0) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Invalid source document");
    return KVO_ERR_TYPE_CHECK;
  }
  IPPage** pages = newPageArray(doc, n);
  IPArray* refs = ipArrayCreateInPool(doc, 0, priv->arena);
  if (!pages || !refs) return ipdm::errOr(KVO_ERR_MEMORY);
  int rc = 0;
  for (int32_t i = 0; i < n && !rc; i++) {
    pages[i] = copyPage(doc, source, i);
    if (!pages[i]) {
      rc = ipdm::errOr(KVO_ERR_CREATE);
      break;
    }
    IPObj r;
    rc = ipArrayAppend(refs, ipObjSetRef(ipDictGetRef(pages[i]->dict), &r));
  }
  if (!rc) rc = ipdm::putArray(priv, "ResourcePage", refs);
  if (!rc) rc = ipdm::putInt(priv, "NumResPages", n);
  if (rc) {
    for (int32_t i = 0; i < n; i++) ipPageReleaseAllUses(pages[i]);
    ipdm::remove(priv, "ResourcePage");
    ipdm::remove(priv, "NumResPages");
    return rc;
  }
  doc->resourcePages = pages;
  doc->resourcePageCount = n;
  return 0;
}

int ipDocRemoveResourcePages(IPDoc* doc) {
  if (!doc) return 0;
  ipDocDropDocFonts(doc);
  if (!ipDocHasTarvoDict(doc)) return 0;
  int32_t n = 0;
  IPPage** pages = ipDocGetResourcePages(doc, &n, nullptr);
  IPDict* priv = ipDocGetTarvoDict(doc);
  ipdm::remove(priv, "ResourcePage");
  ipdm::remove(priv, "NumResPages");
  int rc = 0;
  if (pages && n > 0) {
    // What the document still reaches without the resource pages stays in the file.
    ipdm::KeySet keep;
    {
      RefWalk reach;
      reach.doc = doc;
      reach.keep = &keep;
      reach.onRef = keepRef;
      IPObj root;
      if (uint32_t r = ipDictGetRef(ipDocGetCatalog(doc)))
        ipObjSetRef(r, &root);
      else
        ipObjSetDict(ipDocGetCatalog(doc), &root);
      rc = walk(&reach, &root);
      if (!rc) {
        // The trailer names the Info dictionary and the encryption dictionary.
        if (IPDict* trailer = ipXRefGetTrailer(doc)) {
          IPObj t;
          rc = walk(&reach, ipObjSetDict(trailer, &t));
        }
      }
    }
    for (int32_t i = 0; i < n && !rc; i++) {
      RefWalk mark;
      mark.doc = doc;
      mark.keep = &keep;
      mark.onRef = markRef;
      IPDict* dict = pages[i] ? pages[i]->dict : nullptr;
      if (!dict) continue;
      uint32_t ref = ipDictGetRef(dict);
      IPObj start;
      if (ref)
        ipObjSetRef(ref, &start);
      else
        ipObjSetDict(dict, &start);
      rc = walk(&mark, &start);
    }
  }
  freeCache(doc);
  return rc;
}

int ipDocExtractResourcePages(IPDoc* doc, const char* path, const IPResPageSaveOptions* options) {
  if (!doc || !path) {
    KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "ipDocExtractPages");
    return KVO_ERR_TYPE_CHECK;
  }
  int32_t n = 0;
  IPPage** pages = ipDocGetResourcePages(doc, &n, nullptr);
  if (!pages || n <= 0) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "No resource page in document");
    return KVO_ERR_TYPE_CHECK;
  }
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(0);
  int rc = 0;
  for (int32_t i = 0; i < n && !rc; i++) rc = ipPageStoreBoxes(pages[i]);
  ipSetLayoutInfoLevel(level);
  if (rc) return rc;
  IPDoc* out = ipDocNew();
  if (!out) return ipdm::errOr(KVO_ERR_MEMORY);
  IPPage** copies = static_cast<IPPage**>(kvoCalloc(static_cast<size_t>(n) * sizeof(IPPage*), "Resource Pages Array"));
  if (!copies) {
    ipDocFree(out);
    return ipdm::errOr(KVO_ERR_MEMORY);
  }
  for (int32_t i = 0; i < n && !rc; i++) {
    uint32_t ref = ipDocImportRef(out, doc, ipDictGetRef(pages[i]->dict), 0);
    IPObj* v = ref ? ipDocGetObj(out, ref) : nullptr;
    if (!v || v->type != IP_DICT) {
      rc = ipdm::errOr(KVO_ERR_CREATE);
      break;
    }
    copies[i] = pageOf(out, v->u.dict);
    if (!copies[i]) {
      rc = ipdm::errOr(KVO_ERR_CREATE);
      break;
    }
    rc = ipDocAppendPageRef(out, copies[i]);
    ipPageClearModified(copies[i]);
  }
  if (!rc) {
    kvoProgressMessage(ipGetProgress(), 0, "%hs", "");
    IPResPageSaveOptions none{0, 0, 0, 0, 0};
    const IPResPageSaveOptions* o = options ? options : &none;
    rc = ipDocSave(path, out, o->keepPages, o->rawCopy, o->noSubset, o->subsetParam, o->standAlone);
  }
  for (int32_t i = 0; i < n; i++) ipPageReleaseAllUses(copies[i]);
  free(copies);
  ipDocFree(out);
  return rc;
}

void ipDocDropDocFonts(IPDoc* doc) {
  if (!doc) return;
  free(doc->fontList);
  doc->fontList = nullptr;
  doc->fontCount = 0;
  ipDocFreeColourCatalogue(doc);
}

int ipResPageMarkWritten(const char* key, IPObj* value, void* doc) {
  (void)key;
  if (!value || !doc) return 0;
  RefWalk w;
  w.doc = static_cast<IPDoc*>(doc);
  w.onRef = markRef;
  return walk(&w, value);
}
