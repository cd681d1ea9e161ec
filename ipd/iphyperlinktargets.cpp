// Link targets. Phase one rewrites item 0 of each GoTo link's destination array in place (an
// array reached through a named destination is first copied into the link, so the document's
// name tree and every other link using the name stay as they are). Phase two looks each name up
// among the document's pages in order. A link annotation is one whose Subtype is Link and whose
// action type (S of A, or GoTo when it has a Dest) is GoTo or GoToR. Changed annotations that
// are objects of their own lose their written mark, so the next save writes them.
#include "ipd/iphyperlinktargets.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipnumtree.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

namespace {

// Identifier to page reference for the pages of the run phase two works on (looked up first;
// the document's other pages are searched only for a name the run does not hold).
using LinkIDPages = std::unordered_map<std::string, uint32_t>;

uint32_t findPageByLinkID(IPDoc* doc, const char* id, const LinkIDPages* run) {
  if (run && id) {
    auto it = run->find(id);
    if (it != run->end()) return it->second;
  }
  return ipDocFindPageByLinkID(doc, id);
}

// GoTo or GoToR link annotation.
bool isGoToLink(IPDict* annot) {
  if (!ipdm::nameIs(annot, "Subtype", "Link")) return false;
  if (IPDict* a = ipdm::probeQuietDict(annot, "A")) {
    return ipdm::nameIs(a, "S", "GoTo") || ipdm::nameIs(a, "S", "GoToR");
  }
  return ipdm::probeRaw(annot, "Dest") != nullptr;
}

// Item 0 of the array: page reference to identifier name (phase one) or back (phase two).
int changeArray(IPDoc* doc, IPArray* array, int toIds, const LinkIDPages* run) {
  IPObj* raw = ipArrayGetRaw(array, 0);
  if (!raw) return ipdm::errOr(KVO_ERR_RANGE);
  if (toIds) {
    if (raw->type != IP_REF) return 0;
    IPObj* target = ipDocGetObj(doc, raw->u.ref);
    if (!target || target->type != IP_DICT) {
      IP_ERR(KVO_ERR_FORMAT, "array element not dict for changeArrayPageRefs");
      return KVO_ERR_FORMAT;
    }
    if (ipDocGetPageIndexOfRef(doc, raw->u.ref) < 0) {
      kvoClearError();
      return 0;
    }
    const char* id = ipPageGetLinkID(target->u.dict);
    if (!id) return ipdm::errOr(KVO_ERR_MEMORY);
    IPObj name;
    ipObjSetName(id, &name);
    return ipArrayPut(array, 0, &name);
  }
  if (raw->type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "page number not IPName for changeArrayPageRefs");
    return KVO_ERR_TYPE_CHECK;
  }
  uint32_t ref = findPageByLinkID(doc, ipNameGetStr(raw->u.name), run);
  kvoClearError();
  IPObj v = ipdm::nullValue();
  if (ref) ipObjSetRef(ref, &v);
  return ipArrayPut(array, 0, &v);
}

// A copy of the array in the document's object arena.
IPArray* copyArray(IPDoc* doc, IPArray* array) {
  IPArray* c = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  if (!c) return nullptr;
  for (int32_t i = 0; i < ipArrayGetCount(array); i++)
    if (ipArrayAppend(c, ipArrayGetRaw(array, i))) return nullptr;
  return c;
}

// The destination held under key of holder: an array changes in place; a named destination in
// phase one is replaced by a converted copy of its array.
int changeDest(IPDoc* doc, IPDict* holder, const char* key, int toIds, const LinkIDPages* run) {
  IPObj* dest = ipdm::probeQuiet(holder, key);
  if (!dest) return 0;
  if (dest->type == IP_ARRAY) return changeArray(doc, dest->u.array, toIds, run);
  if (dest->type == IP_STRING || dest->type == IP_NAME) {
    if (dest->type == IP_NAME && !ipdm::probeQuietDict(ipDocGetCatalog(doc), "Dests")) {
      IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Dests dictionary not found in document for ipAnnotChangeActionPageRefs");
      return KVO_ERR_NO_SUCH_OBJECT;
    }
    IPObj* named = ipDocNamedDestArray(doc, dest);
    if (!named || !toIds) return 0;
    IPArray* copy = copyArray(doc, named->u.array);
    if (!copy) return ipdm::errOr(KVO_ERR_MEMORY);
    if (int put = changeArray(doc, copy, 1, run)) return put;
    return ipdm::putArray(holder, key, copy);
  }
  IP_ERR(KVO_ERR_FORMAT, "Require string for dest not name for ipAnnotChangeActionPageRefs");
  return KVO_ERR_FORMAT;
}

