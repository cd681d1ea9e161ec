// Least forms of the page-content and text-layout services that documents and pages call:
// a selection record whose change counter the document raises, empty colour caches, box
// arrays, graphics-state reset, resource naming through a pending map kept in the Resources
// ("tmpResMap", "tmpResCounter") and written out when they are stored, and the named styles,
// structure date and default tab stops of a document. Nothing here interprets or rewrites page
// content; the display-list code replaces these functions with their full forms. Records are
// heap blocks or arena values owned by their document.
#include "ipd/ippagesvc.h"

#include "ipd/ipclipboard.h"


#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipselect.h"
#include "ipd/ipvisual.h"
#include "ipd/ipdocmerge.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipundo.h"
#include "ipd/ipxref.h"

namespace {

IPDict* probeDict(const IPDict* dict, const char* key) { return ipdm::probeQuietDict(dict, key); }

}  // namespace

IPSelect* ipSelectCreate(IPDoc* doc) {
  IPSelect* s = static_cast<IPSelect*>(kvoCalloc(sizeof(IPSelect), "IPSelect creation"));
  if (!s) return nullptr;
  s->doc = doc;
  s->selected = kvoBufferCreateX();
  s->undo = kvoBufferCreateX();
  s->arena = kvoChainCreate(IP_SELECT_ARENA);
  s->selectPage = -1;
  s->clipPage = -1;
  if (!s->selected || !s->undo || !s->arena) {
    ipSelectFree(s);
    IP_ERR(KVO_ERR_MEMORY, "IPSelect creation");
    return nullptr;
  }
  return s;
}

void ipSelectFree(IPSelect* select) {
  if (!select) return;
  ipUndoFreeHeapParts(select);
  ipUndoFreeKeptRedactions(select);
  ipSelectFreeClipboard(select);
  kvoBufferFree(select->selected);
  kvoBufferFree(select->undo);
  kvoChainFree(select->arena);
  free(select);
}

void ipSelectUndoClear(IPSelect* select) {
  if (!select) return;
  // Redacted texts stay redacted at the save; the page lists of page entries are heap blocks;
  // the slots stay for reuse and the arena goes back whole. (Without memory to keep them, the
  // records go with the stack: the error is in the thread's slot.)
  (void)ipUndoKeepRedactions(select);
  ipUndoFreeHeapParts(select);
  select->savedTop = select->savedTop >= 0 && select->undoTop == select->savedTop ? 0 : -1;
  select->savedFloor = 0;
  select->undoTop = 0;
  select->undoObjectChanges = 0;
  select->copiedBelow = 0;
  if (select->arena) kvoChainReset(select->arena);
}

void ipSelectDropPage(IPSelect* select, IPPage* page) {
  if (!select || !page) return;
  if (select->selectPageRecord == page) {
    ipSelectClear(select);
    select->selectPageRecord = nullptr;
  }
  ipSelectUndoForgetPage(select, page);
}

int ipRectFromArray(KVORect* out, const IPArray* array) {
  if (!out) return 0;
  if (ipArrayGetCount(array) != 4) {
    IP_ERR(KVO_ERR_SYNTAX, "Cannot convert array to rectangle");
    return KVO_ERR_SYNTAX;
  }
  if (!ipdm::rectFromArray(array, out)) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Cannot convert array to rectangle");
    return KVO_ERR_TYPE_CHECK;
  }
  return 0;
}

int ipRectToArray(IPArray* array, const KVORect* rect) {
  if (!array || !rect) return 0;
  if (ipArrayGetCount(array) != 4) {
    IP_ERR(KVO_ERR_SYNTAX, "Cannot convert array to rectangle");
    return KVO_ERR_SYNTAX;
  }
  const float n[4] = {rect->left, rect->bottom, rect->right, rect->top};
  for (int32_t i = 0; i < 4; i++) {
    IPObj v;
    if (int rc = ipArrayPut(array, i, ipObjSetReal(n[i], &v))) return rc;
  }
  return 0;
}

int ipPageMarkTextChanged(struct IPVis* first) {
  // A modified page is written whole, so no text object carries a rewrite mark of its own:
  // what counts is whether the list holds text (shade groups are not entered).
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_TEXT) return 1;
    if (v->type == IP_VIS_GROUP && v->groupKind != IP_GROUP_SHADE && ipPageMarkTextChanged(v->child)) return 1;
  }
  return 0;
}

void ipPageSetTextVisible(IPPage* page, int visible) {
  // The document's text-hidden switch is read where text is drawn and laid out
  // (ipDocIsTextHidden); no text object keeps a flag of its own for it.
  (void)page;
  (void)visible;
}

