// Documents: opening a PDF file into an IPDoc (header, cross-reference, catalogue, page
// references and the per-document editing state), making empty documents, and freeing a
// document with everything it owns; the modified mark, raw-copy and display switches, the
// lists of source documents, held pages and temporary files, and autosave copies. The second
// half keeps the flat page sequence: two arrays of pageCapacity slots, the references of the
// page dictionaries and the loaded IPPage records (made on first use), in step with each
// other and with every loaded record's index; insertion, deletion and moves replace both
// arrays, and the file's page tree is rewritten as one flat Pages node at the next save after
// such a change. Autosave copies live in the temporary folder under a name made unique for the
// document's full path, and only the document that wrote a copy deletes it when it is freed.
// Failures record a code and message for the calling thread. A document is used by one thread
// at a time.
#include "ipd/ipcolourarray.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipcolor.h"
#include "ipd/iplayers.h"
#include "ipd/ipplacepage.h"
#include "ipd/iptag.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipfontedit.h"

#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "global/file.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipd.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfont.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipcompare.h"
#include "ipd/ipdocmerge.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipguides.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "ipd/ippagesvc.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptltab.h"
#include "ipd/ipstyle.h"
#include "ipd/ipparsecontext.h"
#include "ipd/iprespage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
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

using ipdm::putName;

// The application's active document path: the engine library runs without an application
// shell, so there is none and the open fails on the empty path.
void copyActiveDocPath(char* out) { out[0] = 0; }

void copyPath(char* out, const char* path) {
  size_t n = strlen(path);
  if (n > 511) n = 511;
  memcpy(out, path, n);
  out[n] = 0;
}

// ---- header ----

const uint8_t* findMarker(const uint8_t* bytes, size_t n) {
  static const char marker[] = "%PDF-";
  for (size_t i = 0; i + 5 <= n; i++)
    if (memcmp(bytes + i, marker, 5) == 0) return bytes + i;
  return nullptr;
}

// The decimal number at text (digits, an optional point, digits), without the locale.
float readVersion(const uint8_t* p, const uint8_t* end) {
  double value = 0;
  while (p < end && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  if (p < end && *p == '.') {
    double scale = 0.1;
    for (p++; p < end && *p >= '0' && *p <= '9'; p++, scale /= 10) value += (*p - '0') * scale;
  }
  return static_cast<float>(value);
}

}  // namespace

int ipDocCheckHeader(IPDoc* doc) {
  if (!doc) return 0;
  IPFeed* feed = ipStreamGetFeed(doc->fileStream);
  if (feed && ipFeedSeek(feed, 0, SEEK_SET) == 0) {
    uint8_t line[IP_HEADER_LINE_MAX + 1];
    int64_t start = 0;
    int c = ipFeedGetc(feed);
    for (int lines = 0; lines < IP_DOC_HEADER_LINES && c >= 0; lines++) {
      size_t n = 0;
      while (c >= 0 && c != '\n' && c != '\r' && n < IP_HEADER_LINE_MAX) {
        line[n++] = static_cast<uint8_t>(c);
        c = ipFeedGetc(feed);
      }
      const uint8_t* at = findMarker(line, n);
      if (at) {
        // The marker's version may run on beyond a cut line: read a few more bytes.
        size_t m = n;
        while (c >= 0 && c != '\n' && c != '\r' && m < sizeof(line)) {
          line[m++] = static_cast<uint8_t>(c);
          c = ipFeedGetc(feed);
        }
        doc->headerOffset = start + (at - line);
        doc->version = readVersion(at + 5, line + m);
        ipFeedReset(feed);
        return 1;
      }
      int64_t consumed = static_cast<int64_t>(n);
      if (c == '\r') {
        consumed++;
        c = ipFeedGetc(feed);
        if (c == '\n') {
          consumed++;
          c = ipFeedGetc(feed);
        }
      } else if (c == '\n') {
        consumed++;
        c = ipFeedGetc(feed);
      }
      start += consumed;
    }
  }
  IP_ERRF(KVO_ERR_FORMAT, "Not a PDF document - '%s'", doc->path);
  return 0;
}

// ---- open, new and free ----

namespace {

// The steps of an open after the record, arena and parse context exist. 0 or the error.
int openBody(IPDoc* doc, const char* path) {
  // The last-opened-file marker names the file being opened, so that a crash can be traced.
  const char* marker = ipGetLastFilePath();
  if (marker && marker[0] && path && strcasestr(path, ".pdf")) {
    FILE* f = kvoFOpen(marker, "w");
    if (f) {
      fputs(path, f);
      kvoFClose(f);
    }
    kvoClearError();
  }
  doc->fileSecurity.P = IP_DOC_ALL_PERMISSIONS;
  doc->saveSecurity.P = IP_DOC_ALL_PERMISSIONS;
  if (path) {
    copyPath(doc->path, path);
  } else {
    char active[512];
    copyActiveDocPath(active);
    copyPath(doc->path, active);
  }

  // The document's feed keeps the file open: every stream's feed reads through it.
  IPFeed* feed = ipFileFeedOpen(doc->path, 0, -1);
  if (!feed) return errOr(KVO_ERR_OPEN);
  if (int rc = ipFeedReset(feed)) {
    ipFeedFree(feed);
    return rc;
  }
  doc->fileStream = ipStreamCreate(doc, doc->parseContext->arena);
  if (!doc->fileStream) {
    ipFeedFree(feed);
    return errOr(KVO_ERR_MEMORY);
  }
  ipStreamSetFeed(doc->fileStream, feed);

  doc->objects = ipObjArrayCreate();
  if (!doc->objects) return errOr(KVO_ERR_MEMORY);
  if (!ipDocCheckHeader(doc)) return errOr(KVO_ERR_FORMAT);
  if (int rc = ipXRefOpen(doc)) return rc;

  IPObj* root = ipDocGetObj(doc, ipXRefGetRoot(doc));
  if (!root && !doc->repairSuppressed) {
    if (int rc = ipXRefRebuild(doc, doc->xref)) return rc;
    root = ipDocGetObj(doc, ipXRefGetRoot(doc));
  }
  if (!root) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  if (root->type != IP_DICT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Catalogue ");
    return KVO_ERR_TYPE_CHECK;
  }
  doc->catalog = root->u.dict;

  if (int rc = ipDocLoadPageRefs(doc)) return rc;
  if (int rc = ipDocMakePageRecords(doc)) return rc;

  IPDict* base = ipDictCreate(doc);
  if (!base) return errOr(KVO_ERR_MEMORY);
  if (int rc = ipParseContextDictPush(doc->parseContext, base)) return rc;

  doc->structureValid = static_cast<uint8_t>(ipDocLayoutIsCurrent(doc));
  ipDocLoadNamedStyles(doc);
  doc->fontScratch = ipDictCreate(doc);
  doc->select = ipSelectCreate(doc);
  if (!doc->namedStyles || !doc->fontScratch || !doc->select) return errOr(KVO_ERR_MEMORY);

  int32_t change = ipDocGetChangeNumber(doc);
  kvoClearError();
  doc->changeNumber = static_cast<uint16_t>(change > 0 && change < 65535 ? change : 65535);

  IPGlobal* global = ipGetGlobal();
  doc->freeType = global ? global->freeType : nullptr;
  doc->anonStyles = kvoBufferCreateX();
  doc->layoutBuffer = kvoBufferCreateX();
  if (!doc->anonStyles || !doc->layoutBuffer) return errOr(KVO_ERR_MEMORY);

  // Resource pages, the opening view and the guide settings: a file whose private data cannot
  // be read still opens without them.
  int32_t resourcePages = 0;
  int resourceError = 0;
  (void)ipDocGetResourcePages(doc, &resourcePages, &resourceError);
  (void)ipDocLoadViewSettings(doc);
  kvoClearError();
  if (int rc = ipDocCreateDefaultTabs(doc)) return rc;

  doc->serial = ipGetDocSerial();
  ipSetDocSerial(doc->serial + 1);
  doc->workBuffer = kvoBufferCreateX();
  if (!doc->workBuffer) return errOr(KVO_ERR_MEMORY);

  doc->gridSpacing = 72;
  doc->gridDivisions = 8;
  ipDocLoadGridSettings(doc);

  IPDict* own = ipDocGetTarvoDict(doc);
  if (!own) return errOr(KVO_ERR_MEMORY);
  // The galley counter was read with the named styles (the larger of MaxGID and the stored IDs).
  doc->galleyIdAtOpen = doc->galleyId;

  // Layer visibility from the default configuration, and the structure-tag information.
  ipDocInitOCStates(doc);
  return ipDocLoadTags(doc);
}

}  // namespace

