// Inserting, importing, joining and re-saving pages. A copy stores the source page's boxes and
// Resources into its dictionary first, so the copy carries what the page inherited. While a
// run of pages is copied the source's page-extraction list holds the run's page references:
// any other page reached from a copied object (a bead, an annotation's page, a structure
// element) comes out as null instead of being copied along. Links inside the run are turned
// into page-link identifiers before the copy and back into references after it, in both
// documents. Image pages use the least image insertion here: the file's samples (JPEG data as
// it is) in a Flate stream of an image XObject drawn by a new content stream. A join keeps at
// most IP_JOIN_FLUSH_PAGES unsaved pages: beyond that the result is saved to a temporary file
// and reopened from it, so the source documents it read from can be freed; that file is one of
// the result's temporary files and goes with it.
#include "ipd/ipdocinsert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoBmp.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoJPEG.h"
#include "global/kvoMalloc.h"
#include "global/kvoPNG.h"
#include "global/kvoProgress.h"
#include "global/kvoTiff.h"
#include "global/utils.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipcompress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocextract.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdocmerge.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/iphyperlinktargets.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ipobjarray.h"
#include "ipd/iprestrictions.h"
#include "ipd/ippage.h"
#include "ipd/ipplacepage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipxref.h"

namespace {

// Sets the source's page-extraction list for the life of the record.
class ExtractionList {
 public:
  ExtractionList(IPDoc* source, int32_t first, int32_t count) : source_(source) {
    saved_ = source->extractRefs;
    savedCount_ = source->extractCount;
    if (count > 0 && ipDocImportPagesForExtraction(source, first, count) == 0) refs_ = source->extractRefs;
  }
  ~ExtractionList() {
    source_->extractRefs = saved_;
    source_->extractCount = savedCount_;
    free(refs_);
  }
  bool ok() const { return refs_ != nullptr; }

 private:
  IPDoc* source_;
  uint32_t* saved_;
  int32_t savedCount_;
  uint32_t* refs_ = nullptr;
};

int fail(int fallback) { return ipdm::errOr(fallback); }

// The source document of the path, opened once per target and kept with it.
IPDoc* sourceDoc(IPDoc* target, const char* path) {
  if (IPDoc* known = ipDocFindOpenedDoc(target, path)) return known;
  IPDoc* src = ipDocOpen(path);
  if (!src) return nullptr;
  if (ipDocAddOpenedDoc(target, src)) {
    ipDocFree(src);
    return nullptr;
  }
  return src;
}

// ---- least image insertion (content appended to the page) ----

// A name for the image in the page's XObject resources that is not in use.
int addXObject(IPPage* page, IPStream* image, char* name, size_t size) {
  IPDict* res = ipPageGetResources(page);
  if (!res) return fail(KVO_ERR_NO_SUCH_OBJECT);
  IPDict* xobjects = ipdm::probeQuietDict(res, "XObject");
  if (!xobjects) {
    xobjects = ipDictCreate(page->doc);
    if (!xobjects || ipdm::putDict(res, "XObject", xobjects)) return fail(KVO_ERR_MEMORY);
    xobjects = ipdm::probeQuietDict(res, "XObject");
  }
  for (int i = 1;; i++) {
    snprintf(name, size, "KImg%d", i);
    if (!ipdm::probeRaw(xobjects, name)) break;
  }
  return ipdm::putRef(xobjects, name, ipStreamGetRef(image));
}

// Appends a content stream drawing the text after the page's existing contents.
int appendContent(IPPage* page, const char* text) {
  IPDoc* doc = page->doc;
  IPStream* s = ipCompressData(doc, text, strlen(text), nullptr, nullptr, "ipPageInsertImage");
  if (!s) return fail(KVO_ERR_CREATE);
  IPObj ref;
  ipObjSetRef(ipStreamGetRef(s), &ref);
  IPObj* old = ipdm::probeRaw(page->dict, "Contents");
  if (!old || old->type == IP_NULL) return ipdm::put(page->dict, "Contents", &ref);
  IPArray* list = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  if (!list) return fail(KVO_ERR_MEMORY);
  IPObj* resolved = ipdm::probe(page->dict, "Contents");
  if (resolved && resolved->type == IP_ARRAY) {
    for (int32_t i = 0; i < ipArrayGetCount(resolved->u.array); i++)
      if (ipArrayAppend(list, ipArrayGetRaw(resolved->u.array, i))) return fail(KVO_ERR_MEMORY);
  } else if (ipArrayAppend(list, old)) {
    return fail(KVO_ERR_MEMORY);
  }
  if (ipArrayAppend(list, &ref)) return fail(KVO_ERR_MEMORY);
  return ipdm::putArray(page->dict, "Contents", list);
}

// ---- form fields of copied pages ----

// Levels of a field's Parent chain followed up to its top-level field.
constexpr int kFieldDepth = 64;

// The top-level field of a widget (or field) dictionary of the document, or 0.
uint32_t topField(IPDoc* doc, IPDict* annot) {
  uint32_t ref = ipDictGetRef(annot);
  IPDict* d = annot;
  for (int depth = 0; depth < kFieldDepth; depth++) {
    IPObj* parent = ipdm::probeRaw(d, "Parent");
    if (!parent || parent->type != IP_REF) break;
    IPObj* v = ipDocGetObj(doc, parent->u.ref);
    if (!v || v->type != IP_DICT) break;
    ref = parent->u.ref;
    d = v->u.dict;
  }
  kvoClearError();
  return ipdm::probeRaw(d, "FT") || ipdm::probeRaw(d, "Kids") || d != annot ? ref : 0;
}

// The target's AcroForm dictionary, made (with an empty Fields array) when it has none.
IPDict* targetForm(IPDoc* doc) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return nullptr;
  if (IPDict* form = ipdm::probeQuietDict(catalog, "AcroForm")) return form;
  IPDict* form = ipDocNewDictObj(doc);
  if (!form || ipdm::putRef(catalog, "AcroForm", ipDictGetRef(form))) return nullptr;
  return form;
}

