// Cross-reference access for the object table. Until the cross-reference module replaces the
// stand-ins, documents have no table: nothing is in use or written, rebuilding only marks the
// document, and new objects take the number after the highest one in the object table. The
// stop keywords are complete.
#include "ipd/ipxref.h"

#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"

int ipXRefIsInUse(IPDoc* doc, uint32_t ref) {
  (void)doc;
  (void)ref;
  return 0;
}

int32_t ipXRefGetOffset(IPDoc* doc, uint32_t ref) {
  (void)doc;
  (void)ref;
  return -1;
}

IPFeed* ipXRefGetStreamObj(IPDoc* doc, uint32_t ref, int32_t* length) {
  (void)doc;
  (void)ref;
  if (length) *length = 0;
  return nullptr;
}

int ipXRefRebuild(IPDoc* doc, IPXRef* table) {
  (void)table;
  if (doc) doc->rebuilt = 1;
  return 0;
}

uint32_t ipXRefNewObjNum(IPDoc* doc) {
  if (!doc) return 0;
  uint32_t highest = 0;
  IPObjArray* t = doc->objects;
  for (int32_t i = 0; t && i < t->count; i++) {
    uint32_t n = ipRefObjNum(t->items[i].ref);
    if (n > highest) highest = n;
  }
  if (highest >= IP_MAX_OBJNUM) {
    IP_ERR(KVO_ERR_LIMIT, "Too many index entries");
    return 0;
  }
  return ipRefPack(highest + 1, 0);
}

int ipXRefGetWritten(IPDoc* doc, uint32_t ref) {
  (void)doc;
  (void)ref;
  return 0;
}

void ipXRefSetWritten(IPDoc* doc, uint32_t ref, uint8_t mark) {
  (void)doc;
  (void)ref;
  (void)mark;
}

void ipXRefClearWritten(IPDoc* doc) { (void)doc; }

int ipXRefSetUid(IPDoc* doc, uint32_t ref, const char* text) {
  (void)doc;
  (void)text;
  kvoSetError(__FILE__, __LINE__, KVO_ERR_NOT_AVAILABLE, "Object %u %u not in xref table", ipRefObjNum(ref),
              ipRefGen(ref));
  return KVO_ERR_NOT_AVAILABLE;
}

int ipfStop(IPParseContext* ctx) {
  IPObj stop;
  stop.type = IP_STOP;
  stop.u.pos = 0;
  return ipParseContextExecPush(ctx, &stop);
}