IPDoc* ipDocOpen(const char* path) {
  IPDoc* doc = static_cast<IPDoc*>(kvoCalloc(sizeof(IPDoc), "IPDoc"));
  if (!doc) return nullptr;
  doc->arena = kvoChainCreate(IP_DOC_OPEN_ARENA);
  doc->objArena = doc->arena;
  if (doc->arena) doc->parseContext = ipParseContextCreate(doc, nullptr, doc->arena);
  if (!doc->arena || !doc->parseContext || kvoRandomName(doc->randomId, sizeof(doc->randomId)) != 0) {
    ipDocFree(doc);
    return nullptr;
  }
  doc->parseContext->dictTop = -1;
  int rc = openBody(doc, path);
  if (rc) {
    // The failing step's error stays recorded across the release.
    int code = kvoErrorCode();
    char message[1024];
    snprintf(message, sizeof(message), "%s", kvoErrorMessage());
    ipDocFree(doc);
    // Recording adds the working folder to read and open errors: it is there once already.
    if (char* cwd = strstr(message, " [CWD:")) *cwd = 0;
    kvoSetError(__FILE__, __LINE__, code ? code : rc, "%s", message);
    return nullptr;
  }
  // A portfolio whose entries cannot be read opens as a plain document.
  if (ipDocLoadCollection(doc)) ipDocFreeCollection(doc);
  kvoClearError();
  return doc;
}

namespace {

// The catalogue, the empty Pages root and the Info dictionary of a document made by
// ipDocNew, and the base of its dictionary stack. 0 or the error.
int makeNewCatalog(IPDoc* doc) {
  doc->catalogPending = 0;
  IPDict* pages = ipDocNewDictObj(doc);
  IPDict* catalog = ipDocNewDictObj(doc);
  // Information given before the catalogue was first needed is kept.
  IPObj* given = ipXRefGetInfoRef(doc) ? ipDocGetObj(doc, ipXRefGetInfoRef(doc)) : nullptr;
  IPDict* info = given && given->type == IP_DICT ? given->u.dict : ipDocNewDictObj(doc);
  IPArray* kids = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  int rc = pages && catalog && info && kids ? 0 : errOr(KVO_ERR_MEMORY);
  IPObj v;
  if (!rc) rc = putName(pages, "Type", "Pages");
  if (!rc) rc = put(pages, "Kids", ipObjSetArray(kids, &v));
  if (!rc) rc = put(pages, "Count", ipObjSetInt(0, &v));
  if (!rc) rc = putName(catalog, "Type", "Catalog");
  if (!rc) rc = put(catalog, "Pages", ipObjSetRef(ipDictGetRef(pages), &v));
  if (!rc && !probe(info, "Producer")) {
    const char* producer = ipGStrTranslate("Tarvo PDF engine");
    IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), producer, static_cast<uint32_t>(strlen(producer)));
    rc = s ? put(info, "Producer", ipObjSetString(s, &v)) : errOr(KVO_ERR_MEMORY);
  }
  if (!rc && !probe(info, "CreationDate")) rc = ipDictSetCreationDate(info);
  if (rc) return rc;
  ipXRefSetRootInfo(doc, ipDictGetRef(catalog), ipDictGetRef(info));
  doc->catalog = catalog;
  // The base of the document's dictionary stack, unless something is on it already.
  if (doc->parseContext->dictTop < 0) {
    IPDict* base = ipDictCreate(doc);
    if (!base) return errOr(KVO_ERR_MEMORY);
    if (int code = ipParseContextDictPush(doc->parseContext, base)) return code;
  }
  return 0;
}

}  // namespace

IPDoc* ipDocNew(void) {
  IPDoc* doc = static_cast<IPDoc*>(kvoCalloc(sizeof(IPDoc), "IPDoc"));
  if (!doc) return nullptr;
  doc->arena = kvoChainCreate(IP_DOC_NEW_ARENA);
  if (!doc->arena) {
    free(doc);
    return nullptr;
  }
  doc->objArena = doc->arena;
  doc->parseContext = ipParseContextCreate(doc, nullptr, doc->arena);
  doc->objects = ipObjArrayCreate();
  doc->pageRefs = static_cast<uint32_t*>(
      kvoChainCalloc(doc->arena, sizeof(uint32_t) * static_cast<size_t>(IP_DOC_NEW_PAGE_CAPACITY)));
  if (!doc->parseContext || !doc->objects || !doc->pageRefs || ipXRefCreate(doc) != 0) {
    ipDocFree(doc);
    return nullptr;
  }
  doc->parseContext->dictTop = -1;
  doc->pageCapacity = IP_DOC_NEW_PAGE_CAPACITY;
  IPGlobal* global = ipGetGlobal();
  doc->freeType = global ? global->freeType : nullptr;
  doc->gridSpacing = 72;
  doc->gridDivisions = 8;
  doc->structureValid = 1;
  // The catalogue and its tree are made when the document is first used as a document, so
  // that a new document also serves the object engine as a bare object container.
  doc->catalogPending = 1;
  return doc;
}

void ipDocFree(IPDoc* doc) {
  if (!doc) return;
  // A portfolio member goes with its whole portfolio.
  for (int depth = 0; doc->parent && depth < IP_PAGE_PARENT_MAX_DEPTH; depth++) doc = doc->parent;

  // Loaded pages: their galleys written back and freed, their changes dropped.
  for (int32_t i = 0; doc->pages && i < doc->pageCapacity; i++) {
    IPPage* page = doc->pages[i];
    if (!page) continue;
    (void)ipPageFreeGalleys(page);
    page->editCount = 0;
  }
  ipDocFreePlaceList(doc);
  ipDocFreeDigitalSig(doc);
  ipFontAuditFree(doc->fontProblems, doc->fontProblemCount);
  doc->fontProblems = nullptr;
  if (doc->fileStream) ipStreamFreeFeeds(doc->fileStream);
  for (int32_t i = 0; doc->pages && i < doc->pageCapacity; i++) {
    IPPage* page = doc->pages[i];
    if (!page) continue;
    page->editCount = 0;
    page->uses = 1;
    ipPageRelease(page);
    doc->pages[i] = nullptr;
  }
  for (int32_t i = 0; doc->resourcePages && i < doc->resourcePageCount; i++) {
    IPPage* page = doc->resourcePages[i];
    if (!page) continue;
    page->editCount = 0;
    page->uses = 1;
    ipPageRelease(page);
  }
  doc->resourcePages = nullptr;
  doc->resourcePageCount = 0;
  ipDocFreeOpenedDocs(doc);
  ipDocReleasePages(doc);
  ipDocFreeTags(doc);
  free(doc->fontList);
  if (doc->ownsFontList2) ipFontListFree(reinterpret_cast<FontListEntry*>(doc->fontList2), doc->fontCount2);
  doc->fontList2 = nullptr;
  ipDocFreeColourCatalogue(doc);
  ipColourFreeProfiles(doc);
  // Only the copy this document wrote is removed: a document opened to test a file or to take
  // pages from never deletes the user's recovery copy.
  if (doc->autosaveCopy[0]) (void)kvoUnlink(doc->autosaveCopy);
  // A comparison document (this one, or the one attached to it) owns its difference records.
  ipDocFreeDiffs(doc);
  ipDocFreeCollection(doc);
  ipDocFree(doc->compareDoc);
  doc->compareDoc = nullptr;
  ipDocFree(doc->compareSource);
  doc->compareSource = nullptr;
  ipDocDeleteTempFiles(doc);
  ipObjArrayFree(doc);
  ipXRefFreeImports(doc);
  ipDocFreeOpenAction(doc);
  ipSelectFree(doc->select);
  doc->select = nullptr;
  ipDocFreeRecentlyAddedFontNames(doc);
  ipDocReclaimFonts(doc);
  ipDocFreeCMaps(doc);
  ipDocFreeLockList(doc->locks);
  kvoBufferFree(doc->fileStarts);
  kvoBufferFree(doc->anonStyles);
  kvoBufferFree(doc->derivedStyles);
  kvoBufferFree(doc->layoutBuffer);
  kvoBufferFree(doc->earlySavedPages);
  ipDocFreeStyleIndexes(doc);
  kvoBufferFree(doc->workBuffer);
  kvoBufferFree(doc->pageNotes);
  ipDocClearCompareRecords(doc);
  ipDocFreeSpareRecord(doc);
  ipParseContextFree(doc->parseContext);
  if (doc->objArena && doc->objArena != doc->arena) kvoChainFree(doc->objArena);
  kvoChainFree(doc->arena);
  free(doc);
}