namespace {

// The same object: equal values, or a value and a reference to that value's object.
bool sameResource(const IPObj* held, const IPObj* value) {
  if (ipObjEqual(held, value)) return true;
  uint32_t a = held->type == IP_REF ? held->u.ref : ipObjGetRef(held);
  uint32_t b = value->type == IP_REF ? value->u.ref : ipObjGetRef(value);
  return a && a == b;
}

// The pending list and counter: in-memory values (never written) of the dictionary.
IPTmpRes* pendingList(IPDict* resources) {
  IPObj* v = ipdm::probeRaw(resources, "tmpResMap");
  return v && v->type == IP_OPERATOR ? static_cast<IPTmpRes*>(v->u.ptr) : nullptr;
}

int32_t pendingCounter(IPDict* resources) {
  IPObj* v = ipdm::probeRaw(resources, "tmpResCounter");
  if (!v) return 0;
  if (v->type == IP_OPERATOR) return static_cast<int32_t>(reinterpret_cast<intptr_t>(v->u.ptr));
  return v->type == IP_INT && v->u.i > 0 ? v->u.i : 0;
}

int storePending(IPDict* resources, IPTmpRes* head, int32_t counter) {
  IPObj v{};
  v.type = IP_OPERATOR;
  v.u.ptr = head;
  if (int rc = ipdm::put(resources, "tmpResMap", &v)) return rc;
  v = IPObj{};
  v.type = IP_OPERATOR;
  v.u.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(counter));
  return ipdm::put(resources, "tmpResCounter", &v);
}

void dropPending(IPDict* resources) {
  for (const char* key : {"tmpResMap", "tmpResCounter"}) {
    IPName* name = ipNameFind(key);
    if (name) ipDictRemove(resources, name);
  }
}

// The value to put into the resources of doc for a pending entry: as it is when it belongs
// to doc or is a plain value; else copied into doc as a new object and referred to.
int flushValue(IPDoc* doc, const IPTmpRes* e, IPObj* out) {
  uint8_t t = e->value.type;
  if (!e->doc || e->doc == doc || t == IP_NAME || t == IP_BOOL || t == IP_INT || t == IP_REAL) {
    *out = e->value;
    return 0;
  }
  IPObj source = e->value;
  if (t == IP_REF) {
    IPObj* loaded = ipDocGetObj(e->doc, e->value.u.ref);
    if (!loaded) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    source = *loaded;
  }
  IPObj copy{};
  ipDocImportObject(doc, e->doc, &source, &copy, 0);
  if (copy.type == IP_NULL) return ipdm::errOr(KVO_ERR_MEMORY);
  uint32_t ref = 0;
  if (!ipDocAddObj(doc, &copy, &ref) || !ref) return ipdm::errOr(KVO_ERR_MEMORY);
  ipObjSetRef(ref, out);
  return 0;
}

}  // namespace

IPObj* ipResDictLookup(IPDict* resources, const char* category, IPName* name) {
  if (!resources || !category || !name) return nullptr;
  IPDict* cat = probeDict(resources, category);
  if (!cat) return nullptr;
  IPObj* v = ipdm::probeRaw(cat, ipNameGetStr(name));
  if (!v) {
    IP_ERRF(KVO_ERR_NOT_EXIST, "No such %s '%s' in resource", category, ipNameGetStr(name));
    return nullptr;
  }
  if (v->type == IP_REF) return resources->doc ? ipDocGetObj(resources->doc, v->u.ref) : nullptr;
  return v;
}

const char* ipResDictFindName(IPDict* resources, const char* category, const IPObj* value) {
  if (!resources || !category || !value) return nullptr;
  IPDict* cat = probeDict(resources, category);
  for (IPDictEntry* e = cat ? ipDictFirstEntry(cat) : nullptr; e; e = ipDictNextEntry(e))
    if (sameResource(&e->value, value)) return e->key;
  return nullptr;
}

IPName* ipResDictFindTmp(IPDict* resources, const IPObj* value, const char* category) {
  if (!resources || !value || !category) return nullptr;
  // A page written with a style for each of its thousands of paragraphs asks for every one:
  // the value's own object number is taken once, and a held dictionary's is read in place.
  uint32_t valueRef = value->type == IP_REF ? value->u.ref : ipObjGetRef(value);
  for (IPTmpRes* e = pendingList(resources); e; e = e->next) {
    const IPObj* held = &e->value;
    bool same;
    if (held->type == IP_DICT && value->type == IP_DICT)
      same = held->u.dict == value->u.dict || (valueRef && held->u.dict && held->u.dict->ref == valueRef);
    else if (held->type == IP_REF && valueRef)
      same = held->u.ref == valueRef;
    else
      same = sameResource(held, value);
    if (same && strcmp(e->category, category) == 0) return e->name;
  }
  return nullptr;
}

