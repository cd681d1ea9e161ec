// Documents, the part the object engine needs: a new empty document with its arena (also its
// object arena), object table and parse context, and its release. The document module grows
// this into opening files, pages and saving. A document is used by one thread at a time.
#include "ipd/ipdoc.h"

#include <cstdlib>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"

IPDoc* ipDocNew(void) {
  IPDoc* doc = static_cast<IPDoc*>(kvoCalloc(sizeof(IPDoc), "IPDoc"));
  if (!doc) return nullptr;
  doc->arena = kvoChainCreate(IP_DOC_NEW_ARENA);
  doc->objArena = doc->arena;
  doc->objects = ipObjArrayCreate();
  doc->parseContext = doc->arena ? ipParseContextCreate(doc, nullptr, doc->arena) : nullptr;
  if (!doc->arena || !doc->objects || !doc->parseContext) {
    ipDocFree(doc);
    return nullptr;
  }
  return doc;
}

void ipDocFree(IPDoc* doc) {
  if (!doc) return;
  ipObjArrayFree(doc);
  if (doc->fileStream) {
    ipStreamFreeFeeds(doc->fileStream);
    ipStreamFree(doc->fileStream);
  }
  ipParseContextFree(doc->parseContext);
  if (doc->objArena && doc->objArena != doc->arena) kvoChainFree(doc->objArena);
  kvoChainFree(doc->arena);
  free(doc);
}

KVOChain* ipDocGetObjArena(const IPDoc* doc) { return doc ? doc->objArena : nullptr; }