int ipDocTestOpen(const char* path) {
  IPDoc* doc = ipDocOpen(path);
  if (!doc) {
    kvoClearError();
    return 0;
  }
  ipDocFree(doc);
  return 1;
}

// ---- plain accessors ----

float ipDocGetVersion(const IPDoc* doc) { return doc ? doc->version : 0; }
const char* ipDocGetPath(const IPDoc* doc) { return doc ? doc->path : nullptr; }
IPDict* ipDocGetCatalog(const IPDoc* doc) {
  if (!doc) return nullptr;
  if (doc->catalogPending) {
    // Making the tree of a new document is part of reading its catalogue.
    IPDoc* d = const_cast<IPDoc*>(doc);
    if (makeNewCatalog(d) != 0) return nullptr;
  }
  return doc->catalog;
}

IPDict* ipDocGetRoot(IPDoc* doc) {
  if (!doc) return nullptr;
  // A new document's Root exists once its catalogue is made.
  if (doc->catalogPending && !ipDocGetCatalog(doc)) return nullptr;
  IPObj* v = ipDocGetObj(doc, ipXRefGetRoot(doc));
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

KVOChain* ipDocGetObjArena(const IPDoc* doc) { return doc ? doc->objArena : nullptr; }
KVOChain* ipDocGetArena(const IPDoc* doc) { return doc ? doc->arena : nullptr; }
IPParseContext* ipDocGetParseContext(const IPDoc* doc) { return doc ? doc->parseContext : nullptr; }

void ipDocResetParseContext(IPDoc* doc) {
  if (doc) ipParseContextResetStacks(doc->parseContext);
}

const char* ipDocGetRandomId(const IPDoc* doc) { return doc ? doc->randomId : nullptr; }
int32_t ipDocGetSerial(const IPDoc* doc) { return doc ? doc->serial : 0; }
IPSelect* ipDocGetSelect(const IPDoc* doc) { return doc ? doc->select : nullptr; }
void* ipDocGetFontLookup(const IPDoc* doc) { return doc ? doc->fontLookup : nullptr; }

void ipDocSetFontLookup(IPDoc* doc, void* lookup) {
  if (doc) doc->fontLookup = lookup;
}

int ipDocGetRepairSuppressed(const IPDoc* doc) { return doc ? doc->repairSuppressed : 0; }

int ipDocSetRepairSuppressed(IPDoc* doc, int on) {
  if (!doc) return 0;
  int before = doc->repairSuppressed;
  doc->repairSuppressed = on;
  return before;
}

IPDoc* ipDocGetParent(const IPDoc* doc) { return doc ? doc->parent : nullptr; }

void ipDocSetParent(IPDoc* doc, IPDoc* parent) {
  if (doc) doc->parent = parent;
}

int ipDocParseText(IPDoc* doc, IPParseContext* ctx, IPObj* out, const char* text, int expectedType) {
  if (!ctx || !out || !text) return 0;
  out->type = IP_NULL;
  out->u.pos = 0;
  KVOChain* arena = ctx->arena ? ctx->arena : ipDocGetArena(doc);
  IPSTRING* s = ipStringCreate(arena, text, static_cast<uint32_t>(strlen(text)));
  IPStream* stream = s ? ipStreamCreate(nullptr, nullptr) : nullptr;
  IPFeed* feed = stream ? ipStringFeedCreate(s, nullptr) : nullptr;
  if (!feed) {
    ipStreamFree(stream);
    return errOr(KVO_ERR_MEMORY);
  }
  ipStreamSetFeed(stream, feed);
  int rc = ipInterpretFeed(ctx, stream, 1);
  ipStreamFreeFeeds(stream);
  ipStreamFree(stream);
  if (rc) return rc;
  if (ipParseContextCount(ctx) == 0) return 0;
  IPObj* top = ipParseContextPop(ctx);
  if (top && top->type == expectedType) {
    *out = *top;
    return 0;
  }
  IP_ERRF(KVO_ERR_TYPE_CHECK, "Wrong type returned from '%s'", text);
  return KVO_ERR_TYPE_CHECK;
}

// ---- modified mark and switches ----

void ipDocSetModified(IPDoc* doc) {
  if (!doc || doc->suspendModified) return;
  doc->modified = 1;
  if (doc->select) {
    doc->select->changeCount++;
    ipSelectUndoNoteChange(doc->select);
  }
}

int ipDocIsModified(const IPDoc* doc) { return doc && doc->modified ? 1 : 0; }

int ipDocSuspendModified(IPDoc* doc, int on) {
  if (!doc) return 0;
  int before = doc->suspendModified;
  doc->suspendModified = on ? 1 : 0;
  return before;
}

int ipDocIsModifiedSuspended(const IPDoc* doc) { return doc && doc->suspendModified ? 1 : 0; }

int ipDocAnyPageModified(IPDoc* doc) {
  if (!doc) return 0;
  for (int32_t i = 0; i < doc->pageCount; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) continue;
    int modified = ipPageIsModified(page);
    ipPageRelease(page);
    if (modified) return 1;
  }
  kvoClearError();
  return 0;
}

void ipDocClearModified(IPDoc* doc) {
  if (!doc) return;
  for (int32_t i = 0; doc->pages && i < doc->pageCount; i++) ipPageClearModified(doc->pages[i]);
  doc->modified = 0;
}

void ipDocTouchAllPages(IPDoc* doc) {
  if (!doc) return;
  for (int32_t i = 0; i < doc->pageCount; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) continue;
    (void)ipPageParse(page);
    ipPageSetModified(page);
  }
}

void ipDocMarkAllTextChanged(IPDoc* doc) {
  if (!doc) return;
  ProgBar* bar = ipGetProgress();
  for (int32_t i = 0; i < doc->pageCount; i++) {
    if (bar) {
      kvoProgressSetPercent(bar, static_cast<float>(i + 1), static_cast<float>(doc->pageCount));
      if (kvoProgressCheckCancel(bar)) break;
    }
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) continue;
    // Text objects live in the display list; a page whose list holds none is left alone.
    if (ipPageGetFirstVisObject(page, nullptr) && ipPageMarkTextChanged(ipPageGetFirstVisObject(page, nullptr)))
      ipPageSetModified(page);
    ipPageRelease(page);
  }
}

int ipDocSetRawCopy(IPDoc* doc, int on) {
  if (!doc) return 0;
  int before = doc->rawCopy ? 1 : 0;
  doc->rawCopy = on ? 1 : 0;
  return before;
}

int ipDocIsRawCopy(const IPDoc* doc) { return doc && doc->rawCopy ? 1 : 0; }

void ipDocSetHyphenation(IPDoc* doc, int on) {
  if (!doc) return;
  uint8_t off = on ? 0 : 1;
  if (doc->hyphenationOff == off) return;
  doc->hyphenationOff = off;
  // Every text line of the loaded pages' text boxes is laid out again at the next reflow.
  for (int32_t i = 0; doc->pages && i < doc->pageCount; i++) {
    for (galley* g = doc->pages[i] ? ipTLPageGetGalleys(doc->pages[i]) : nullptr; g; g = g->next)
      for (tline* l = g->first; l && l->gal == g; l = l->next) ipTLSetChanged(l);
  }
}

