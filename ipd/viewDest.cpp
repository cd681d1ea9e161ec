// View destinations from bookmarks, links, GoTo actions and named destinations. A destination
// array's first item must be a page dictionary; its index is found among the document's page
// references, and its CropBox (else MediaBox, inherited through Parent) starts the target. A
// page dictionary that carries an action A is followed through that action, at most
// VIEWDEST_MAX_HOPS times, since files can make such chains circular. Named destinations are
// read with the name-tree lookups; their keys are cut to 127 bytes. The ViewDest record is
// the caller's; partial results stay in it on failure. Per thread: no locks.
#include "ipd/viewDest.h"

#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnumtree.h"
#include "ipd/ipstring.h"

namespace {

// Longest key of a named destination that is looked up.
constexpr size_t VIEWDEST_NAME_MAX = 127;
// Parent links followed when a page box is inherited.
constexpr int VIEWDEST_MAX_PARENTS = 64;

int fromAction(IPDoc* doc, IPDict* action, ViewDest* dest, int hops);
int fromArray(IPDoc* doc, IPArray* array, ViewDest* dest, int hops);
int fromName(IPDoc* doc, const IPObj* name, ViewDest* dest, int hops);

using ipdm::number;

// The page's own box of that name, else the nearest ancestor's.
bool pageBox(IPDict* page, const char* key, KVORect* rect) {
  for (int i = 0; page && i < VIEWDEST_MAX_PARENTS; i++) {
    if (IPArray* a = ipdm::probeArray(page, key)) return ipdm::rectFromArray(a, rect);
    page = ipdm::probeDict(page, "Parent");
  }
  return false;
}

// Follows an action, array or name value as a destination.
int fromValue(IPDoc* doc, const IPObj* value, ViewDest* dest, int hops) {
  if (value->type == IP_ARRAY) return fromArray(doc, value->u.array, dest, hops);
  return fromName(doc, value, dest, hops);
}

int fromAction(IPDoc* doc, IPDict* action, ViewDest* dest, int hops) {
  const char* s = ipdm::probeName(action, "S");
  if (!s) {
    IP_ERR(KVO_ERR_FORMAT, "'S' missing from action dict");
    return KVO_ERR_FORMAT;
  }
  if (strcmp(s, "GoTo") != 0) {
    IP_ERRF(KVO_ERR_FORMAT, "Cannot deal with '%s' action", s);
    return KVO_ERR_FORMAT;
  }
  IPObj* d = ipdm::probe(action, "D");
  if (!d) {
    IP_ERR(KVO_ERR_FORMAT, "'D' missing from action dict");
    return KVO_ERR_FORMAT;
  }
  return fromValue(doc, d, dest, hops) ? KVO_ERR_FORMAT : 0;
}

int fromName(IPDoc* doc, const IPObj* name, ViewDest* dest, int hops) {
  IPObj* found = nullptr;
  if (name && name->type == IP_STRING && name->u.string) {
    char key[VIEWDEST_NAME_MAX + 1];
    size_t n = name->u.string->length < VIEWDEST_NAME_MAX ? name->u.string->length : VIEWDEST_NAME_MAX;
    memcpy(key, name->u.string->bytes, n);
    key[n] = 0;
    found = ipDocFindNamedDest(doc, key);
    if (!found) {
      IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Name not found in dests tree - '%s'", key);
      return KVO_ERR_NO_SUCH_OBJECT;
    }
    if (found->type == IP_DICT) found = ipdm::probe(found->u.dict, "D");
  } else if (name && name->type == IP_NAME) {
    IPDict* dests = ipdm::probeDict(ipDocGetCatalog(doc), "Dests");
    if (!dests) {
      IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Dests dictionary not found in document");
      return KVO_ERR_NO_SUCH_OBJECT;
    }
    const char* text = ipNameGetStr(name->u.name);
    found = ipdm::probe(dests, text);
    if (!found) {
      IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Name not found in dests dictionary - '%s'", text);
      return KVO_ERR_NO_SUCH_OBJECT;
    }
    if (found->type == IP_DICT) {
      found = ipdm::probe(found->u.dict, "D");
      if (!found) {
        IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "'D' missing from dests dict entry");
        return KVO_ERR_NO_SUCH_OBJECT;
      }
    }
  } else {
    IP_ERR(KVO_ERR_FORMAT, "Require string for dest not name");
    return KVO_ERR_FORMAT;
  }
  return fromArray(doc, found && found->type == IP_ARRAY ? found->u.array : nullptr, dest, hops);
}

