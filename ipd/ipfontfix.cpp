// Font audit helpers. Only the dictionary is consulted; no program is read.
#include "ipd/ipfontfix.h"

#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipnametree.h"

namespace {


bool hasStream(IPDict* descriptor, const char* key) { return ipdm::typed(descriptor, key, IP_STREAM) != nullptr; }

}  // namespace

bool ipFontIsEmbeddedDict(IPDoc* doc, IPDict* font) {
  if (!font) return false;
  IPObj* fd = ipdm::typed(font, "FontDescriptor", IP_DICT);
  IPDict* descriptor = fd ? fd->u.dict : nullptr;
  if (descriptor && (hasStream(descriptor, "FontFile3") || hasStream(descriptor, "FontFile2") ||
                     hasStream(descriptor, "FontFile")))
    return true;
  const char* subtype = ipdm::nameOf(font, "Subtype");
  if (!subtype) return false;
  if (!ipdm::nameOf(font, "BaseFont")) return ipdm::typed(font, "CharProcs", IP_DICT) != nullptr;
  if (strcmp(subtype, "Type0") && strcmp(subtype, "CIDFontType2")) return false;
  IPObj* kids = ipdm::typed(font, "DescendantFonts", IP_ARRAY);
  if (!kids || ipArrayGetCount(kids->u.array) != 1) return false;
  IPDict* cid = ipObjGetDictResolved(doc, ipArrayGet(kids->u.array, 0));
  kvoClearError();
  if (!cid) return false;
  const char* cidType = ipdm::nameOf(cid, "Subtype");
  IPObj* cfd = ipdm::typed(cid, "FontDescriptor", IP_DICT);
  if (!cidType || !cfd) return false;
  if (!strcmp(cidType, "CIDFontType2")) return hasStream(cfd->u.dict, "FontFile2") || hasStream(cfd->u.dict, "FontFile");
  if (!strcmp(cidType, "CIDFontType0")) return hasStream(cfd->u.dict, "FontFile3");
  return false;
}

bool ipFontIsEmbedded(IPDoc* doc, const IPFont* font) {
  if (!font || (font->kind & IP_FONT_UNICODE)) return false;
  return ipFontIsEmbeddedDict(doc, font->fontDict);
}