// The form fields whose widgets lie on target pages at..at+count-1 join the target's AcroForm
// (each top-level field once), with the source form's default appearance, default resources
// (font names the target lacks) and NeedAppearances. 0 or the error.
int mergeFormFields(IPDoc* target, IPDoc* source, int32_t at, int32_t count) {
  IPDict* sourceCatalog = ipDocGetCatalog(source);
  IPDict* sourceForm = sourceCatalog ? ipdm::probeQuietDict(sourceCatalog, "AcroForm") : nullptr;
  if (!sourceForm) return 0;
  IPDict* form = nullptr;
  IPArray* fields = nullptr;
  for (int32_t i = at; i < at + count; i++) {
    IPDict* page = ipDocGetPageDict(target, i);
    IPArray* annots = page ? ipdm::probeQuietArray(page, "Annots") : nullptr;
    for (int32_t k = 0; k < ipArrayGetCount(annots); k++) {
      IPObj* a = ipArrayGet(annots, k);
      if (!a || a->type != IP_DICT || !ipdm::nameIs(a->u.dict, "Subtype", "Widget")) continue;
      uint32_t top = topField(target, a->u.dict);
      if (!top) continue;
      if (!form) {
        form = targetForm(target);
        if (!form) return fail(KVO_ERR_MEMORY);
        fields = ipdm::probeQuietArray(form, "Fields");
        if (!fields) {
          fields = ipArrayCreateInPool(target, 0, ipDocGetObjArena(target));
          if (!fields || ipdm::putArray(form, "Fields", fields)) return fail(KVO_ERR_MEMORY);
          fields = ipdm::probeQuietArray(form, "Fields");
        }
      }
      bool listed = false;
      for (int32_t f = 0; f < ipArrayGetCount(fields) && !listed; f++) {
        IPObj* held = ipArrayGetRaw(fields, f);
        listed = held && held->type == IP_REF && held->u.ref == top;
      }
      IPObj ref;
      if (!listed && ipArrayAppend(fields, ipObjSetRef(top, &ref))) return fail(KVO_ERR_MEMORY);
    }
  }
  kvoClearError();
  if (!form) return 0;
  // Default appearance and NeedAppearances come along when the target has none.
  for (const char* key : {"DA", "NeedAppearances"}) {
    IPObj* v = ipdm::probeRaw(sourceForm, key);
    if (!v || ipdm::probeRaw(form, key)) continue;
    IPObj copy;
    ipDocImportObject(target, source, v, &copy, 0);
    if (int rc = ipdm::put(form, key, &copy)) return rc;
  }
  // Default resources: each category's names the target does not have yet.
  IPDict* sourceRes = ipdm::probeQuietDict(sourceForm, "DR");
  if (!sourceRes) return 0;
  IPDict* res = ipdm::probeQuietDict(form, "DR");
  if (!res) {
    IPDict* fresh = ipDictCreate(target);
    if (!fresh || ipdm::putDict(form, "DR", fresh)) return fail(KVO_ERR_MEMORY);
    res = ipdm::probeQuietDict(form, "DR");
    if (!res) return fail(KVO_ERR_MEMORY);
  }
  for (IPDictEntry* e = ipDictFirstEntry(sourceRes); e; e = ipDictNextEntry(e)) {
    IPObj* category = ipdm::probeQuiet(sourceRes, e->key);
    if (!category || category->type != IP_DICT) {
      if (category && !ipdm::probeRaw(res, e->key)) {
        IPObj copy;
        ipDocImportObject(target, source, &e->value, &copy, 0);
        if (int rc = ipdm::put(res, e->key, &copy)) return rc;
      }
      continue;
    }
    IPDict* mine = ipdm::probeQuietDict(res, e->key);
    if (!mine) {
      IPDict* fresh = ipDictCreate(target);
      if (!fresh || ipdm::putDict(res, e->key, fresh)) return fail(KVO_ERR_MEMORY);
      mine = ipdm::probeQuietDict(res, e->key);
      if (!mine) return fail(KVO_ERR_MEMORY);
    }
    for (IPDictEntry* r = ipDictFirstEntry(category->u.dict); r; r = ipDictNextEntry(r)) {
      if (ipdm::probeRaw(mine, r->key)) continue;
      IPObj copy;
      ipDocImportObject(target, source, &r->value, &copy, 0);
      if (int rc = ipdm::put(mine, r->key, &copy)) return rc;
    }
  }
  kvoClearError();
  return 0;
}

}  // namespace