int changeActionPageRefs(IPDoc* doc, IPDict* annot, int toIds, const LinkIDPages* run) {
  if (ipdm::probeRaw(annot, "Dest")) return changeDest(doc, annot, "Dest", toIds, run);
  if (ipdm::probeRaw(annot, "D")) return changeDest(doc, annot, "D", toIds, run);
  IPDict* action = ipdm::probeQuietDict(annot, "A");
  if (!action) {
    IP_ERR(KVO_ERR_FORMAT, "Destination missing from hyperlink for ipAnnotChangeActionPageRefs");
    return KVO_ERR_FORMAT;
  }
  const char* s = ipdm::probeName(action, "S");
  if (!s) {
    IP_ERR(KVO_ERR_FORMAT, "'S' missing from action dict for changeActionDictPageRefs");
    return KVO_ERR_FORMAT;
  }
  if (strcmp(s, "GoTo") != 0) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Cannot deal with '%s' action for changeActionDictPageRefs", s);
    return KVO_ERR_FORMAT;
  }
  return changeDest(doc, action, "D", toIds, run);
}

int changePageLinks(IPDoc* doc, IPDict* pageDict, int toIds, const LinkIDPages* run) {
  IPArray* annots = ipdm::probeQuietArray(pageDict, "Annots");
  int32_t n = ipArrayGetCount(annots);
  for (int32_t i = 0; i < n; i++) {
    IPObj* raw = ipArrayGetRaw(annots, i);
    IPObj* v = ipArrayGet(annots, i);
    if (!v) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    if (v->type != IP_DICT || !isGoToLink(v->u.dict)) continue;
    if (changeActionPageRefs(doc, v->u.dict, toIds, run) == 0) {
      if (raw && raw->type == IP_REF) ipXRefSetWritten(doc, raw->u.ref, 0);
    }
  }
  kvoClearError();
  return 0;
}

}  // namespace

int ipAnnotChangeActionPageRefs(IPDoc* doc, IPDict* annot, int toIds) {
  return changeActionPageRefs(doc, annot, toIds, nullptr);
}

int ipPageChangeLinks(IPDoc* doc, IPDict* pageDict, int32_t, int toIds) {
  return changePageLinks(doc, pageDict, toIds, nullptr);
}

const char* ipPageGetLinkID(IPDict* pageDict) {
  if (!pageDict) return nullptr;
  if (const char* id = ipdm::probeName(pageDict, "PageLinkID")) return id;
  char text[8 + IP_PAGE_LINK_RANDOM + 1];
  size_t prefix = strlen(IP_PAGE_LINK_PREFIX);
  memcpy(text, IP_PAGE_LINK_PREFIX, prefix);
  if (kvoRandomName(text + prefix, IP_PAGE_LINK_RANDOM + 1)) return nullptr;
  if (ipdm::putName(pageDict, "PageLinkID", text)) return nullptr;
  return ipdm::probeName(pageDict, "PageLinkID");
}

uint32_t ipDocFindPageByLinkID(IPDoc* doc, const char* id) {
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    if (!page) {
      kvoClearError();
      continue;
    }
    const char* mine = ipdm::probeName(page, "PageLinkID");
    if (mine && id && strcmp(mine, id) == 0) return ipDocGetPageRef(doc, i);
  }
  IP_ERRF(KVO_ERR_NOT_EXIST, "Unable to find page ref for link ID %s", id ? id : "");
  return 0;
}

IPObj* ipDocNamedDestArray(IPDoc* doc, const IPObj* name) {
  IPObj* found = nullptr;
  if (name && name->type == IP_STRING && name->u.string) {
    char key[128];
    uint32_t n = name->u.string->length < 127 ? name->u.string->length : 127;
    memcpy(key, name->u.string->bytes, n);
    key[n] = 0;
    found = ipDocFindNamedDest(doc, key);
  } else if (name && name->type == IP_NAME) {
    IPDict* dests = ipdm::probeQuietDict(ipDocGetCatalog(doc), "Dests");
    found = dests ? ipdm::probeQuiet(dests, ipNameGetStr(name->u.name)) : nullptr;
  }
  kvoClearError();
  if (found && found->type == IP_DICT) found = ipdm::probeQuiet(found->u.dict, "D");
  return found && found->type == IP_ARRAY ? found : nullptr;
}

int ipDestIsPageLinkID(IPDict* dict) {
  IPArray* d = ipdm::probeQuietArray(dict, "D");
  IPObj* first = d ? ipArrayGetRaw(d, 0) : nullptr;
  return first && first->type == IP_NAME && strncmp(ipNameGetStr(first->u.name), "KVO", 3) == 0;
}

int ipDocLinksToPageLinkIDs(IPDoc* doc, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    ipPageChangeLinks(doc, page, i, 1);
  }
  return 0;
}

int ipDocLinksFromPageLinkIDs(IPDoc* doc, int32_t first, int32_t end) {
  LinkIDPages run;
  for (int32_t i = first; i < end; i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    const char* id = page ? ipdm::probeName(page, "PageLinkID") : nullptr;
    if (id) run.emplace(id, ipDocGetPageRef(doc, i));
  }
  kvoClearError();
  for (int32_t i = first; i < end; i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    if (!page) {
      kvoClearError();
      return 0;
    }
    changePageLinks(doc, page, 0, &run);
  }
  for (int32_t i = first; i < end; i++) ipdm::remove(ipDocGetPageDict(doc, i), "PageLinkID");
  kvoClearError();
  return 0;
}
