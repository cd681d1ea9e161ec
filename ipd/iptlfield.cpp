// Text fields: the page's field-ID list.
#include "ipd/iptlfield.h"

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ippage.h"

int ipTLPageAddFieldID(IPPage* page, int32_t id) {
  if (!page || !page->dict) return 0;
  if (!page->fieldIds) {
    IPArray* made = ipArrayCreateInPool(page->doc, 0, ipDocGetObjArena(page->doc));
    if (!made) return ipdm::errOr(KVO_ERR_MEMORY);
    if (int rc = ipdm::putArray(page->dict, "FIDArray", made)) return rc;
    page->fieldIds = ipdm::probeArray(page->dict, "FIDArray");
    if (!page->fieldIds) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  IPObj v;
  ipObjSetInt(id, &v);
  for (int32_t i = 0; i < ipArrayGetCount(page->fieldIds); i++) {
    IPObj* item = ipArrayGet(page->fieldIds, i);
    if (item && item->type == IP_INT && item->u.i == id) return 0;
  }
  return ipArrayAppend(page->fieldIds, &v);
}