int ipPageInsertImage(IPPage* page, const char* path, const KVORect* frame, KVORect* placed) {
  if (!page || !path || !frame) return fail(KVO_ERR_TYPE_CHECK);
  IPImageFile img;
  if (int rc = ipImageFileOpen(path, &img)) return rc;
  IPStream* image = ipImageMakeXObject(page->doc, &img);
  ipImageFileFree(&img);
  if (!image) return fail(KVO_ERR_CREATE);
  char name[32];
  if (int r = addXObject(page, image, name, sizeof name)) return r;
  // Fitted into the frame with its proportions kept, centred.
  float fw = frame->right - frame->left, fh = frame->top - frame->bottom;
  float scale = fw / img.width < fh / img.height ? fw / img.width : fh / img.height;
  float w = img.width * scale, h = img.height * scale;
  KVORect r;
  r.left = frame->left + (fw - w) / 2;
  r.bottom = frame->bottom + (fh - h) / 2;
  r.right = r.left + w;
  r.top = r.bottom + h;
  char text[256];
  snprintf(text, sizeof text, "q %s 0 0 %s %s %s cm /%s Do Q\n", kvoFloatToStr(w), kvoFloatToStr(h), kvoFloatToStr(r.left),
           kvoFloatToStr(r.bottom), name);
  if (int c = appendContent(page, text)) return c;
  if (int s = ipPageStoreResources(page)) return s;
  if (placed) *placed = r;
  return 0;
}

// ---- copying pages ----

