// Text-layout services for document-wide state, over the galley records of ipd/iptlgalley.h:
// the page's galley list, and the space-after statistics of anonymous paragraph styles.
// Failures of dictionary writes are left recorded.
#include "ipd/iptlservices.h"

#include <cstring>

#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"

namespace {

galley* asGalley(void* obj) { return ipTLGalleyFromGroup(static_cast<IPVis*>(obj)); }

}  // namespace

void* ipTLGalleyGetNext(void* galleyObj) {
  galley* gal = asGalley(galleyObj);
  return gal ? gal->next : nullptr;
}

int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey) {
  (void)key;  // the entry the style was found under; its statistics are its own
  if (!style || style->type != IP_DICT || !targetKey) return 0;
  // Space after is the one value whose statistics the text layout collects.
  return strcmp(targetKey, "SpaceAfter") == 0 ? ipTLChooseSpaceAfter(style->u.dict) : 0;
}