void ipDocSetTextHidden(IPDoc* doc, int on) {
  if (!doc) return;
  int value = on ? 1 : 0;
  if (doc->textHidden == value) return;
  doc->textHidden = value;
  for (int32_t i = 0; doc->pages && i < doc->pageCount; i++) {
    if (doc->pages[i]) ipPageSetTextVisible(doc->pages[i], !value);
  }
}

int ipDocIsTextHidden(const IPDoc* doc) { return doc && doc->textHidden ? 1 : 0; }

int ipDocHideAllText(IPDoc* doc, ProgBar* progress) {
  if (!doc) return KVO_ERR_MISSING_ARGS;
  const int32_t count = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < count; i++) {
    if (kvoProgressStep(progress, 1)) return KVO_ERR_CANCEL;
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MISSING_ARGS;
    int rc = ipPageParse(page);
    int code = 0;
    for (IPVis* v = rc ? nullptr : ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_TEXT) ipVisSetHidden(v, 1);
    ipPageRelease(page);
    if (rc) return rc;
  }
  return 0;
}

void ipDocSetCaretChar(IPVis* ch, IPDoc* doc, int after) {
  if (!doc) return;
  doc->caretChar = ch;
  doc->caretAfter = after ? 1 : 0;
}

IPVis* ipDocGetCaretChar(const IPDoc* doc, int* after) {
  if (after) *after = doc && doc->caretAfter ? 1 : 0;
  return doc ? doc->caretChar : nullptr;
}

IPDict* ipDocGetEncryptDict(IPDoc* doc) {
  if (!doc || !doc->xref) return nullptr;
  IPObj* v = probe(ipXRefGetTrailer(doc), "Encrypt");
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

int32_t ipDocGetPermissions(const IPDoc* doc) { return doc ? doc->saveSecurity.P : 0; }

int ipDocAllowsCopy(const IPDoc* doc) {
  if (!doc || !doc->saveSecurity.encrypted) return 1;
  return doc->saveSecurity.P & 16 ? 1 : 0;
}

int ipDocGetFontIndex(const IPDoc* doc, const void* font) {
  if (!doc || !font) return -1;
  for (int32_t i = 0; i < doc->fontCount; i++)
    if (doc->fontList[i] == font) return i;
  return -1;
}

void ipDocChainFont(IPDoc* doc, void* font) {
  if (!doc || !font) return;
  *static_cast<void**>(font) = doc->fontChain;
  doc->fontChain = font;
}

// ---- lists held for later release ----

int ipDocAddOpenedDoc(IPDoc* doc, IPDoc* other) {
  if (!doc || !other) return 0;
  // The same path may be listed twice (a file inserted twice is opened twice, and each copy's
  // streams read from their own source); the same document only once.
  for (IPDocLink* l = doc->openedDocs; l; l = l->next)
    if (l->doc == other) return 0;
  IPDocLink* link = static_cast<IPDocLink*>(kvoChainAlloc(doc->arena, sizeof(IPDocLink)));
  if (!link) return errOr(KVO_ERR_MEMORY);
  link->doc = other;
  link->next = doc->openedDocs;
  doc->openedDocs = link;
  return 0;
}

IPDoc* ipDocFindOpenedDoc(IPDoc* doc, const char* path) {
  if (!doc || !path) return nullptr;
  for (IPDocLink* l = doc->openedDocs; l; l = l->next)
    if (strcmp(l->doc->path, path) == 0) return l->doc;
  return nullptr;
}

void ipDocFreeOpenedDocs(IPDoc* doc) {
  if (!doc) return;
  IPDocLink* l = doc->openedDocs;
  doc->openedDocs = nullptr;
  for (; l; l = l->next) ipDocFree(l->doc);
}

int ipDocAddPageToRelease(IPDoc* doc, IPPage* page) {
  if (!doc || !page) return 0;
  IPPageLink* link = static_cast<IPPageLink*>(kvoChainAlloc(doc->arena, sizeof(IPPageLink)));
  if (!link) return errOr(KVO_ERR_MEMORY);
  link->page = page;
  link->next = doc->pagesToRelease;
  doc->pagesToRelease = link;
  return 0;
}

void ipDocReleasePages(IPDoc* doc) {
  if (!doc) return;
  IPPageLink* l = doc->pagesToRelease;
  doc->pagesToRelease = nullptr;
  for (; l; l = l->next) {
    (void)ipPageFreeGalleys(l->page);
    ipPageClearModified(l->page);
    if (l->page->heldByDoc) {
      l->page->heldByDoc = 0;
      l->page->uses = 1;
    }
    ipPageRelease(l->page);
  }
}

int ipDocAddTempFile(IPDoc* doc, const char* path) {
  if (!doc || !path || !path[0]) return 0;
  IPTempFile* node = static_cast<IPTempFile*>(kvoChainAlloc(doc->arena, sizeof(IPTempFile)));
  if (!node) {
    IP_ERR(KVO_ERR_MEMORY, "ipDocAddTempFile");
    return KVO_ERR_MEMORY;
  }
  copyPath(node->path, path);
  node->next = doc->tempFiles;
  doc->tempFiles = node;
  return 0;
}

int ipDocIsTempFile(const IPDoc* doc, const char* path) {
  if (!doc || !path) return 0;
  for (IPTempFile* t = doc->tempFiles; t; t = t->next)
    if (strcmp(t->path, path) == 0) return 1;
  return 0;
}

void ipDocRemoveTempFile(IPDoc* doc, const char* path) {
  if (!doc || !path) return;
  for (IPTempFile** at = &doc->tempFiles; *at; at = &(*at)->next) {
    if (strcmp((*at)->path, path) == 0) {
      *at = (*at)->next;
      return;
    }
  }
}

void ipDocDeleteTempFiles(IPDoc* doc) {
  if (!doc) return;
  for (IPTempFile* t = doc->tempFiles; t; t = t->next) {
    if (kvoFileExists(t->path)) (void)kvoUnlink(t->path);
    else if (kvoIsDirectory(t->path)) (void)kvoRmdir(t->path);  // a private folder, emptied before
  }
}

// ---- autosave copies ----

namespace {

// Folder, base name and extension of a path (each out holds 512 bytes).
void splitDocPath(const char* path, char* folder, char* base, char* ext) {
  char name[512];
  char whole[512];
  copyPath(whole, path ? path : "");
  kvoSplitPath(folder, name, whole);
  kvoSplitExtension(base, ext, name);
}

// FNV-1a over the document's full path, so that equally named files of different folders
// get different autosave copies.
uint64_t pathHash(const char* path) {
  char full[PATH_MAX];
  const char* text = path;
  if (realpath(path, full)) {
    text = full;
  } else if (path[0] != '/') {
    char cwd[PATH_MAX];
    size_t a = getcwd(cwd, sizeof(cwd)) ? strlen(cwd) : 0;
    size_t b = strlen(path);
    if (a && a + b + 2 <= sizeof(full)) {
      memcpy(full, cwd, a);
      full[a] = '/';
      memcpy(full + a + 1, path, b + 1);
      text = full;
    }
  }
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    h ^= *p;
    h *= 1099511628211ull;
  }
  return h;
}

void formatName(char* out, size_t size, const char* base, const char* tag, const char* ext) {
  if (ext[0])
    snprintf(out, size, "%s%s(autosave).%s", base, tag, ext);
  else
    snprintf(out, size, "%s%s(autosave)", base, tag);
}

}  // namespace

void ipDocAutosaveName(char* out, const char* docPath) {
  if (!out) return;
  char folder[512], base[512], ext[512], name[600];
  splitDocPath(docPath, folder, base, ext);
  formatName(name, sizeof(name), base, "", ext);
  if (!kvoJoinPath(out, folder, name, 512)) out[0] = 0;
  kvoClearError();
}