int ipDocAppendBlankPage(IPDoc* doc, float width, float height) {
  if (!doc || !ipDocGetCatalog(doc)) return fail(KVO_ERR_NO_SUCH_OBJECT);
  IPPage* page = ipDocCreatePage(doc);
  if (!page) return fail(KVO_ERR_MEMORY);
  KVORect box;
  box.left = 0;
  box.bottom = 0;
  box.right = width;
  box.top = height;
  int rc = ipPageSetMediaBox(page, &box);
  if (!rc) rc = ipPageSetCropBox(page, &box);
  if (!rc) rc = ipPageStoreBoxes(page);
  ipPageAddUse(page);
  if (!rc) rc = ipDocAppendPageRef(doc, page);
  if (!rc) {
    ipDocSetPageCount(doc, ipDocGetPageCount(doc));
    kvoClearError();
    ipPageSetModified(page);
  }
  ipPageReleaseAllUses(page);
  return rc;
}

int ipDocSaveBlank(const char* path, float width, float height, int scratch) {
  IPDoc* blank = ipDocNew();
  int rc = blank ? ipDocAppendBlankPage(blank, width, height) : fail(KVO_ERR_MEMORY);
  if (!rc) rc = scratch ? ipDocSaveScratch(path, blank, 0, 0, 0, 0, 1) : ipDocSave(path, blank, 0, 0, 0, 0, 1);
  ipDocFree(blank);
  return rc;
}

IPPage* ipDocCopyPageFrom(IPDoc* target, IPDoc* source, IPPage* s, int keepDests) {
  if (!target || !source || !s) {
    fail(KVO_ERR_TYPE_CHECK);
    return nullptr;
  }
  if (ipPageStoreBoxes(s)) return nullptr;
  uint32_t ref = ipDocImportRef(target, source, ipDictGetRef(s->dict), keepDests);
  IPObj* v = ref ? ipDocGetObj(target, ref) : nullptr;
  if (!v || v->type != IP_DICT) {
    fail(KVO_ERR_CREATE);
    return nullptr;
  }
  if (source->version > target->version) target->version = source->version;
  IPPage* copy = ipPageFromDict(target, v->u.dict, s->index);
  if (!copy) return nullptr;
  ipPageAddUse(copy);
  return copy;
}

IPPage* ipDocCopyPage(IPDoc* target, IPDoc* source, int32_t index, int keepDests) {
  IPPage* s = ipDocGetPage(source, index);
  if (!s) return nullptr;
  IPPage* copy = ipDocCopyPageFrom(target, source, s, keepDests);
  ipPageRelease(s);
  return copy;
}

namespace {

int insertPagesFrom(IPDoc* target, IPDoc* src, int32_t position, int before, int32_t* firstInserted, int32_t first,
                    int32_t last, int markModified);

}  // namespace

int ipDocInsertPagesFromFile(IPDoc* target, const char* path, int32_t position, int before, int32_t* firstInserted,
                             int32_t first, int32_t last, int markModified) {
  if (!target || !path) return fail(KVO_ERR_TYPE_CHECK);
  // Always a fresh open: a file inserted twice must give two copies of its pages.
  IPDoc* src = ipDocOpen(path);
  if (!src) return fail(KVO_ERR_OPEN);
  return insertPagesFrom(target, src, position, before, firstInserted, first, last, markModified);
}

