// Least forms of the page-content and text-layout services that documents and pages call:
// a selection record whose change counter the document raises, empty colour caches, box
// arrays, graphics-state reset, resource naming through a pending map kept in the Resources
// ("tmpResMap", "tmpResCounter") and written out when they are stored, and the named styles,
// structure date and default tab stops of a document. Nothing here interprets or rewrites page
// content; the display-list code replaces these functions with their full forms. Records are
// heap blocks or arena values owned by their document.
#include "ipd/ippagesvc.h"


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
#include "ipd/ipobjarray.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

namespace {

IPObj* probe(const IPDict* dict, const char* key) { return ipdm::probeQuiet(dict, key); }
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
  if (!s->selected || !s->undo || !s->arena) {
    ipSelectFree(s);
    IP_ERR(KVO_ERR_MEMORY, "IPSelect creation");
    return nullptr;
  }
  return s;
}

void ipSelectFree(IPSelect* select) {
  if (!select) return;
  kvoBufferFree(select->selected);
  kvoBufferFree(select->undo);
  kvoChainFree(select->arena);
  free(select);
}

void ipSelectUndoClear(IPSelect* select) {
  if (!select) return;
  // Entries own no heap parts yet; the slots stay for reuse and the arena goes back whole.
  select->undoTop = 0;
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

int ipDocDropSwatchCache(IPDoc* doc) {
  if (doc) {
    free(doc->swatchCache);
    doc->swatchCache = nullptr;
  }
  return 0;
}

void ipDocFreeColourList(IPDoc* doc) {
  if (!doc) return;
  free(doc->colourList);
  doc->colourList = nullptr;
  doc->colourCount = 0;
  ipDocDropSwatchCache(doc);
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

int ipPageMarkTextChanged(struct IPVis* first) { return first ? 1 : 0; }

void ipPageSetTextVisible(IPPage* page, int visible) {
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

// The key under which the dictionary holds the resource, or null.
IPName* nameIn(IPDict* dict, const IPObj* value) {
  for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e))
    if (sameResource(&e->value, value)) return ipNameFind(e->key);
  return nullptr;
}

// The pending entries of a category (made when asked to).
IPDict* pendingCategory(IPDoc* doc, IPDict* resources, const char* category, bool make) {
  IPObj* map = ipdm::probeRaw(resources, "tmpResMap");
  IPDict* m = map && map->type == IP_DICT ? map->u.dict : nullptr;
  IPObj v;
  if (!m) {
    if (!make) return nullptr;
    m = ipDictCreate(doc);
    if (!m || ipdm::put(resources, "tmpResMap", ipObjSetDict(m, &v)) != 0) return nullptr;
    m = ipdm::probeRaw(resources, "tmpResMap")->u.dict;
  }
  IPObj* cat = ipdm::probeRaw(m, category);
  if (cat && cat->type == IP_DICT) return cat->u.dict;
  if (!make) return nullptr;
  IPDict* c = ipDictCreate(doc);
  if (!c || ipdm::put(m, category, ipObjSetDict(c, &v)) != 0) return nullptr;
  return ipdm::probeRaw(m, category)->u.dict;
}

const char* namePrefix(const char* category) {
  static const struct {
    const char* category;
    const char* prefix;
  } prefixes[] = {{"Font", "F"},    {"XObject", "X"}, {"ExtGState", "GS"}, {"ColorSpace", "CS"},
                  {"Pattern", "P"}, {"Shading", "Sh"}, {"Properties", "MC"}};
  for (const auto& p : prefixes)
    if (strcmp(p.category, category) == 0) return p.prefix;
  return "R";
}

}  // namespace

IPName* ipResDictFindName(IPDict* resources, const char* category, const IPObj* value) {
  if (!resources || !category || !value) return nullptr;
  IPDict* cat = probeDict(resources, category);
  return cat ? nameIn(cat, value) : nullptr;
}

IPName* ipResDictLookupName(IPDict* resources, IPDoc* doc, const IPObj* value, const char* category) {
  if (!resources || !category || !value) return nullptr;
  if (IPName* held = ipResDictFindName(resources, category, value)) return held;
  IPDict* pending = pendingCategory(doc, resources, category, false);
  return pending ? nameIn(pending, value) : nullptr;
}

IPName* ipResDictNameFor(IPDict* resources, IPDoc* doc, const IPObj* value, const char* category, KVOChain* arena) {
  (void)arena;  // pending values are copied into the document like every dictionary value
  if (!resources || !category || !value) return nullptr;
  if (IPName* held = ipResDictLookupName(resources, doc, value, category)) return held;
  IPDict* pending = pendingCategory(doc, resources, category, true);
  if (!pending) return nullptr;
  IPObj* counter = ipdm::probeRaw(resources, "tmpResCounter");
  int32_t n = counter && counter->type == IP_INT && counter->u.i > 0 ? counter->u.i : 0;
  IPDict* held = probeDict(resources, category);
  const char* prefix = namePrefix(category);
  char text[32];
  // The first free number: neither held in the category nor pending.
  for (int tries = 0;; tries++) {
    if (n == INT32_MAX || tries > 1000000) {
      IP_ERR(KVO_ERR_LIMIT, "No free resource name");
      return nullptr;
    }
    n++;
    snprintf(text, sizeof(text), "%s%d", prefix, n);
    if (!ipdm::probeRaw(held, text) && !ipdm::probeRaw(pending, text)) break;
  }
  IPObj v;
  if (ipdm::put(pending, text, value) != 0 || ipdm::put(resources, "tmpResCounter", ipObjSetInt(n, &v)) != 0) return nullptr;
  return ipNameFind(text);
}

