// Text-layout services for document-wide state, over the galley records of ipd/iptlgalley.h:
// the first line of a text-galley group, the page's galley list, and integer attributes and
// feature stamps in a galley's attribute dictionary. A stamp is (seconds << 8) | counter, the
// counter being process-wide (an atomic word: stamps made in the same second differ in their
// low byte, wrapping at 256). Reflow and anonymous paragraph styles wait for the layout engine
// and report that there is nothing to do. Failures of dictionary writes are left recorded.
#include "ipd/iptlservices.h"

#include <atomic>
#include <ctime>

#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/iptlgalley.h"

namespace {

std::atomic<uint32_t> lastStamp{0};

int32_t makeStamp() {
  uint32_t base = static_cast<uint32_t>(std::time(nullptr)) << 8;
  uint32_t old = lastStamp.load();
  uint32_t next;
  do {
    next = (old & ~0xFFu) == base ? base | ((old + 1) & 0xFFu) : base;
  } while (!lastStamp.compare_exchange_weak(old, next));
  return static_cast<int32_t>(next);
}

galley* asGalley(void* obj) { return ipTLGalleyFromGroup(static_cast<IPVis*>(obj)); }

}  // namespace

void* ipTLGalleyGetFirstTLine(void* galleyObj) {
  return ipTLGalleyGetFirstLine(asGalley(galleyObj));
}

void* ipTLGalleyGetNext(void* galleyObj) {
  galley* gal = asGalley(galleyObj);
  return gal ? gal->next : nullptr;
}

int ipTLReflow(void* tline, void* stop) {
  (void)tline;
  (void)stop;
  return 0;
}

int32_t ipTLGalleyGetInt(void* galleyObj, const char* key) {
  galley* gal = asGalley(galleyObj);
  if (!gal || !gal->dict || !key) return 0;
  const IPObj* v = ipdm::probeRaw(gal->dict, key);
  return v && v->type == IP_INT ? v->u.i : 0;
}

void ipTLGalleySetStamp(void* galleyObj, const char* key, int32_t on) {
  galley* gal = asGalley(galleyObj);
  if (!key) return;
  IPDict* dict = ipTLGalleyGetDict(gal);
  if (!dict) return;
  IPObj v;
  if (ipDictPut(dict, ipNameFromStr(key), ipObjSetInt(on ? makeStamp() : 0, &v)) == 0) ipPageSetModified(gal->page);
}

int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey) {
  (void)key;
  (void)style;
  (void)targetKey;
  return 0;
}