namespace {

// Inserts pages of the opened source, which the target keeps (and frees) from now on.
int insertPagesFrom(IPDoc* target, IPDoc* src, int32_t position, int before, int32_t* firstInserted, int32_t first,
                    int32_t last, int markModified) {
  if (ipDocAddOpenedDoc(target, src)) {
    ipDocFree(src);
    return fail(KVO_ERR_MEMORY);
  }
  int32_t srcPages = ipDocGetPageCount(src);
  if (first < 0 || last < 0) {
    first = 0;
    last = srcPages - 1;
  }
  if (first > last || last >= srcPages) {
    IP_ERRF(KVO_ERR_RANGE, "Document only has %d pages\n", srcPages);
    return KVO_ERR_RANGE;
  }
  int32_t count = last - first + 1;
  int32_t have = ipDocGetPageCount(target);
  if (have < 0) have = 0;
  int32_t at = before ? position : position + 1;
  if (at < 0) at = 0;
  if (at > have) at = have;
  if (firstInserted) *firstInserted = at;

  if (int rc = ipDocLinksToPageLinkIDs(src, first, last + 1)) return rc;
  ExtractionList list(src, first, count);
  if (!list.ok()) return fail(KVO_ERR_MEMORY);
  ProgBar* progress = ipGetProgress();
  int rc = 0;
  int32_t done = 0;
  for (; done < count && !rc; done++) {
    kvoProgressMessage(progress, 0, ipGStrTranslate("Inserting page %d of %d..."), at + done + 1, at + count);
    if (kvoProgressCheckCancel(progress)) {
      for (int32_t k = 0; k < done; k++) {
        IPPage* p = ipDocGetPage(target, at + k);
        if (p) {
          ipPageClearModified(p);
          ipPageRelease(p);
        }
        ipDocDeletePage(target, at);
      }
      kvoClearError();
      KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
      rc = KVO_ERR_CANCEL;
      break;
    }
    IPPage* copy = ipDocCopyPage(target, src, first + done, 1);
    if (!copy) {
      rc = fail(KVO_ERR_CREATE);
      break;
    }
    rc = ipDocInsertPageRef(target, copy, at + done);
    ipPageSetValidStructure(copy, 1);
    if (!rc && markModified) ipPageSetModified(copy);
    ipPageReleaseAllUses(copy);
  }
  ipDocLinksFromPageLinkIDs(src, first, last + 1);
  if (rc) return rc;
  ipDocSetPageCount(target, ipDocGetPageCount(target));
  kvoClearError();
  ipDocLinksFromPageLinkIDs(target, at, at + count);
  {
    // The copied widgets' fields join the target's form (with the extraction list still
    // keeping other source pages out of what the fields bring along).
    ExtractionList fieldList(src, first, count);
    if (int frc = mergeFormFields(target, src, at, count)) return frc;
  }
  target->treeChanged = 1;
  ipDocSetModified(target);
  rc = ipBookmarkImport(target, src);
  // The source stays open for the copied streams, which read through its file alone: its pages
  // are not read again, so its spare page record (display-list arenas, parser) goes now.
  ipDocFreeSpareRecord(src);
  return rc;
}

}  // namespace

IPPage* ipDocImportPageFrom(IPDoc* target, IPDoc* source, int32_t index, int invalidateStructure) {
  if (!target || !source) return nullptr;
  if (invalidateStructure) source->structureValid = 0;
  if (ipDocAddOpenedDoc(target, source)) return nullptr;
  IPPage* copy = ipDocCopyPage(target, source, index, 0);
  if (copy && ipDocAddPageToRelease(target, copy)) return nullptr;
  return copy;
}

IPPage* ipDocOpenSourceDoc(IPDoc* target, const char* path, int32_t index, int invalidateStructure) {
  IPDoc* src = sourceDoc(target, path);
  return src ? ipDocImportPageFrom(target, src, index, invalidateStructure) : nullptr;
}

int ipDocPlacePageFromFile(PlacePageInfo* info, int option) {
  if (!info || !info->targetDoc || !info->sourcePath) return fail(KVO_ERR_TYPE_CHECK);
  IPDoc* doc = info->targetDoc;
  IPPage* target = ipDocGetPage(doc, info->targetIndex);
  if (!target) return fail(KVO_ERR_NO_SUCH_OBJECT);
  int rc = 0;
  // The source page is imported (and turned) once per record: a watermark placed on page
  // after page reuses it, and turning it again would add the rotation up.
  const bool fresh = !info->sourcePage;
  if (fresh) {
    info->sourcePage = ipDocOpenSourceDoc(doc, info->sourcePath, info->sourceIndex, info->mode == 1);
    if (!info->sourcePage) rc = fail(KVO_ERR_OPEN);
    IPDoc* first = nullptr;
    for (IPDocLink* l = doc->openedDocs; l; l = l->next) first = l->doc;  // the first opened
    if (!rc && info->mode == 2 && first) info->firstMemberPages = ipDocGetPageCount(first);
  }
  IPPage* source = info->sourcePage;
  int32_t r = info->rotation;
  if (!rc && fresh && (r == 90 || r == -90 || r == 180 || r == -180 || r == 270 || r == -270))
    rc = ipPagePlaceRotated(nullptr, source, r);
  if (!rc) {
    // The description: the page's StampURL, else the source document's Subject.
    info->description[0] = 0;
    IPObj* url = ipdm::probe(source->dict, "StampURL");
    char16_t* text = nullptr;
    if (url && url->type == IP_STRING) {
      text = ipObjGetIString(url, nullptr);
    } else if (IPDoc* from = ipDocFindOpenedDoc(doc, info->sourcePath)) {
      text = ipDocGetInfoStr(from, "Subject");
    }
    kvoClearError();
    if (text) {
      size_t n = 0;
      for (; text[n] && n < 256; n++) info->description[n] = text[n];
      info->description[n] = 0;
      free(text);
    }
    KVORect crop;
    ipPageGetCropBox(source, &crop);
    float w = crop.right - crop.left, h = crop.top - crop.bottom;
    if (info->targetRect && info->kind == IP_PLACE_AS_IS && info->mode == 0) {
      info->targetRect->right = info->targetRect->left + w;
      info->targetRect->bottom = info->targetRect->top - h;
    } else if (info->targetRect && info->mode == 1 && info->kind != IP_PLACE_FIT && info->kind != IP_PLACE_TILE) {
      float cx = (info->targetRect->left + info->targetRect->right) / 2;
      float cy = (info->targetRect->bottom + info->targetRect->top) / 2;
      *info->targetRect = KVORect{cy + h / 2, cx - w / 2, cy - h / 2, cx + w / 2};
    }
    rc = ipPagePlaceContentSafe(target, source, info, option);
    if (!rc) ipPageSetModified(target);
  }
  ipPageRelease(target);
  return rc;
}