int fromArray(IPDoc* doc, IPArray* array, ViewDest* dest, int hops) {
  if (!doc || !array || !dest) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Destination invalid");
    return kvoErrorCode();
  }
  // 2. The page: a dictionary, or a page whose own action leads elsewhere.
  IPObj* raw = ipArrayGetRaw(array, 0);
  IPDict* page = nullptr;
  if (raw && raw->type != IP_NULL) {
    IPObj* item = ipArrayGet(array, 0);
    if (!item || item->type != IP_DICT || !item->u.dict) {
      IP_ERR(KVO_ERR_FORMAT, "Unexpected destination format");
      return KVO_ERR_FORMAT;
    }
    page = item->u.dict;
    if (IPDict* action = ipdm::probeDict(page, "A")) {
      if (hops >= VIEWDEST_MAX_HOPS) {
        IP_ERR(KVO_ERR_FORMAT, "Unexpected destination format");
        return KVO_ERR_FORMAT;
      }
      return fromAction(doc, action, dest, hops + 1);
    }
  }
  // 3, 4. The fit and the page box the target starts from.
  const char* fit = nullptr;
  if (IPObj* f = ipArrayGet(array, 1); f && f->type == IP_NAME) fit = ipNameGetStr(f->u.name);
  kvoClearError();  // a destination without a fit name is read as "any other fit"
  KVORect box;
  if (!page || (!pageBox(page, "CropBox", &box) && !pageBox(page, "MediaBox", &box))) {
    box.top = box.left = box.bottom = box.right = -1;
  }
  dest->target = box;
  // 5. By fit.
  if (fit && strcmp(fit, "XYZ") == 0) {
    dest->fit = VIEWDEST_FIT_XYZ;
    viewDestGetNumber(array, 2, &dest->target.left);
    viewDestGetNumber(array, 3, &dest->target.top);
    viewDestGetNumber(array, 4, &dest->zoom);
    if (dest->target.left == -32768.0f) dest->target.left = -1;
    if (dest->target.top == -32768.0f) dest->target.top = -1;
  } else if (fit && strcmp(fit, "FitR") == 0) {
    dest->fit = VIEWDEST_FIT_R;
    viewDestGetNumber(array, 5, &dest->target.top);
    viewDestGetNumber(array, 2, &dest->target.left);
    viewDestGetNumber(array, 3, &dest->target.bottom);
    viewDestGetNumber(array, 4, &dest->target.right);
  } else if (fit && strcmp(fit, "FitBH") == 0) {
    dest->fit = VIEWDEST_FIT_BH;
  } else if (fit && strcmp(fit, "FitH") == 0) {
    dest->fit = VIEWDEST_FIT_H;
  } else {
    dest->fit = VIEWDEST_FIT_OTHER;
  }
  // 6. The page and its index.
  if (!page) {
    dest->page.type = IP_NULL;
    dest->page.u.pos = 0;
    dest->pageIndex = 0;
  } else {
    ipObjSetDict(page, &dest->page);
    uint32_t ref = raw->type == IP_REF ? raw->u.ref : ipDictGetRef(page);
    int32_t index = ref ? ipDocGetPageIndexOfRef(doc, ref) : -1;
    dest->pageIndex = index >= 0 && index < VIEWDEST_PAGE_UNKNOWN ? static_cast<uint16_t>(index) : VIEWDEST_PAGE_UNKNOWN;
  }
  dest->kind = VIEWDEST_KIND_RESOLVED;
  kvoClearError();
  return 0;
}

}  // namespace

int viewDestFromAnnot(IPDoc* doc, IPDict* annot, ViewDest* dest) {
  if (!dest) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Destination invalid");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  memset(dest, 0, sizeof(*dest));
  dest->target.top = -1;
  dest->target.left = -1;
  if (!ipdm::probeName(annot, "Subtype")) {
    IP_ERR(KVO_ERR_FORMAT, "Subtype missing from annot dict");
    return KVO_ERR_FORMAT;
  }
  return viewDestFromDict(doc, annot, dest);
}

int viewDestFromDict(IPDoc* doc, IPDict* dict, ViewDest* dest) {
  IPObj* value = ipdm::probeRaw(dict, "Dest");
  if (!value) value = ipdm::probeRaw(dict, "D");
  if (!value) {
    if (IPDict* action = ipdm::probeDict(dict, "A")) return viewDestFromAction(doc, action, dest);
    IP_ERR(KVO_ERR_FORMAT, "Destination missing from bookmark or hyperlink");
    return KVO_ERR_FORMAT;
  }
  if (value->type == IP_REF) {
    value = ipDocGetObj(doc, value->u.ref);
    if (!value) {
      IP_ERR(KVO_ERR_FORMAT, "Destination missing from bookmark or hyperlink");
      return KVO_ERR_FORMAT;
    }
  }
  return fromValue(doc, value, dest, 0);
}

int viewDestFromAction(IPDoc* doc, IPDict* action, ViewDest* dest) { return fromAction(doc, action, dest, 0); }

int viewDestFromArray(IPDoc* doc, IPArray* array, ViewDest* dest) { return fromArray(doc, array, dest, 0); }

int viewDestFromName(IPDoc* doc, const IPObj* name, ViewDest* dest) { return fromName(doc, name, dest, 0); }

void viewDestGetNumber(IPArray* array, int32_t index, float* out) {
  if (!array || !out || index < 0 || index >= ipArrayGetCount(array)) return;
  float v;
  if (number(ipArrayGet(array, index), &v)) *out = v;
}
