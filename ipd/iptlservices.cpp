// Text-layout services for document-wide state, over the galley records of ipd/iptlgalley.h:
// the page's galley list. Reflow and anonymous paragraph styles wait for the layout engine
// and report that there is nothing to do. Failures of dictionary writes are left recorded.
#include "ipd/iptlservices.h"

#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/iptlgalley.h"

namespace {

galley* asGalley(void* obj) { return ipTLGalleyFromGroup(static_cast<IPVis*>(obj)); }

}  // namespace

void* ipTLGalleyGetNext(void* galleyObj) {
  galley* gal = asGalley(galleyObj);
  return gal ? gal->next : nullptr;
}

int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey) {
  (void)key;
  (void)style;
  (void)targetKey;
  return 0;
}