int ipDocInsertImagePage(IPDoc* doc, const char* path, int useFirstPage, IPGState*) {
  if (!doc || !path) return fail(KVO_ERR_TYPE_CHECK);
  int32_t index = 0;
  if (!useFirstPage) {
    if (int rc = ipDocAppendBlankPage(doc, IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT)) return rc;
    index = ipDocGetPageCount(doc) - 1;
  }
  IPPage* page = ipDocGetPage(doc, index);
  if (!page) return fail(KVO_ERR_NO_SUCH_OBJECT);
  KVORect frame;
  ipPageGetCropBox(page, &frame);
  KVORect placed;
  int rc = ipPageInsertImage(page, path, &frame, &placed);
  if (!rc) rc = ipPageSetCropBox(page, &placed);
  if (!rc) rc = ipPageStoreBoxes(page);
  if (!rc) ipPageSetModified(page);
  ipPageRelease(page);
  return rc;
}

int ipConvertImageToPDF(const char* path, char* out, size_t size) {
  if (!out || size == 0) return fail(KVO_ERR_MISSING_ARGS);
  out[0] = 0;
  if (!path) return fail(KVO_ERR_MISSING_ARGS);
  IPDoc* doc = ipDocNew();
  if (!doc) return fail(KVO_ERR_MEMORY);
  // The picture is read before any file is made: a file that is no picture leaves nothing.
  int rc = ipDocInsertImagePage(doc, path, 0, nullptr);
  if (!rc) rc = kvoTmpNameExt(out, size, ".pdf");
  if (!rc) {
    rc = ipDocSave(out, doc, 0, 0, 0, 0, 1);
    if (rc) {
      unlink(out);
      out[0] = 0;
    }
  }
  ipDocFree(doc);
  return rc;
}