void ipDocAutosavePath(char* out, const char* docPath) {
  if (!out) return;
  char tmp[512];
  if (!docPath || kvoTmpFolder(tmp, sizeof(tmp)) != 0) {
    ipDocAutosaveName(out, docPath);
    return;
  }
  char folder[512], base[512], ext[512], name[700], tag[24];
  splitDocPath(docPath, folder, base, ext);
  snprintf(tag, sizeof(tag), "_%016llx", static_cast<unsigned long long>(pathHash(docPath)));
  formatName(name, sizeof(name), base, tag, ext);
  if (!kvoJoinPath(out, tmp, name, 512)) {
    // A very long name: the hash alone still names the copy uniquely.
    formatName(name, sizeof(name), "", tag + 1, ext);
    if (!kvoJoinPath(out, tmp, name, 512)) out[0] = 0;
  }
  kvoClearError();
}

int ipDocDeleteAutosave(const char* docPath) {
  char path[512];
  ipDocAutosavePath(path, docPath);
  if (!path[0]) return 2;
  return kvoUnlink(path);
}

int ipDocHasNewerAutosave(char* out, const char* docPath) {
  char path[512];
  ipDocAutosavePath(path, docPath);
  if (out) memcpy(out, path, sizeof(path));
  int64_t saved = 0;
  int64_t original = 0;
  if (!path[0] || !kvoFileExists(path)) return 0;
  if (kvoFileModTime(path, &saved) != 0 || kvoFileModTime(docPath, &original) != 0) return 0;
  return saved > original ? 1 : 0;
}

int ipDocAutosave(IPDoc* doc, const char* docPath, int option, KVOEditHooks* hooks) {
  if (!doc) return 0;
  ipDocSetTextHidden(doc, 0);
  char path[512];
  ipDocAutosavePath(path, docPath);
  if (!path[0]) {
    IP_ERR(KVO_ERR_BAD_FILENAME, "No autosave path");
    return KVO_ERR_BAD_FILENAME;
  }
  // The save sets up security on the Encrypt dictionary and the save settings: both are put
  // back afterwards, so that the user's next save starts from what it would have started from.
  IPDict* encrypt = ipDocGetEncryptDict(doc);
  IPDict* kept = nullptr;
  if (encrypt) {
    kept = ipDictCreate(doc);
    if (!kept || ipDictCopyEntries(kept, encrypt) != 0) return errOr(KVO_ERR_MEMORY);
  }
  IPSecurity* security = static_cast<IPSecurity*>(kvoMalloc(sizeof(IPSecurity), "ipDocAutosave"));
  if (!security) return errOr(KVO_ERR_MEMORY);
  *security = doc->saveSecurity;
  // A copy for recovery is no save of the user's: the document and its pages keep their
  // marks of unsaved changes.
  uint16_t modified = doc->modified;
  KVOBuffer* counts = kvoBufferCreateX();
  for (int32_t i = 0; counts && doc->pages && i < doc->pageCount; i++)
    (void)kvoBufferAppendInt(counts, doc->pages[i] ? doc->pages[i]->editCount : 0);
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(1);

  int rc = 0;
  IPSerialise* s = counts ? ipSerialiseCreate(path, doc) : nullptr;
  if (!s) {
    rc = errOr(KVO_ERR_OPEN);
  } else {
    ipSerialiseSetOptions(s, 0, 1, option, 0, 0);
    ipSerialiseSetCallbacks(s, hooks, nullptr, nullptr, nullptr, nullptr);
    ipDocSetRawCopy(doc, 1);
    rc = ipSerialise(s);
    ipDocSetRawCopy(doc, 0);
  }

  ipSetLayoutInfoLevel(level);
  doc->saveSecurity = *security;
  free(security);
  if (encrypt && kept) (void)ipDictCopyEntries(encrypt, kept);
  doc->modified = modified;
  const int32_t* before = counts ? reinterpret_cast<const int32_t*>(kvoBufferGetData(counts)) : nullptr;
  int32_t saved = counts ? static_cast<int32_t>(kvoBufferGetLength(counts) / sizeof(int32_t)) : 0;
  for (int32_t i = 0; doc->pages && i < doc->pageCount && i < saved; i++)
    if (doc->pages[i] && before[i] > doc->pages[i]->editCount) doc->pages[i]->editCount = before[i];
  kvoBufferFree(counts);
  if (!rc) copyPath(doc->autosaveCopy, path);
  return rc;
}

IPPage* ipDocFindPageOfPointer(const IPDoc* doc, const void* address) {
  if (!doc || !doc->pages || !address) return nullptr;
  for (int32_t i = 0; i < doc->pageCount; i++) {
    IPPage* page = doc->pages[i];
    if (page && kvoChainContains(page->objectArena, address)) return page;
  }
  return nullptr;
}

// ---- page tree ----

namespace {

IPDict* rootNode(IPDoc* doc) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return nullptr;
  IPDict* root = probeDict(catalog, "Pages");
  if (!root) root = ipDocRecoverPagesNode(doc);
  return root;
}

// New reference and record arrays of the given number of slots (records only when the
// document has them). 0 or 4; nothing is installed.
int newArrays(IPDoc* doc, int32_t slots, uint32_t** refs, IPPage*** pages) {
  size_t refBytes, pageBytes;
  if (slots < 1) slots = 1;
  if (!kvoSizeMul(static_cast<size_t>(slots), sizeof(uint32_t), &refBytes) ||
      !kvoSizeMul(static_cast<size_t>(slots), sizeof(IPPage*), &pageBytes)) {
    IP_ERR(KVO_ERR_MEMORY, "page arrays");
    return KVO_ERR_MEMORY;
  }
  *refs = static_cast<uint32_t*>(kvoChainCalloc(doc->arena, refBytes));
  *pages = doc->pages ? static_cast<IPPage**>(kvoChainCalloc(doc->arena, pageBytes)) : nullptr;
  if (!*refs || (doc->pages && !*pages)) return errOr(KVO_ERR_MEMORY);
  return 0;
}

void installArrays(IPDoc* doc, uint32_t* refs, IPPage** pages, int32_t count, int32_t slots) {
  doc->pageRefs = refs;
  if (doc->pages) doc->pages = pages;
  doc->pageCount = count;
  doc->pageCapacity = slots < 1 ? 1 : slots;
  for (int32_t i = 0; doc->pages && i < count; i++)
    if (doc->pages[i]) doc->pages[i]->index = i;
}

// After the page sequence changed (page i of the oldCount now at newIndex[i], -1 for a page
// that went): the tree must be rewritten, the document is modified, the caches that depend on
// page order go, and the undo steps follow their pages.
void sequenceChanged(IPDoc* doc, const std::vector<int32_t>& newIndex) {
  doc->treeChanged = 1;
  ipDocSetModified(doc);
  ipDocFreePageColourLoadedArray(doc);
  ipSelectUndoRenumberPages(doc->select, newIndex.data(), static_cast<int32_t>(newIndex.size()));
}

// The new places of count pages once one page went in at index.
std::vector<int32_t> insertedAt(int32_t count, int32_t index) {
  std::vector<int32_t> to(static_cast<size_t>(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; i++) to[static_cast<size_t>(i)] = i < index ? i : i + 1;
  return to;
}

int putCount(IPDoc* doc, int32_t count) {
  IPDict* root = rootNode(doc);
  if (!root) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NO_SUCH_OBJECT, "Page Tree Missing from Dictionary");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  IPObj v;
  return put(root, "Count", ipObjSetInt(count, &v));
}

// Whether a page other than skip uses the stream object of the reference as content.
bool contentShared(IPDoc* doc, int32_t skip, uint32_t ref) {
  for (int32_t i = 0; i < doc->pageCount; i++) {
    if (i == skip || !doc->pageRefs[i]) continue;
    IPObj* pv = ipDocGetObj(doc, doc->pageRefs[i]);
    if (!pv || pv->type != IP_DICT) {
      kvoClearError();
      continue;
    }
    IPObj* c = probeRaw(pv->u.dict, "Contents");
    if (!c) continue;
    if (c->type == IP_REF && c->u.ref == ref) return true;
    IPArray* parts = c->type == IP_ARRAY ? c->u.array : nullptr;
    if (c->type == IP_REF) {
      IPObj* a = ipDocGetObj(doc, c->u.ref);
      if (!a) kvoClearError();
      parts = a && a->type == IP_ARRAY ? a->u.array : nullptr;
    }
    for (int32_t k = 0; k < ipArrayGetCount(parts); k++) {
      IPObj* item = ipArrayGetRaw(parts, k);
      if (item && item->type == IP_REF && item->u.ref == ref) return true;
    }
  }
  return false;
}