IPName* ipResDictAddTmpWithSuffix(IPDict* resources, IPDoc* doc, const IPObj* value, const char* category,
                                  KVOChain* arena, int suffix) {
  if (!resources || !value || !category) return nullptr;
  // A value already pending keeps its name: nothing is taken from the arena for it.
  if (IPName* held = ipResDictFindTmp(resources, value, category)) return held;
  if (!arena) arena = doc ? ipDocGetArena(doc) : resources->doc ? ipDocGetArena(resources->doc) : nullptr;
  IPTmpRes* entry = arena ? static_cast<IPTmpRes*>(kvoChainCalloc(arena, sizeof(IPTmpRes))) : nullptr;
  char* cat = arena ? static_cast<char*>(kvoChainAlloc(arena, strlen(category) + 1)) : nullptr;
  if (!entry || !cat) {
    IP_ERR(KVO_ERR_MEMORY, "ipResDictAddTmp");
    return nullptr;
  }
  int32_t n = pendingCounter(resources);
  if (!probeDict(resources, category)) {
    IPDict* made = ipDictCreate(resources->doc);
    IPObj v;
    if (!made || ipdm::put(resources, category, ipObjSetDict(made, &v)) != 0) return nullptr;
  }
  char text[160];
  for (;; n++) {
    if (n == INT32_MAX) {
      IP_ERR(KVO_ERR_LIMIT, "No free resource name");
      return nullptr;
    }
    if (suffix > 0)
      snprintf(text, sizeof text, "%s%d-%d", category, suffix, n);
    else
      snprintf(text, sizeof text, "%s%d", category, n);
    // A probe: its miss is recorded and left in place.
    if (!ipResDictLookup(resources, category, ipNameFromStr(text))) break;
  }
  n++;
  memcpy(cat, category, strlen(category) + 1);
  entry->doc = doc ? doc : resources->doc;
  entry->value = *value;
  entry->category = cat;
  entry->name = ipNameFromStr(text);
  entry->next = pendingList(resources);
  if (!entry->name || storePending(resources, entry, n) != 0) return nullptr;
  return entry->name;
}

IPName* ipResDictAddTmp(IPDict* resources, IPDoc* doc, const IPObj* value, const char* category, KVOChain* arena) {
  return ipResDictAddTmpWithSuffix(resources, doc, value, category, arena, 0);
}

int TmpResFlush(IPDict* resources) {
  if (!resources || !ipdm::probeRaw(resources, "tmpResMap")) return 0;
  for (IPTmpRes* e = pendingList(resources); e; e = e->next) {
    IPObj v;
    if (int rc = flushValue(resources->doc, e, &v)) return rc;
    if (int rc = ipResDictPut(resources, ipNameGetStr(e->name), &v, e->category)) return rc;
  }
  dropPending(resources);
  return 0;
}

const char* ipResDictAddExtGState(IPPage* page, IPDict* extGState) {
  if (!page || !extGState) return nullptr;
  IPDict* res = nullptr;
  if (page->formTop >= 0 && page->formStack[page->formTop]) res = probeDict(page->formStack[page->formTop], "Resources");
  if (!res) res = page->resources;
  if (!res) return nullptr;
  int32_t n = pendingCounter(res);
  if (!probeDict(res, "ExtGState")) {
    IPDict* made = ipDictCreate(res->doc);
    IPObj v;
    if (!made || ipdm::put(res, "ExtGState", ipObjSetDict(made, &v)) != 0) return nullptr;
  }
  char text[64];
  for (;; n++) {
    if (n == INT32_MAX) {
      IP_ERR(KVO_ERR_LIMIT, "No free resource name");
      return nullptr;
    }
    snprintf(text, sizeof text, "%s%d", "ExtGState", n);
    // A probe: its miss is recorded and left in place.
    if (!ipResDictLookup(res, "ExtGState", ipNameFromStr(text))) break;
  }
  IPObj counter{};
  counter.type = IP_OPERATOR;
  counter.u.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(n + 1));
  IPObj value;
  ipObjSetDict(extGState, &value);
  if (uint32_t ref = ipDictGetRef(extGState)) ipObjSetRef(ref, &value);
  IPName* name = ipNameFromStr(text);
  if (!name || ipdm::put(res, "tmpResCounter", &counter) != 0 || ipResDictPut(res, text, &value, "ExtGState") != 0)
    return nullptr;
  return ipNameGetStr(name);
}

int ipResDictPut(IPDict* resources, const char* name, const IPObj* value, const char* category) {
  if (!resources || !name || !value || !category) return 0;
  IPDict* cat = probeDict(resources, category);
  if (!cat) {
    IPDict* made = resources->doc ? ipDocNewDictObj(resources->doc) : nullptr;
    IPObj v;
    if (!made) return ipdm::errOr(KVO_ERR_MEMORY);
    uint32_t ref = ipDictGetRef(made);
    if (int rc = ipdm::put(resources, category, ref ? ipObjSetRef(ref, &v) : ipObjSetDict(made, &v))) return rc;
    cat = probeDict(resources, category);
    if (!cat) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  return ipdm::put(cat, name, value);
}