namespace {

// The error of a join step, renamed after the file it was about.
void nameFailure(const char* path) {
  int code = ipdm::errOr(KVO_ERR_OPEN);
  const char* message = kvoErrorMessage();
  char text[1024];
  snprintf(text, sizeof text, "%s", message ? message : "");
  KVO_SET_ERROR(code, "%s: %s", path, text);
}

// Saves the result to a new temporary file and reopens it; the previous temporary file goes.
IPDoc* flush(IPDoc* result, char* lastTemp, int markModified) {
  char path[KVO_PATH_SIZE];
  if (kvoTmpNameExt(path, sizeof path, ".pdf")) {
    ipDocFree(result);
    return nullptr;
  }
  ProgBar* progress = ipGetProgress();
  KVOProgressPercentFn percent = kvoProgressGetPercentFn(progress);
  kvoProgressSetPercentFn(progress, nullptr);
  kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Saving accumulated pages..."));
  // The previous temporary file is the result's own: it must outlive the save that reads it.
  if (lastTemp[0]) ipDocRemoveTempFile(result, lastTemp);
  // An intermediate file: the clean-up of unreachable objects is left to the final save (it
  // would load every object of the previous file once more), and objects read from that file
  // and not changed since are kept as they stand: the save goes on from the previous file,
  // which then has the new file's name, writing only what changed or is new after its end.
  // Nothing but this join reads the file, and it is deleted before the join ends: it is not
  // synced to the disk.
  struct stat before;
  KVOBuffer* starts = lastTemp[0] && stat(lastTemp, &before) == 0 ? ipDocObjectStarts(result) : nullptr;
  int32_t optimise = ipSetOptimiseOnSave(0);
  int rc = ipDocSaveScratch(path, result, markModified, 0, 0, 0, 0);
  ipSetOptimiseOnSave(optimise);
  kvoProgressSetPercentFn(progress, percent);
  ipDocFree(result);
  if (lastTemp[0]) unlink(lastTemp);
  lastTemp[0] = 0;
  IPDoc* again = rc ? nullptr : ipDocOpen(path);
  if (!again || ipDocAddTempFile(again, path)) {
    kvoBufferFree(starts);
    ipDocFree(again);
    unlink(path);
    return nullptr;
  }
  again->selfWritten = 1;
  // Where the save went on from the previous file, the objects and sections of it that the new
  // file no longer lists are still in it: a byte-for-byte copy of an object must stop there.
  struct stat after;
  if (starts && stat(path, &after) == 0 && after.st_ino == before.st_ino && after.st_dev == before.st_dev) {
    again->fileStarts = starts;
  } else {
    kvoBufferFree(starts);
  }
  snprintf(lastTemp, KVO_PATH_SIZE, "%s", path);
  return again;
}

// Appends the pages of every member of the portfolio (each member's file copied to a temporary
// file of the result first, so it outlives the portfolio). 0 or the error.
int appendMembers(IPDoc* result, IPDoc* portfolio, int markModified) {
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(portfolio, &n);
  for (int32_t k = 0; k < n; k++) {
    char copy[KVO_PATH_SIZE];
    if (kvoTmpNameExt(copy, sizeof copy, ".pdf")) return fail(KVO_ERR_CREATE);
    if (int rc = kvoCopyFile(e[k].path, copy, nullptr)) {
      unlink(copy);
      return rc;
    }
    if (int rc = ipDocAddTempFile(result, copy)) return rc;
    int32_t pages = ipDocGetPageCount(result);
    if (int rc = ipDocInsertPagesFromFile(result, copy, pages - 1, 0, nullptr, -1, -1, markModified)) return rc;
  }
  return 0;
}

// Whether a stream copied out of the source can still need the source itself: a copy reads
// through its own duplicate feeds and file handle, except a JBIG2 decoder, which borrows the
// source's JBIG2Globals feed.
bool copiesNeedSource(IPDoc* source) {
  IPObjArray* loaded = source->objects;
  for (int32_t i = 0; loaded && i < loaded->count; i++) {
    const IPObj* v = loaded->items[i].value;
    if (!v || v->type != IP_STREAM || !v->u.stream) continue;
    for (IPFeed* f = ipStreamGetFeed(v->u.stream); f; f = f->base)
      if (f->kind == IP_FEED_JBIG2) return true;
  }
  return false;
}

// A joined file's pages are in the result: its document is freed at once rather than with the
// result (all of its objects would otherwise stay in memory until the next flush), unless a
// copied stream still borrows from it.
void releaseSource(IPDoc* result, IPDoc* source) {
  if (copiesNeedSource(source)) return;
  for (IPDocLink** l = &result->openedDocs; *l; l = &(*l)->next) {
    if ((*l)->doc != source) continue;
    *l = (*l)->next;
    ipDocFree(source);
    return;
  }
}

// Appends the file to the result: a PDF's pages, a portfolio's members' pages, or the image on
// a page of its own.
int appendFile(IPDoc* result, const char* path, int markModified) {
  kvoClearError();
  // One open serves both the portfolio test and the insertion.
  if (IPDoc* probe = ipDocOpen(path); probe && ipDocIsCollection(probe)) {
    int rc = appendMembers(result, probe, markModified);
    ipDocFree(probe);
    return rc;
  } else if (probe) {
    int32_t pages = ipDocGetPageCount(result);
    int rc = insertPagesFrom(result, probe, pages - 1, 0, nullptr, -1, -1, markModified);
    if (rc == 0) releaseSource(result, probe);
    return rc;
  }
  kvoClearError();
  return ipDocInsertImagePage(result, path, 0, nullptr);
}

}  // namespace

