// Documents, the part the object engine needs: a new empty document with its arena (also its
// object arena), object table, parse context and empty cross-reference table; the minimal open
// of a file (file feed over the whole file, the "%PDF-" header with its offset and version,
// the cross-reference table with the security handler, the catalogue); and the release of a
// document. The document module grows this into pages, editing state and saving. An open that
// fails frees everything it made and leaves its error recorded. A document is used by one
// thread at a time.
#include "ipd/ipdoc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipxref.h"

namespace {

int currentCode(int fallback) {
  int rc = kvoErrorCode();
  return rc ? rc : fallback;
}

IPFeed* fileFeed(IPDoc* doc) { return doc && doc->fileStream ? ipStreamGetBaseFeed(doc->fileStream) : nullptr; }

bool markerAt(IPFeed* feed, int64_t offset) {
  char probe[5];
  if (offset < 0 || ipFeedSeek(feed, offset, 0) != 0) return false;
  return ipFeedRead(feed, probe, 5) == 5 && memcmp(probe, "%PDF-", 5) == 0;
}

// The decimal number after the marker ("1.7"), 0 when there is none.
float parseVersion(const char* text) {
  double v = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9' && v < 1e6) v = v * 10 + (*p++ - '0');
  if (*p == '.') {
    double scale = 0.1;
    for (p++; *p >= '0' && *p <= '9'; p++, scale /= 10) v += (*p - '0') * scale;
  }
  return static_cast<float>(v);
}

// The steps of the open after the record exists; 0 or the error.
int openFile(IPDoc* doc, const char* path) {
  snprintf(doc->path, sizeof doc->path, "%s", path);
  IPFeed* feed = ipFileFeedCreate(path, 0, -1);
  if (!feed) return currentCode(KVO_ERR_OPEN);
  doc->fileStream = ipStreamCreate(doc, doc->arena);
  if (!doc->fileStream) {
    ipFeedFree(feed);
    return currentCode(KVO_ERR_MEMORY);
  }
  ipStreamSetFeed(doc->fileStream, feed);
  if (int rc = ipFeedReset(feed)) return rc;
  doc->objects = ipObjArrayCreate();
  if (!doc->objects) return currentCode(KVO_ERR_MEMORY);
  if (!ipDocCheckHeader(doc)) return currentCode(KVO_ERR_FORMAT);
  if (int rc = ipXRefOpen(doc)) return rc;

  uint32_t root = ipXRefGetRoot(doc);
  IPObj* catalog = root ? ipDocGetObj(doc, root) : nullptr;
  if (!catalog && root && !doc->repairSuppressed && !doc->rebuilt) {
    if (int rc = ipXRefRebuild(doc, doc->xref)) return rc;
    catalog = ipDocGetObj(doc, root);
  }
  if (!catalog) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_SYNTAX, "/Root missing from Catalogue");
    return kvoErrorCode();
  }
  if (catalog->type != IP_DICT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Catalogue ");
    return KVO_ERR_TYPE_CHECK;
  }
  doc->catalog = catalog->u.dict;
  IPDict* scope = ipDictCreate(doc);
  if (!scope) return currentCode(KVO_ERR_MEMORY);
  if (int rc = ipParseContextDictPush(doc->parseContext, scope)) return rc;
  return 0;
}

}  // namespace

IPDoc* ipDocNew(void) {
  IPDoc* doc = static_cast<IPDoc*>(kvoCalloc(sizeof(IPDoc), "IPDoc"));
  if (!doc) return nullptr;
  doc->arena = kvoChainCreate(IP_DOC_NEW_ARENA);
  doc->objArena = doc->arena;
  doc->objects = ipObjArrayCreate();
  doc->parseContext = doc->arena ? ipParseContextCreate(doc, nullptr, doc->arena) : nullptr;
  if (!doc->arena || !doc->objects || !doc->parseContext || ipXRefCreate(doc) != 0) {
    ipDocFree(doc);
    return nullptr;
  }
  return doc;
}

IPDoc* ipDocOpen(const char* path) {
  if (!path || !*path) {
    KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "%s", ipGStrTranslate("No document path"));
    return nullptr;
  }
  IPDoc* doc = static_cast<IPDoc*>(kvoCalloc(sizeof(IPDoc), "IPDoc"));
  if (!doc) return nullptr;
  if (kvoRandomName(doc->randomId, sizeof doc->randomId) != 0) doc->randomId[0] = 0;
  doc->arena = kvoChainCreate(IP_DOC_OPEN_ARENA);
  doc->objArena = doc->arena;
  doc->parseContext = doc->arena ? ipParseContextCreate(doc, nullptr, doc->arena) : nullptr;
  if (!doc->arena || !doc->parseContext) {
    ipDocFree(doc);
    return nullptr;
  }
  doc->parseContext->dictTop = -1;
  doc->fileSecurity.P = IP_DOC_ALL_PERMISSIONS;
  doc->saveSecurity.P = IP_DOC_ALL_PERMISSIONS;
  if (openFile(doc, path) != 0) {
    // Keep the failing step's error across the release.
    int code = kvoErrorCode();
    char message[1024];
    snprintf(message, sizeof message, "%s", kvoErrorMessage());
    ipDocFree(doc);
    // Recording adds the working folder to read and open errors: it is there once already.
    if (char* cwd = strstr(message, " [CWD:")) *cwd = 0;
    kvoSetError(__FILE__, __LINE__, code ? code : KVO_ERR_OPEN, "%s", message);
    return nullptr;
  }
  kvoClearError();
  return doc;
}

int ipDocCheckHeader(IPDoc* doc) {
  IPFeed* feed = fileFeed(doc);
  if (feed && ipFeedReset(feed) == 0) {
    for (int lines = 0; lines < IP_DOC_HEADER_LINES; lines++) {
      const char* line = ipFeedReadLine(feed);
      if (!line || !*line) break;
      const char* marker = strstr(line, "%PDF-");
      if (!marker) continue;
      // The position after the line, less the line, its end and what precedes the marker;
      // a line cut at the buffer's size has no end, hence the second try.
      int64_t after = ipFeedTell(feed);
      float version = parseVersion(marker + 5);
      int64_t offset = after - static_cast<int64_t>(strlen(line)) - 1 + (marker - line);
      for (int64_t candidate : {offset, offset + 1}) {
        if (markerAt(feed, candidate)) {
          doc->headerOffset = candidate;
          doc->version = version;
          ipFeedReset(feed);
          return 1;
        }
      }
      ipFeedReset(feed);
      return 1;
    }
  }
  IP_ERRF(KVO_ERR_FORMAT, "Not a PDF document - '%s'", doc ? doc->path : "");
  return 0;
}

void ipDocFree(IPDoc* doc) {
  if (!doc) return;
  if (doc->fileStream) {
    ipStreamFreeFeeds(doc->fileStream);
    ipStreamFree(doc->fileStream);
  }
  ipObjArrayFree(doc);
  ipXRefFreeImports(doc);
  ipParseContextFree(doc->parseContext);
  if (doc->objArena && doc->objArena != doc->arena) kvoChainFree(doc->objArena);
  kvoChainFree(doc->arena);
  free(doc);
}

KVOChain* ipDocGetObjArena(const IPDoc* doc) { return doc ? doc->objArena : nullptr; }
float ipDocGetVersion(const IPDoc* doc) { return doc ? doc->version : 0; }
const char* ipDocGetPath(const IPDoc* doc) { return doc ? doc->path : nullptr; }
IPDict* ipDocGetCatalog(const IPDoc* doc) { return doc ? doc->catalog : nullptr; }