int ipResDictPut(IPDict* resources, const char* name, const IPObj* value, const char* category) {
  if (!resources || !name || !value || !category) return 0;
  IPDict* cat = probeDict(resources, category);
  if (!cat) {
    IPDict* made = ipDictCreate(resources->doc);
    IPObj v;
    if (!made) return ipdm::errOr(KVO_ERR_MEMORY);
    if (int rc = ipdm::put(resources, category, ipObjSetDict(made, &v))) return rc;
    cat = probeDict(resources, category);
    if (!cat) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  return ipdm::put(cat, name, value);
}

void ipResDictFlush(IPDict* resources) {
  if (!resources) return;
  IPObj* map = ipdm::probeRaw(resources, "tmpResMap");
  if (map && map->type == IP_DICT) {
    for (IPDictEntry* c = ipDictFirstEntry(map->u.dict); c; c = ipDictNextEntry(c)) {
      if (c->value.type != IP_DICT) continue;
      for (IPDictEntry* e = ipDictFirstEntry(c->value.u.dict); e; e = ipDictNextEntry(e))
        (void)ipResDictPut(resources, e->key, &e->value, c->key);
    }
  }
  for (const char* key : {"tmpResMap", "tmpResCounter"}) {
    IPName* name = ipNameFind(key);
    if (name) ipDictRemove(resources, name);
  }
}

int ipDocLoadNamedStyles(IPDoc* doc) {
  if (!doc) return 0;
  IPDict* styles = probeDict(probeDict(ipDocGetCatalog(doc), "Tarvo"), "NamedStyles");
  if (!styles) styles = ipDictCreate(doc);
  doc->namedStyles = styles;
  IPObj* galley = probe(styles, "Galley");
  if (galley && galley->type == IP_ARRAY) {
    for (int32_t i = 0; i < ipArrayGetCount(galley->u.array); i++) {
      IPObj* style = ipArrayGet(galley->u.array, i);
      IPObj* id = style && style->type == IP_DICT ? probe(style->u.dict, "ID") : nullptr;
      if (id && id->type == IP_INT && id->u.i > doc->galleyId) doc->galleyId = id->u.i;
    }
    // The text layout lists the galleys again as it builds them.
    ipArrayClear(galley->u.array);
  }
  kvoClearError();
  return 0;
}

int ipDocStructureMatchesInfo(IPDoc* doc) {
  if (!doc) return 0;
  IPObj* mine = probe(probeDict(ipDocGetCatalog(doc), "Tarvo"), "ModDate");
  IPObj* theirs = probe(probeDict(ipXRefGetTrailer(doc), "Info"), "ModDate");
  if (!mine || !theirs || mine->type != IP_STRING || theirs->type != IP_STRING) return 0;
  char16_t* a = ipObjGetIString(mine, nullptr);
  char16_t* b = ipObjGetIString(theirs, nullptr);
  int same = 0;
  if (a && b) {
    size_t i = 0;
    while (a[i] && a[i] == b[i]) i++;
    same = a[i] == b[i];
  }
  free(a);
  free(b);
  kvoClearError();
  return same;
}

namespace {

// The private catalogue dictionary, made (with the record's identifiers) when the catalogue
// has none.
IPDict* ownDict(IPDoc* doc) { return ipDocGetTarvoDict(doc); }

}  // namespace

int ipDocStoreNamedStyles(IPDoc* doc) {
  if (!doc || !doc->namedStyles || ipGetSaveFinal()) return 0;
  // The galley list is the text layout's and is never written: an in-memory marker value.
  IPName* galley = ipNameFind("Galley");
  if (IPDictEntry* e = galley ? ipDictFindEntry(doc->namedStyles, galley) : nullptr) {
    e->value.type = IP_OPERATOR;
    e->value.u.pos = 0;
  }
  IPDict* own = ownDict(doc);
  if (!own) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  int rc = ipdm::put(own, "NamedStyles", ipObjSetDict(doc->namedStyles, &v));
  if (!rc) rc = ipdm::put(own, "MaxGID", ipObjSetInt(doc->galleyId, &v));
  (void)rc;
  return 0;
}

int ipDocStoreModDate(IPDoc* doc) {
  // A final save leaves the private dictionary out altogether.
  if (!doc || ipGetSaveFinal()) return 0;
  IPObj* date = probe(probeDict(ipXRefGetTrailer(doc), "Info"), "ModDate");
  IPDict* own = ownDict(doc);
  if (!own) return ipdm::errOr(KVO_ERR_MEMORY);
  if (ipGetLayoutInfoLevel() == 0) {
    if (IPName* name = ipNameFind("ModDate")) ipDictRemove(own, name);
    return 0;
  }
  if (!date || date->type != IP_STRING) return 0;
  return ipdm::put(own, "ModDate", date);
}

int ipDocMakeDefaultTabs(IPDoc* doc) {
  if (!doc) return 0;
  IPDict* tabs = ipDictCreate(doc);
  IPArray* stops = tabs ? ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc)) : nullptr;
  if (!stops) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  for (int i = 1; i <= IP_DEFAULT_TAB_STOPS; i++) {
    IPDict* stop = ipDictCreate(doc);
    if (!stop) return ipdm::errOr(KVO_ERR_MEMORY);
    int rc = ipdm::put(stop, "Pos", ipObjSetReal(static_cast<float>(i * IP_DEFAULT_TAB_STEP), &v));
    if (!rc) rc = ipObjSetName("L", &v)->type == IP_NAME ? ipdm::put(stop, "Align", &v) : KVO_ERR_LIMIT;
    if (!rc) rc = ipArrayAppend(stops, ipObjSetDict(stop, &v));
    if (rc) return rc;
  }
  if (int rc = ipdm::put(tabs, "Stops", ipObjSetArray(stops, &v))) return rc;
  doc->defaultTabs = tabs;
  return 0;
}
