// Font audit helpers. Only the dictionary is consulted; no program is read.
#include "ipd/ipfontfix.h"

#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipnametree.h"

namespace {

// The value of the key when it has the type, without leaving an error for a missing key.
IPObj* lookup(IPDict* dict, const char* key, int type) {
  if (!dict) return nullptr;
  int before = kvoErrorCode();
  IPObj* v = ipDictGet(dict, key, type);
  if (!before) kvoClearError();
  return v && v->type == type ? v : nullptr;
}

const char* nameOf(IPDict* dict, const char* key) {
  IPObj* v = lookup(dict, key, IP_NAME);
  return v ? ipNameGetStr(v->u.name) : nullptr;
}

bool hasStream(IPDict* descriptor, const char* key) { return lookup(descriptor, key, IP_STREAM) != nullptr; }

}  // namespace

bool ipFontIsEmbeddedDict(IPDoc* doc, IPDict* font) {
  if (!font) return false;
  IPObj* fd = lookup(font, "FontDescriptor", IP_DICT);
  IPDict* descriptor = fd ? fd->u.dict : nullptr;
  if (descriptor && (hasStream(descriptor, "FontFile3") || hasStream(descriptor, "FontFile2") ||
                     hasStream(descriptor, "FontFile")))
    return true;
  const char* subtype = nameOf(font, "Subtype");
  if (!subtype) return false;
  if (!nameOf(font, "BaseFont")) return lookup(font, "CharProcs", IP_DICT) != nullptr;
  if (strcmp(subtype, "Type0") && strcmp(subtype, "CIDFontType2")) return false;
  IPObj* kids = lookup(font, "DescendantFonts", IP_ARRAY);
  if (!kids || ipArrayGetCount(kids->u.array) != 1) return false;
  IPDict* cid = ipObjGetDictResolved(doc, ipArrayGet(kids->u.array, 0));
  kvoClearError();
  if (!cid) return false;
  const char* cidType = nameOf(cid, "Subtype");
  IPObj* cfd = lookup(cid, "FontDescriptor", IP_DICT);
  if (!cidType || !cfd) return false;
  if (!strcmp(cidType, "CIDFontType2")) return hasStream(cfd->u.dict, "FontFile2") || hasStream(cfd->u.dict, "FontFile");
  if (!strcmp(cidType, "CIDFontType0")) return hasStream(cfd->u.dict, "FontFile3");
  return false;
}

bool ipFontIsEmbedded(IPDoc* doc, const IPFont* font) {
  if (!font || (font->kind & IP_FONT_UNICODE)) return false;
  return ipFontIsEmbeddedDict(doc, font->fontDict);
}