// Drops an object from the object table and deletes its cross-reference entry.
int dropObject(IPDoc* doc, uint32_t ref) {
  if (ref <= IP_GEN_MASK) return 0;
  ipDocUnloadObj(doc, ref);
  return ipXRefDeleteObj(doc, ref);
}

// Deletes the content streams of a page dictionary that no other page shows.
int dropContents(IPDoc* doc, int32_t index, IPDict* dict) {
  IPObj* c = probeRaw(dict, "Contents");
  if (!c || c->type != IP_REF) {
    if (c && c->type == IP_ARRAY) {
      for (int32_t k = 0; k < ipArrayGetCount(c->u.array); k++) {
        IPObj* item = ipArrayGetRaw(c->u.array, k);
        if (item && item->type == IP_REF && !contentShared(doc, index, item->u.ref)) {
          if (int rc = dropObject(doc, item->u.ref)) return rc;
        }
      }
    }
    return 0;
  }
  uint32_t ref = c->u.ref;
  if (contentShared(doc, index, ref)) return 0;
  IPObj* target = ipDocGetObj(doc, ref);
  if (!target) kvoClearError();
  if (target && target->type == IP_ARRAY) {
    for (int32_t k = 0; k < ipArrayGetCount(target->u.array); k++) {
      IPObj* item = ipArrayGetRaw(target->u.array, k);
      if (item && item->type == IP_REF && !contentShared(doc, index, item->u.ref)) {
        if (int rc = dropObject(doc, item->u.ref)) return rc;
      }
    }
  }
  return dropObject(doc, ref);
}

}  // namespace

int32_t ipDocGetPageCount(IPDoc* doc) {
  if (!doc) return 0;
  if (doc->pageRefs) return doc->pageCount;
  IPDict* root = rootNode(doc);
  if (!root) return -1;
  if (nameIs(probe(root, "Type"), "Page")) return 1;
  IPObj* count = probe(root, "Count");
  if (!count || count->type != IP_INT) return -1;
  return count->u.i;
}

IPDict* ipDocRecoverPagesNode(IPDoc* doc) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return nullptr;
  int32_t n = ipXRefGetCount(doc);
  for (int32_t i = 0; i < n; i++) {
    uint32_t ref = ipXRefGetRefAt(doc, i);
    if (!ref) continue;
    IPObj* v = ipDocGetObj(doc, ref);
    if (!v) {
      kvoClearError();
      continue;
    }
    if (v->type != IP_DICT || !nameIs(probe(v->u.dict, "Type"), "Pages")) continue;
    IPObj r;
    if (put(catalog, "Pages", ipObjSetRef(ref, &r)) != 0) return nullptr;
    return v->u.dict;
  }
  return nullptr;
}

int ipDocSetPageCount(IPDoc* doc, int32_t count) {
  if (!doc) return 0;
  IPDict* root = rootNode(doc);
  if (!root || !ipDictGet(root, "Count", IP_INT)) return errOr(KVO_ERR_MISSING_KEY);
  IPObj v;
  return put(root, "Count", ipObjSetInt(count, &v));
}

uint32_t ipDocGetPageRef(const IPDoc* doc, int32_t index) {
  if (!doc || !doc->pageRefs || index < 0 || index >= doc->pageCount) return 0;
  return doc->pageRefs[index];
}

int32_t ipDocGetPageIndexOfRef(const IPDoc* doc, uint32_t ref) {
  if (!doc || !ref) return -1;
  for (int32_t i = 0; i < doc->pageCount; i++)
    if (doc->pageRefs[i] == ref) return i;
  return -1;
}

IPDict* ipDocGetPageDict(IPDoc* doc, int32_t index) {
  uint32_t ref = ipDocGetPageRef(doc, index);
  if (!ref) {
    IP_ERR(KVO_ERR_FORMAT, "ipDocGetPage: page dictionary");
    return nullptr;
  }
  IPObj* v = ipDocGetObj(doc, ref);
  if (!v) return nullptr;
  if (v->type != IP_DICT) {
    IP_ERR(KVO_ERR_FORMAT, "ipDocGetPage: page dictionary");
    return nullptr;
  }
  return v->u.dict;
}

int32_t ipDocGetPageIndexOfDict(IPDoc* doc, const IPDict* dict) {
  if (doc && dict) {
    for (int32_t i = 0; i < doc->pageCount; i++)
      if (ipDocGetPageDict(doc, i) == dict) return i;
  }
  IP_ERR(KVO_ERR_NOT_EXIST, "unable to get page number from dict");
  return -1;
}

IPPage* ipDocGetPageOfRef(IPDoc* doc, uint32_t ref) {
  if (!doc || !ref) return nullptr;
  IPObj* v = ipDocGetObj(doc, ref);
  if (!v || v->type != IP_DICT) return nullptr;
  int32_t index = ipDocGetPageIndexOfDict(doc, v->u.dict);
  return index < 0 ? nullptr : ipDocGetPage(doc, index);
}

namespace {

struct RefSearch {
  uint32_t ref;
};

int findRefLeaf(IPDoc* doc, uint32_t ref, void* userData) {
  (void)doc;
  if (ref && ref == static_cast<RefSearch*>(userData)->ref) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_CANCEL, "Ref is in Pages Tree");
    return KVO_ERR_CANCEL;
  }
  return 0;
}

}  // namespace

int ipDocIsRefInPageTree(IPDoc* doc, uint32_t ref) {
  if (!doc || !ref) return 0;
  RefSearch search = {ref};
  int rc = ipPageTreeWalk(doc, findRefLeaf, &search);
  int found = rc == KVO_ERR_CANCEL && strcmp(kvoErrorMessage(), "Ref is in Pages Tree") == 0;
  kvoClearError();
  return found;
}

void ipDocGetPageQuadSpace(IPDoc* doc, int32_t index, QuadSpace* out) {
  if (!doc || !out || index < 0 || index >= doc->pageCount) return;
  IPPage* page = ipDocGetPage(doc, index);
  if (!page) return;
  ipPageGetQuadSpace(page, out);
  ipPageRelease(page);
}

IPPage* ipDocCreatePage(IPDoc* doc) {
  IPPage* page = ipPageCreate(doc);
  if (!page) return nullptr;
  IPDict* dict = ipDocNewDictObj(doc);
  IPDict* resources = ipDocNewDictObj(doc);
  IPObj v;
  if (!dict || !resources || putName(dict, "Type", "Page") != 0 ||
      put(dict, "Resources", ipObjSetRef(ipDictGetRef(resources), &v)) != 0) {
    ipPageRelease(page);
    return nullptr;
  }
  page->dict = dict;
  page->resources = resources;
  page->mediaBox = {792, 0, 0, 612};
  page->cropBox = page->mediaBox;
  page->bleedBox = page->mediaBox;
  page->trimBox = page->mediaBox;
  page->quadSpace->width = 612;
  page->quadSpace->height = 792;
  ipPageLoadGuides(page);
  return page;
}

int ipPageStoreBoxes(IPPage* page) {
  if (!page || !page->dict) return 0;
  if (int rc = ipPageWriteBox(page, &page->mediaBox, "MediaBox")) return rc;
  if (int rc = ipPageWriteBox(page, &page->cropBox, "CropBox")) return rc;
  return ipPageStoreResources(page);
}