IPDoc* ipDocJoinFiles(const char* const* paths, int32_t count, const char* templatePath, IPGState* gstate,
                      int markModified) {
  if (!paths || count <= 0) {
    fail(KVO_ERR_TYPE_CHECK);
    return nullptr;
  }
  char lastTemp[KVO_PATH_SIZE] = "";
  IPDoc* result = ipDocOpen(paths[0]);
  if (result && ipDocIsCollection(result)) {
    // A portfolio first: its members' pages go after the template's page, which then goes.
    IPDoc* portfolio = result;
    result = templatePath ? ipDocOpen(templatePath) : nullptr;
    int rc = result ? appendMembers(result, portfolio, markModified) : fail(KVO_ERR_OPEN);
    ipDocFree(portfolio);
    if (!rc) rc = ipDocDeletePage(result, 0);
    if (rc) {
      nameFailure(paths[0]);
      ipDocFree(result);
      return nullptr;
    }
  } else if (!result) {
    kvoClearError();
    result = templatePath ? ipDocOpen(templatePath) : nullptr;
    if (!result || ipDocInsertImagePage(result, paths[0], 1, gstate)) {
      nameFailure(paths[0]);
      ipDocFree(result);
      return nullptr;
    }
  }
  ipDocClearTemplate(result);
  if (count == 1) return result;
  ProgBar* progress = ipGetProgress();
  int32_t sinceFlush = ipDocGetPageCount(result);
  for (int32_t i = 1; i < count; i++) {
    kvoProgressMessage(progress, 0, ipGStrTranslate("Joining file %d of %d"), i + 1, count);
    kvoProgressSetPercent(progress, static_cast<float>(i), static_cast<float>(count));
    if (kvoProgressCheckCancel(progress)) {
      KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
      ipDocFree(result);
      if (lastTemp[0]) unlink(lastTemp);
      return nullptr;
    }
    int32_t before = ipDocGetPageCount(result);
    if (appendFile(result, paths[i], markModified)) {
      nameFailure(paths[i]);
      ipDocFree(result);
      return nullptr;
    }
    sinceFlush += ipDocGetPageCount(result) - before;
    if (sinceFlush > IP_JOIN_FLUSH_PAGES && i + 1 < count) {
      result = flush(result, lastTemp, markModified);
      if (!result) return nullptr;
      sinceFlush = 0;
    }
  }
  return result;
}

int ipDocResave(const char* sourcePath, const char* outputPath) {
  IPDoc* doc = ipDocOpen(sourcePath);
  if (!doc) return fail(KVO_ERR_OPEN);
  for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
    IPPage* p = ipDocGetPage(doc, i);
    if (!p) continue;
    ipPageSetModified(p);
    ipPageRelease(p);
  }
  kvoClearError();
  int32_t subset = ipSetSubsetFonts(0);
  int32_t unused = ipSetRemoveUnusedResources(0);
  int32_t optimise = ipSetOptimiseOnSave(0);
  int rc = ipDocSave(outputPath, doc, 0, 0, 0, 0, 0);
  ipSetSubsetFonts(subset);
  ipSetRemoveUnusedResources(unused);
  ipSetOptimiseOnSave(optimise);
  ipDocFree(doc);
  return rc;
}

int ipDocResaveW(const char16_t* sourcePath, const char16_t* outputPath) {
  char* a = istrtoUTF8Alloc(sourcePath);
  char* b = istrtoUTF8Alloc(outputPath);
  int rc = a && b ? ipDocResave(a, b) : fail(KVO_ERR_MEMORY);
  free(a);
  free(b);
  return rc;
}
