// Annotation reading (see ipannot.h).
#include "ipd/ipannot.h"

#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"

namespace {

char16_t* textEntry(IPDict* annot, const char* key) {
  IPObj* v = annot ? ipdm::probeQuiet(annot, key) : nullptr;
  char16_t* out = v && v->type == IP_STRING ? ipString2ichar(v->u.string) : nullptr;
  kvoClearError();
  return out;
}

// Whether the page's Annots array holds the dictionary.
bool pageHolds(IPDoc* doc, int32_t index, const IPDict* annot) {
  IPDict* page = ipDocGetPageDict(doc, index);
  IPArray* annots = page ? ipdm::probeQuietArray(page, "Annots") : nullptr;
  bool found = false;
  for (int32_t i = 0; annots && !found && i < ipArrayGetCount(annots); i++) {
    IPObj* a = ipArrayGet(annots, i);
    found = a && a->type == IP_DICT && a->u.dict == annot;
  }
  kvoClearError();
  return found;
}

}  // namespace

const char* ipAnnotGetSubtype(IPDict* annot) {
  const char* name = annot ? ipdm::probeName(annot, "Subtype") : nullptr;
  kvoClearError();
  return name;
}

char16_t* ipAnnotGetContents(IPDict* annot) { return textEntry(annot, "Contents"); }

char16_t* ipAnnotGetAuthor(IPDict* annot) { return textEntry(annot, "T"); }

const char* ipAnnotGetStampName(IPDict* annot) {
  const char* name = annot ? ipdm::probeName(annot, "Name") : nullptr;
  kvoClearError();
  return name;
}

int ipAnnotGetRect(IPDict* annot, KVORect* out) {
  *out = KVORect{};
  IPArray* rect = annot ? ipdm::probeQuietArray(annot, "Rect") : nullptr;
  KVORect r{};
  bool ok = rect && ipdm::rectFromArray(rect, &r);
  kvoClearError();
  if (!ok) return 14;
  *out = ipRectNormalised(r);
  return 0;
}

int ipAnnotGetColour(IPDict* annot, float out[4]) {
  IPArray* c = annot ? ipdm::probeQuietArray(annot, "C") : nullptr;
  int count = 0;
  for (int32_t i = 0; c && i < ipArrayGetCount(c); i++) {
    float v = 0;
    if (!ipdm::number(ipArrayGet(c, i), &v)) break;
    if (count < 4) out[count] = v;
    count++;
  }
  kvoClearError();
  return count;
}

int32_t ipDocFindAnnotPage(IPDoc* doc, IPDict* annot) {
  if (!doc || !annot) return -1;
  // The page it names is the likely one; the rest are looked at in order.
  int32_t named = -1;
  if (IPDict* p = ipdm::probeQuietDict(annot, "P")) named = ipDocGetPageIndexOfDict(doc, p);
  kvoClearError();
  if (named >= 0 && pageHolds(doc, named, annot)) return named;
  int32_t count = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < count; i++)
    if (i != named && pageHolds(doc, i, annot)) return i;
  kvoClearError();
  return -1;
}