int ipDocInsertPageRef(IPDoc* doc, IPPage* page, int32_t index) {
  if (!doc || !page) return 0;
  if (index < 0 || index > doc->pageCount) {
    IP_ERR(KVO_ERR_RANGE, "Bad pagenumber");
    return KVO_ERR_RANGE;
  }
  if (doc->pageCount + 1 >= doc->pageCapacity) {
    int32_t slots = doc->pageCapacity < 1 ? 2 : doc->pageCapacity;
    if (slots > INT32_MAX / 2) {
      IP_ERR(KVO_ERR_MEMORY, "page arrays");
      return KVO_ERR_MEMORY;
    }
    slots *= 2;
    uint32_t* refs;
    IPPage** pages;
    if (int rc = newArrays(doc, slots, &refs, &pages)) return rc;
    memcpy(refs, doc->pageRefs, sizeof(uint32_t) * static_cast<size_t>(doc->pageCount));
    if (pages) memcpy(pages, doc->pages, sizeof(IPPage*) * static_cast<size_t>(doc->pageCount));
    installArrays(doc, refs, pages, doc->pageCount, slots);
  }
  int32_t tail = doc->pageCount - index;
  memmove(doc->pageRefs + index + 1, doc->pageRefs + index, sizeof(uint32_t) * static_cast<size_t>(tail));
  doc->pageRefs[index] = ipDictGetRef(page->dict);
  if (doc->pages) {
    // The loaded records stay in step with the references (the caller keeps its own record;
    // the slot of the new page is empty until the page is fetched).
    memmove(doc->pages + index + 1, doc->pages + index, sizeof(IPPage*) * static_cast<size_t>(tail));
    doc->pages[index] = nullptr;
    for (int32_t i = index + 1; i <= doc->pageCount; i++)
      if (doc->pages[i]) doc->pages[i]->index = i;
  }
  // Undo steps of the pages after it follow them.
  ipSelectUndoRenumberPages(doc->select, insertedAt(doc->pageCount, index).data(), doc->pageCount);
  doc->pageCount++;
  doc->treeChanged = 1;
  page->index = index;
  return 0;
}

namespace {

// Gives a new page the margins of its neighbour. Only a neighbour that has margins is read:
// reading them from a page without any would write empty ones into it.
void copyMargins(IPDoc* doc, IPPage* page, int32_t neighbour) {
  if (neighbour < 0 || neighbour >= doc->pageCount || neighbour == page->index) return;
  IPObj* v = ipDocGetObj(doc, doc->pageRefs[neighbour]);
  if (!v || v->type != IP_DICT || !probeArray(v->u.dict, "Margins")) {
    kvoClearError();
    return;
  }
  IPPage* from = ipDocGetPage(doc, neighbour);
  KVORect insets;
  if (from && ipPageGetMargins(from, &insets)) ipPageSetMargins(page, &insets);
  ipPageRelease(from);
  kvoClearError();
}

}  // namespace

int ipDocAppendPageRef(IPDoc* doc, IPPage* page) { return doc ? ipDocInsertPageRef(doc, page, doc->pageCount) : 0; }

int ipDocInsertNewPage(IPDoc* doc, int32_t position, int before, int32_t templateIndex, float width,
                       float height) {
  if (!doc) return 0;
  // The template is fetched first: fetching may itself repair the sequence.
  IPPage* tmpl = nullptr;
  if (doc->pages && templateIndex >= 0 && templateIndex < doc->pageCount && doc->pages[templateIndex]) {
    tmpl = doc->pages[templateIndex];
    tmpl->uses++;
  } else if (doc->pageCount > 0) {
    tmpl = ipDocGetPage(doc, 0);
    if (!tmpl) kvoClearError();
  }
  // An empty document takes its first page at position 0.
  if (position < 0 || (position >= doc->pageCount && !(position == 0 && doc->pageCount == 0))) {
    ipPageRelease(tmpl);
    IP_ERR(KVO_ERR_RANGE, "Invalid page number to insert new page");
    return KVO_ERR_RANGE;
  }
  if (ipDocMakePageRecords(doc) != 0) {
    ipPageRelease(tmpl);
    return errOr(KVO_ERR_MEMORY);
  }
  int32_t count = doc->pageCount;
  int32_t slots = doc->pageCapacity > count + 1 ? doc->pageCapacity : count + 1;
  uint32_t* refs;
  IPPage** pages;
  int rc = newArrays(doc, slots, &refs, &pages);
  IPPage* page = rc ? nullptr : ipDocCreatePage(doc);
  if (!page) {
    ipPageRelease(tmpl);
    return rc ? rc : errOr(KVO_ERR_MEMORY);
  }
  int32_t at = before || count == 0 ? position : position + 1;
  for (int32_t i = 0, j = 0; i <= count; i++) {
    if (i == at) continue;
    refs[i] = doc->pageRefs[j];
    pages[i] = doc->pages[j];
    j++;
  }
  refs[at] = ipDictGetRef(page->dict);
  pages[at] = page;

  KVORect box;
  if (width != -1) {
    box = {height, 0, 0, width};
    page->mediaBox = page->cropBox = box;
  } else if (tmpl) {
    page->mediaBox = tmpl->mediaBox;
    page->cropBox = tmpl->cropBox;
  } else {
    box = {500, 0, 0, 200};
    page->mediaBox = page->cropBox = box;
  }
  page->bleedBox = page->trimBox = page->cropBox;
  int32_t rotate = tmpl ? tmpl->rotation * 90 : 0;
  IPObj v;
  rc = ipPagePutBox(page, "MediaBox", &page->mediaBox);
  if (!rc) rc = ipPagePutBox(page, "CropBox", &page->cropBox);
  if (!rc) rc = put(page->dict, "Rotate", ipObjSetInt(rotate, &v));
  if (!rc) rc = putCount(doc, count + 1);
  if (rc) {
    // The dictionary objects stay unreferenced; the sequence is as before.
    ipPageRelease(tmpl);
    page->uses = 0;
    ipPageRelease(page);
    return rc;
  }
  page->rotation = static_cast<uint8_t>(rotate / 90);
  page->quadSpace->rotation = page->rotation;
  {
    float w = page->mediaBox.right - page->mediaBox.left;
    float h = page->mediaBox.top - page->mediaBox.bottom;
    bool turned = page->rotation == 1 || page->rotation == 3;
    page->quadSpace->width = turned ? h : w;
    page->quadSpace->height = turned ? w : h;
    page->quadSpace->transform = page->rotation == 1   ? kvoQuadRotate90
                                 : page->rotation == 2 ? kvoQuadRotate180
                                 : page->rotation == 3 ? kvoQuadRotate270
                                                       : nullptr;
  }
  installArrays(doc, refs, pages, count + 1, slots);
  // The template is given back only now, so that its slot is the one in the new array.
  ipPageRelease(tmpl);
  page->parsed = 1;
  sequenceChanged(doc, insertedAt(count, at));
  copyMargins(doc, page, at > 0 ? at - 1 : 1);
  return 0;
}

int ipDocDeletePage(IPDoc* doc, int32_t index) {
  if (!doc || index < 0) return 0;
  if (index >= doc->pageCount) {
    IP_ERR(KVO_ERR_RANGE, "Bad pagenumber");
    return KVO_ERR_RANGE;
  }
  uint32_t ref = doc->pageRefs[index];
  IPPage* page = doc->pages ? doc->pages[index] : nullptr;
  if (ref) {
    // The dictionary is read before its object goes; the entry is deleted once.
    IPObj* v = ipDocGetObj(doc, ref);
    if (!v) kvoClearError();
    if (v && v->type == IP_DICT) {
      if (int rc = dropContents(doc, index, v->u.dict)) return rc;
    }
    if (int rc = dropObject(doc, ref)) return rc;
  }
  if (page) {
    page->uses = 1;
    page->editCount = 0;
    if (int rc = ipDocAddPageToRelease(doc, page)) return rc;
    page->heldByDoc = 1;
  }
  kvoBufferClear(doc->pageNotes);
  ipDocClearCompareRecords(doc);  // page indexes move: the comparison no longer holds
  int32_t tail = doc->pageCount - index - 1;
  memmove(doc->pageRefs + index, doc->pageRefs + index + 1, sizeof(uint32_t) * static_cast<size_t>(tail));
  if (doc->pages) {
    memmove(doc->pages + index, doc->pages + index + 1, sizeof(IPPage*) * static_cast<size_t>(tail));
    doc->pages[doc->pageCount - 1] = nullptr;
  }
  doc->pageCount--;
  doc->pageRefs[doc->pageCount] = 0;
  for (int32_t i = index; doc->pages && i < doc->pageCount; i++)
    if (doc->pages[i]) doc->pages[i]->index = i;
  if (page) page->index = -1;
  int rc = putCount(doc, doc->pageCount);
  std::vector<int32_t> to(static_cast<size_t>(doc->pageCount + 1));
  for (int32_t i = 0; i <= doc->pageCount; i++) to[static_cast<size_t>(i)] = i < index ? i : i == index ? -1 : i - 1;
  sequenceChanged(doc, to);
  return rc;
}

int ipDocMovePages(IPDoc* doc, int32_t first, int32_t count, int32_t target, int before) {
  if (!doc) return 0;
  int32_t n = doc->pageCount;
  if (first < 0 || count < 1 || count > n - first || target < 0 || target >= n ||
      (target >= first && target < first + count)) {
    IP_ERR(KVO_ERR_RANGE, "Bad pagenumber");
    return KVO_ERR_RANGE;
  }
  int32_t slots = doc->pageCapacity > n ? doc->pageCapacity : n;
  uint32_t* refs;
  IPPage** pages;
  if (int rc = newArrays(doc, slots, &refs, &pages)) return rc;
  int32_t k = 0;
  std::vector<int32_t> moved(static_cast<size_t>(n));
  auto take = [&](int32_t from, int32_t to) {  // pages from..to-1
    for (int32_t i = from; i < to; i++, k++) {
      refs[k] = doc->pageRefs[i];
      if (pages) pages[k] = doc->pages[i];
      moved[static_cast<size_t>(i)] = k;
    }
  };
  auto runAndTarget = [&]() {
    if (before) {
      take(first, first + count);
      take(target, target + 1);
    } else {
      take(target, target + 1);
      take(first, first + count);
    }
  };
  if (first < target) {
    take(0, first);
    take(first + count, target);
    runAndTarget();
    take(target + 1, n);
  } else {
    take(0, target);
    runAndTarget();
    take(target + 1, first);
    take(first + count, n);
  }
  installArrays(doc, refs, pages, n, slots);
  sequenceChanged(doc, moved);
  return 0;
}

void ipDocInheritPageAttr(IPDict* pageDict, const char* name) {
  if (!pageDict || !name || probeRaw(pageDict, name)) return;
  IPDict* node = probeDict(pageDict, "Parent");
  for (int depth = 0; node && depth <= IP_PAGE_PARENT_MAX_DEPTH; depth++) {
    IPObj* v = probeRaw(node, name);
    if (v && v->type != IP_NULL) {
      IPObj copy = *v;
      (void)put(pageDict, name, &copy);
      return;
    }
    node = probeDict(node, "Parent");
  }
}

namespace {

struct Flatten {
  uint32_t root;
  KVOBuffer* nodes;    // references of the Pages nodes met
  uint32_t* sequence;  // the page references of the document, sorted
  int32_t count;
};

int compareRefs(const void* a, const void* b) {
  uint32_t x = *static_cast<const uint32_t*>(a);
  uint32_t y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int ipPageTreeFlattenLeaf(IPDoc* doc, uint32_t ref, void* userData) {
  if (!ref) return 0;
  Flatten* f = static_cast<Flatten*>(userData);
  // Leaves of pages deleted since the file was read (their objects are gone) and leaves past
  // the tree's Count are not in the sequence: the new tree does not list them.
  if (!f->sequence || !bsearch(&ref, f->sequence, static_cast<size_t>(f->count), sizeof(uint32_t), compareRefs)) return 0;
  IPObj* v = ipDocGetObj(doc, ref);
  if (!v) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  if (v->type != IP_DICT) return 0;
  for (const char* name : {"Resources", "MediaBox", "CropBox", "Rotate"}) ipDocInheritPageAttr(v->u.dict, name);
  if (probeRaw(v->u.dict, "Parent")) {
    IPObj r;
    if (int rc = put(v->u.dict, "Parent", ipObjSetRef(f->root, &r))) return rc;
  }
  return 0;
}

int collectNode(IPDoc* doc, uint32_t ref, void* userData) {
  (void)doc;
  Flatten* f = static_cast<Flatten*>(userData);
  if (ref > IP_GEN_MASK && ref != f->root) return kvoBufferAppendInt(f->nodes, ref);
  return 0;
}

}  // namespace

int ipDocFlattenPageTree(IPDoc* doc, int includeRoot) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return 0;
  IPObj* rootValue = probeRaw(catalog, "Pages");
  Flatten f = {0, kvoBufferCreateX(), nullptr, doc->pageCount};
  if (f.nodes && doc->pageCount > 0)
    f.sequence = static_cast<uint32_t*>(kvoMalloc(sizeof(uint32_t) * static_cast<size_t>(doc->pageCount), "ipDocFlattenPageTree"));
  if (!f.nodes || (doc->pageCount > 0 && !f.sequence)) {
    kvoBufferFree(f.nodes);
    return errOr(KVO_ERR_MEMORY);
  }
  if (f.sequence) {
    memcpy(f.sequence, doc->pageRefs, sizeof(uint32_t) * static_cast<size_t>(doc->pageCount));
    qsort(f.sequence, static_cast<size_t>(f.count), sizeof(uint32_t), compareRefs);
  }
  if (rootValue && rootValue->type == IP_REF) f.root = rootValue->u.ref;
  else if (rootValue && rootValue->type == IP_DICT) f.root = ipDictGetRef(rootValue->u.dict);
  int saved = ipDocSetRepairSuppressed(doc, 1);
  int rc = ipPageTreeWalkNodes(doc, ipPageTreeFlattenLeaf, collectNode, &f);
  ipDocSetRepairSuppressed(doc, saved);
  if (!rc) {
    uint32_t n = kvoBufferGetLength(f.nodes) / sizeof(uint32_t);
    const uint32_t* refs = reinterpret_cast<const uint32_t*>(kvoBufferGetData(f.nodes));
    for (uint32_t i = 0; i <= n && !rc; i++) {
      uint32_t ref = i < n ? refs[i] : (includeRoot ? f.root : 0);
      if (ref <= IP_GEN_MASK) continue;
      ipDocSetObjWritten(doc, ref, 1);
      rc = dropObject(doc, ref);
    }
  }
  kvoBufferFree(f.nodes);
  free(f.sequence);
  return rc;
}

namespace {

// Fills a Pages node over the page sequence: Kids in page order (each page's Parent set to the
// node), Type and Count. 0 or the error.
int ipDocMakeFlatPagesNode(IPDoc* doc, IPDict* node) {
  IPArray* kids = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  if (!kids) return errOr(KVO_ERR_MEMORY);
  uint32_t nodeRef = ipDictGetRef(node);
  int32_t written = 0;
  for (int32_t i = 0; i < doc->pageCount; i++) {
    uint32_t ref = doc->pageRefs[i];
    if (!ref) continue;  // a missing page has no object to list
    IPObj r;
    ipObjSetRef(ref, &r);
    if (int rc = ipPageObjSetParent(doc, &r, nodeRef)) return rc;
    if (int rc = ipArrayAppend(kids, &r)) return rc;
    written++;
  }
  IPObj v;
  int rc = putName(node, "Type", "Pages");
  if (!rc) rc = put(node, "Kids", ipObjSetArray(kids, &v));
  if (!rc) rc = put(node, "Count", ipObjSetInt(written, &v));
  return rc;
}

}  // namespace

int ipDocRebuildPageTree(IPDoc* doc) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  IPDict* node = ipDocNewDictObj(doc);
  if (!node) return errOr(KVO_ERR_MEMORY);
  int rc = ipDocMakeFlatPagesNode(doc, node);
  IPObj v;
  if (!rc) rc = put(catalog, "Pages", ipObjSetRef(ipDictGetRef(node), &v));
  if (rc) return rc;
  doc->treeChanged = 0;
  doc->treeRewritten = 1;
  return 0;
}

void ipDocSetTreeRewritten(IPDoc* doc) {
  if (doc) doc->treeRewritten = 1;
}

int ipDocIsTreeRewritten(const IPDoc* doc) { return doc && doc->treeRewritten ? 1 : 0; }

int ipDocIsPageTreeChanged(const IPDoc* doc) { return doc && doc->treeChanged ? 1 : 0; }
