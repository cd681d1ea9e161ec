// Named styles and the attribute store: registration of the dictionaries met in content, the
// store kept in the private catalogue dictionary, lookups with inheritance, paragraph styles,
// typed getters and setters and the alignment name tables.
#include "ipd/ipstyle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <new>
#include <unordered_map>

#include "global/ichar.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/iptag.h"
#include "ipd/ipxref.h"

namespace {

using ipdm::probeQuiet;
using ipdm::probeQuietDict;

// Parent chains longer than this are taken as broken (a stored cycle).
constexpr int kMaxParentDepth = 32;
// Galley IDs are kept well inside int32_t so that |ID| and the counter never overflow.
constexpr int32_t kMaxGalleyId = INT32_MAX - 1;

IPName* nameOf(const char* text) { return text ? ipNameFromStr(text) : nullptr; }

// The dictionary a value is or refers to (references resolved quietly).
IPDict* dictOf(IPDoc* doc, const IPObj* v) {
  if (!v) return nullptr;
  if (v->type == IP_DICT) return v->u.dict;
  if (v->type == IP_REF && doc) {
    IPObj* got = ipDocGetObj(doc, v->u.ref);
    if (!got) kvoClearError();
    return got && got->type == IP_DICT ? got->u.dict : nullptr;
  }
  return nullptr;
}

// A dictionary as a value: its reference when it is indirect.
IPObj* dictValue(IPDict* dict, IPObj* out) {
  uint32_t ref = ipDictGetRef(dict);
  return ref ? ipObjSetRef(ref, out) : ipObjSetDict(dict, out);
}

int putValue(IPDict* dict, const char* key, const IPObj* value) {
  if (!dict || !key || !value) return KVO_ERR_INVALID_ARG;
  IPName* name = nameOf(key);
  if (!name) return ipdm::errOr(KVO_ERR_LIMIT);
  return ipDictPut(dict, name, value);
}

// The array of the type when NamedStyles holds one; never makes it.
IPArray* findArray(IPDoc* doc, const char* type) {
  if (!doc || !doc->namedStyles || !type) return nullptr;
  IPObj* v = ipdm::probeRaw(doc->namedStyles, type);
  if (v && v->type == IP_REF) v = probeQuiet(doc->namedStyles, type);
  return v && v->type == IP_ARRAY ? v->u.array : nullptr;
}

// Runs with the document's no-repair flag set, restoring it afterwards.
struct NoRepair {
  IPDoc* doc;
  int before;
  explicit NoRepair(IPDoc* d) : doc(d), before(ipDocSetRepairSuppressed(d, 1)) {}
  ~NoRepair() { ipDocSetRepairSuppressed(doc, before); }
};

int appendPtr(KVOBuffer** list, IPDict* dict) {
  if (!*list) *list = kvoBufferCreateX();
  if (!*list) return ipdm::errOr(KVO_ERR_MEMORY);
  return kvoBufferAppendPtr(*list, dict);
}

int32_t ptrCount(KVOBuffer* list) {
  return list ? static_cast<int32_t>(kvoBufferGetLength(list) / sizeof(IPDict*)) : 0;
}

IPDict* ptrAt(KVOBuffer* list, int32_t i) { return reinterpret_cast<IPDict**>(kvoBufferGetData(list))[i]; }

bool isNumber(const IPObj* v) { return v && (v->type == IP_INT || v->type == IP_REAL); }

// Whether the key holds an array of exactly n numbers.
bool numberArray(IPDict* dict, const char* key, int32_t n) {
  IPObj* v = probeQuiet(dict, key);
  if (!v || v->type != IP_ARRAY || ipArrayGetCount(v->u.array) != n) return false;
  for (int32_t i = 0; i < n; i++)
    if (!isNumber(ipArrayGet(v->u.array, i))) return false;
  return true;
}

float numberAt(IPArray* a, int32_t i) {
  float f = 0;
  ipdm::number(ipArrayGet(a, i), &f);
  return f;
}

// A stored integer page index that names a page of the document, else -1.
int32_t pageIndexOf(IPDoc* doc, const IPObj* v) {
  if (!v || v->type != IP_INT || !doc) return -1;
  return v->u.i >= 0 && v->u.i < doc->pageCount ? v->u.i : -1;
}

// Galley-chain keys dropped when a dictionary is renumbered.
void dropLinks(IPDict* dict) {
  ipdm::remove(dict, "NextID");
  ipdm::remove(dict, "PrevID");
}

// A stored galley ID that can be used as it is: an integer other than 0 whose magnitude the
// counter can hold.
bool usableId(const IPObj* v) {
  return v && v->type == IP_INT && v->u.i != 0 && v->u.i >= -kMaxGalleyId && v->u.i <= kMaxGalleyId;
}

// The entries of a stored galley dictionary that are not what they must be are removed.
void dropMalformed(IPDoc* doc, IPDict* dict) {
  if (probeQuiet(dict, "Quad") && !numberArray(dict, "Quad", 8)) ipdm::remove(dict, "Quad");
  if (probeQuiet(dict, "BBox") && !numberArray(dict, "BBox", 4)) ipdm::remove(dict, "BBox");
  for (const char* key : {"NextID", "PrevID"}) {
    IPObj* v = probeQuiet(dict, key);
    if (v && !usableId(v)) ipdm::remove(dict, key);
  }
  for (const char* key : {"NextPg", "PrevPg"}) {
    IPObj* v = ipdm::probeRaw(dict, key);
    if (v && v->type != IP_REF && pageIndexOf(doc, v) < 0) ipdm::remove(dict, key);
  }
}

// Name of a style (or of its nearest ancestor that has one); null when none.
IPName* styleName(IPDict* dict) {
  IPObj* v = ipStyleGet(dict, "Name");
  return v && v->type == IP_NAME ? v->u.name : nullptr;
}

// The dictionary itself when it lives in its document's object arena, else a copy made there
// (dictionaries read from page content die with the page's display list). Null on failure.
IPDict* docOwned(IPDict* dict) {
  IPDoc* doc = dict ? dict->doc : nullptr;
  KVOChain* arena = doc ? ipDocGetObjArena(doc) : nullptr;
  if (!arena || dict->arena == arena || kvoChainContains(arena, dict)) return dict;
  IPObj in, out;
  if (ipDictCopyValueToDoc(doc, ipObjSetDict(dict, &in), &out) != 0 || out.type != IP_DICT) return nullptr;
  return out.u.dict;
}

// Real attributes are kept rounded to thousandths.
float roundThousandths(float v) {
  // floor (v x 1000 + 0.5) / 1000 of the value as written (the float's own error removed first:
  // -1.2345 is held as -1.23449993). Truncation toward zero would move a negative value that is
  // already rounded by another thousandth each time it is stored again.
  double scaled = std::round(static_cast<double>(v) * 1000.0 * 1000.0) / 1000.0;
  return static_cast<float>(std::floor(scaled + 0.5) / 1000.0);
}

}  // namespace

// ---- registration ----

int ipStyleRegister(IPParseContext* ctx, IPDict* dict) {
  if (!ctx || !dict) return 0;
  const char* type = ipdm::probeName(dict, "Type");
  if (!type) return 0;
  IPPage* page = ipContentPage(ctx);
  if (page) page->ownStructure = 1;
  if (!strcmp(type, "Galley")) return ipStyleRegisterGalley(ctx, dict);
  if (!strcmp(type, "Field")) return ipStyleRegisterField(dict);
  if (!strcmp(type, "Para")) {
    const char* name = ipdm::probeName(dict, "Name");
    if (!name) {
      ipDocSetValidStructure(ctx->doc ? ctx->doc : dict->doc, 0);
      IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Name for para");
      return KVO_ERR_NO_SUCH_OBJECT;
    }
    if (!page) return 0;
    IPObj* res = ipPageFindResource(page, "Para", name, nullptr);
    if (!res) kvoClearError();
    IPDict* style = res && res->type == IP_DICT ? res->u.dict : nullptr;
    if (!style) return 0;
    // The following text objects belong to a paragraph of this style (a derived style
    // becomes current through its registration).
    if (!ipStyleHasParent(style)) ctx->paraStyle = style;
    return ipStyleRegisterPara(ctx, style);
  }
  if (!strcmp(type, "TextAttribs")) {
    ctx->textAttribs = dict;
    return 0;
  }
  return ipStyleArrayAppend(type, dict);
}

int ipStyleRegisterGalley(IPParseContext* ctx, IPDict* dict) {
  if (!dict) return 0;
  IPDoc* doc = ctx && ctx->doc ? ctx->doc : dict->doc;
  IPPage* page = ipContentPage(ctx);
  int32_t pageIndex = page ? page->index : -1;
  dropMalformed(doc, dict);
  IPObj* idValue = probeQuiet(dict, "ID");
  if (idValue) {
    int32_t id = usableId(idValue) ? idValue->u.i : 0;
    bool renumber = id == 0 || (doc && doc->forceNewGalleyIds);
    if (!renumber) {
      IPDict* stored = ipDocFindGalleyDict(doc, id);
      IPObj* pg = stored && stored != dict ? probeQuiet(stored, "Pg") : nullptr;
      renumber = pg && !(pg->type == IP_INT && pg->u.i == pageIndex);
    }
    if (renumber) {
      id = ipDocNextGalleyId(doc);
      if (id <= 0) return ipdm::errOr(KVO_ERR_LIMIT);
      dropLinks(dict);
      IPObj v;
      if (int rc = putValue(dict, "ID", ipObjSetInt(id, &v))) return rc;
    }
    IPObj v;
    if (pageIndex >= 0)
      if (int rc = putValue(dict, "Pg", ipObjSetInt(pageIndex, &v))) return rc;
    if (ctx) ctx->galleyId = id;
    int32_t magnitude = id < 0 ? -id : id;
    if (doc && magnitude > doc->galleyId) doc->galleyId = magnitude;
    if (int rc = ipStyleLinkPagesToRefs(doc, dict)) return rc;
  }
  return ipStyleArrayAppend("Galley", dict);
}

int ipStyleRegisterField(IPDict* dict) {
  if (!dict) return 0;
  IPDoc* doc = dict->doc;
  if (!ipDictGetRef(dict) && (!(dict = docOwned(dict)) || !ipDocAddDictObj(doc, dict)))
    return ipdm::errOr(KVO_ERR_MEMORY);
  IPArray* array = ipDocGetStyleArray(doc, nameOf("Field"));
  if (!array) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  return ipArrayAppend(array, ipObjSetRef(ipDictGetRef(dict), &v));
}

int ipStyleRegisterPara(IPParseContext* ctx, IPDict* dict) {
  if (!dict) return 0;
  if (!ipStyleHasParent(dict)) return ipStyleArrayAppend("Para", dict);
  ipdm::remove(dict, "EditCount");
  IPDoc* doc = dict->doc;
  if (doc && !(dict = docOwned(dict))) return ipdm::errOr(KVO_ERR_MEMORY);
  if (ctx) ctx->paraStyle = dict;
  if (!doc) return 0;
  for (int32_t i = 0; i < ptrCount(doc->anonStyles); i++)
    if (ptrAt(doc->anonStyles, i) == dict) return 0;
  return appendPtr(&doc->anonStyles, dict);
}

int ipStyleRegisterParent(IPParseContext* ctx, IPDict* dict) {
  IPDict* parent = ipStyleGetParent(dict);
  if (!parent) return 0;
  IPDoc* doc = dict->doc;
  IPArray* array = findArray(doc, "Para");
  if (array) {
    NoRepair guard(doc);
    for (int32_t i = 0; i < ipArrayGetCount(array); i++)
      if (dictOf(doc, ipArrayGetRaw(array, i)) == parent) return 0;
  }
  return ipStyleRegisterPara(ctx, parent);
}

int ipStyleArrayAppend(const char* type, IPDict* dict) {
  if (!type || !dict) return 0;
  IPArray* array = ipDocGetStyleArray(dict->doc, nameOf(type));
  if (!array) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  return ipArrayAppend(array, dictValue(dict, &v));
}

int ipStyleLinkPagesToRefs(IPDoc* doc, IPDict* dict) {
  if (!doc || !dict) return 0;
  for (const char* key : {"NextPg", "PrevPg"}) {
    IPObj* v = ipdm::probeRaw(dict, key);
    if (!v || v->type == IP_REF) continue;
    int32_t index = pageIndexOf(doc, v);
    if (index < 0 || !doc->pageRefs || !doc->pageRefs[index]) {
      ipdm::remove(dict, key);
      continue;
    }
    IPObj ref;
    if (int rc = putValue(dict, key, ipObjSetRef(doc->pageRefs[index], &ref))) return rc;
  }
  return 0;
}

// ---- the store ----

int ipDocLoadNamedStyles(IPDoc* doc) {
  if (!doc) return 0;
  IPDict* own = probeQuietDict(ipDocGetCatalog(doc), IP_PRIVATE_DICT_KEY);
  IPDict* styles = probeQuietDict(own, "NamedStyles");
  if (!styles) styles = ipDictCreate(doc);
  doc->namedStyles = styles;
  // MaxGID and the stored IDs may disagree (a file edited elsewhere): the larger counts.
  IPObj* maxGid = probeQuiet(own, "MaxGID");
  if (maxGid && maxGid->type == IP_INT && maxGid->u.i > doc->galleyId && maxGid->u.i <= kMaxGalleyId)
    doc->galleyId = maxGid->u.i;
  if (IPArray* galleys = findArray(doc, "Galley")) {
    for (int32_t i = 0; i < ipArrayGetCount(galleys); i++) {
      IPObj* id = probeQuiet(dictOf(doc, ipArrayGetRaw(galleys, i)), "ID");
      if (!usableId(id)) continue;
      int32_t magnitude = id->u.i < 0 ? -id->u.i : id->u.i;
      if (magnitude > doc->galleyId) doc->galleyId = magnitude;
    }
    // Galley dictionaries come back from the page content as pages are parsed.
    ipArrayClear(galleys);
  }
  kvoClearError();
  return 0;
}

int ipDocSaveNamedStyles(IPDoc* doc) {
  if (!doc || !doc->namedStyles || ipGetSaveFinal()) return 0;
  // The galley list belongs to the text layout: an in-memory value, which the writer leaves out.
  if (IPName* galley = ipNameFind("Galley"))
    if (IPDictEntry* e = ipDictFindEntry(doc->namedStyles, galley)) e->value.type = IP_OPERATOR;
  IPDict* own = ipDocGetTarvoDict(doc);
  if (!own) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  if (int rc = putValue(own, "NamedStyles", ipObjSetDict(doc->namedStyles, &v))) return rc;
  return putValue(own, "MaxGID", ipObjSetInt(doc->galleyId, &v));
}

namespace {

// The ModDate of the information dictionary, also of one made since the file was read (the
// writer makes one for a file without it, before the trailer names it).
IPObj* infoModDate(IPDoc* doc) {
  if (uint32_t ref = ipXRefGetInfoRef(doc)) {
    IPObj* info = ipDocGetObj(doc, ref);
    kvoClearError();
    if (info && info->type == IP_DICT) return probeQuiet(info->u.dict, "ModDate");
  }
  return probeQuiet(probeQuietDict(ipXRefGetTrailer(doc), "Info"), "ModDate");
}

}  // namespace

int ipDocLayoutIsCurrent(IPDoc* doc) {
  if (!doc) return 0;
  IPObj* mine = probeQuiet(probeQuietDict(ipDocGetCatalog(doc), IP_PRIVATE_DICT_KEY), "ModDate");
  IPObj* theirs = infoModDate(doc);
  if (!mine || !theirs || mine->type != IP_STRING || theirs->type != IP_STRING) return 0;
  char16_t* a = ipObjGetIString(mine, nullptr);
  char16_t* b = ipObjGetIString(theirs, nullptr);
  int same = a && b && istrcmp(a, b) == 0 ? 1 : 0;
  free(a);
  free(b);
  kvoClearError();
  return same;
}

int ipDocStoreLayoutDate(IPDoc* doc) {
  // A final save leaves the private dictionary out altogether.
  if (!doc || ipGetSaveFinal()) return 0;
  IPDict* own = ipDocGetTarvoDict(doc);
  if (!own) return ipdm::errOr(KVO_ERR_MEMORY);
  if (ipGetLayoutInfoLevel() == 0) {
    ipdm::remove(own, "ModDate");
    return 0;
  }
  IPObj* date = infoModDate(doc);
  if (!date || date->type != IP_STRING) return 0;
  return putValue(own, "ModDate", date);
}

// ---- lookup ----

IPArray* ipDocGetStyleArray(IPDoc* doc, const IPName* type) {
  if (!doc || !type) return nullptr;
  if (!doc->namedStyles && !(doc->namedStyles = ipDictCreate(doc))) return nullptr;
  if (IPArray* found = findArray(doc, ipNameGetStr(type))) return found;
  IPArray* array = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  IPObj v;
  if (!array || ipDictPut(doc->namedStyles, type, ipObjSetArray(array, &v)) != 0) return nullptr;
  return array;
}

IPDict* ipDocFindStyle(IPDoc* doc, const char* type, const char* key, const IPObj* value) {
  if (!doc || !type || !key || !value) return nullptr;
  IPName* keyName = ipNameFind(key);
  if (!keyName) return nullptr;
  auto matches = [&](IPDict* d) {
    IPDictEntry* e = d ? ipDictFindEntry(d, keyName) : nullptr;
    return e && e->value.type == value->type && ipObjEqual(&e->value, value);
  };
  if (IPArray* array = findArray(doc, type)) {
    NoRepair guard(doc);
    for (int32_t i = ipArrayGetCount(array) - 1; i >= 0; i--) {
      IPDict* d = dictOf(doc, ipArrayGetRaw(array, i));
      if (matches(d)) return d;
    }
  }
  if (!strcmp(type, "Para"))
    for (int32_t i = 0; i < ptrCount(doc->anonStyles); i++)
      if (matches(ptrAt(doc->anonStyles, i))) return ptrAt(doc->anonStyles, i);
  return nullptr;
}

namespace {

// The document's galley and field dictionaries by ID, one index for each array (kept in
// doc->galleyIndex): the position of the last entry with each ID and the entry with the largest
// positive ID. The arrays only grow (dictionaries are registered with their ID set, and an ID is
// not changed after) until they are emptied or replaced, so an index takes in the entries added
// since it was last used, and starts again when the array is another, shorter, or its last
// indexed entry is no longer the one it was (entries removed and as many added, unless the last
// added repeats the entry that stood there). A found entry is checked against its ID; one that
// no longer matches sends the search through the whole array. The numbering checks the entry
// that held the largest ID likewise.
struct IdIndex {
  const IPArray* array = nullptr;
  int32_t indexed = 0;
  uintptr_t lastKey = 0;  // the entry at indexed - 1
  std::unordered_map<int32_t, int32_t> last;
  int32_t largest = 0;  // 0: no positive ID
  int32_t largestAt = -1;
  uintptr_t largestKey = 0;
};

struct StyleIndexes {
  IdIndex galleys;
  IdIndex fields;
};

StyleIndexes* indexesOf(IPDoc* doc) {
  auto* indexes = static_cast<StyleIndexes*>(doc->galleyIndex);
  if (!indexes && (indexes = new (std::nothrow) StyleIndexes)) doc->galleyIndex = indexes;
  return indexes;
}

int32_t idOf(IPDict* d) {
  IPObj* id = d ? probeQuiet(d, "ID") : nullptr;
  return id && id->type == IP_INT ? id->u.i : INT32_MIN;
}

// What an entry is: its reference, or the address of a direct dictionary; 0 for another value.
uintptr_t entryKey(const IPArray* array, int32_t index) {
  const IPObj* v = index >= 0 ? ipArrayGetRaw(array, index) : nullptr;
  if (!v) return 0;
  if (v->type == IP_REF) return (static_cast<uintptr_t>(v->u.ref) << 1) | 1;
  return v->type == IP_DICT ? reinterpret_cast<uintptr_t>(v->u.dict) : 0;
}

// Brings the index up to the array (the caller holds NoRepair).
void catchUp(IPDoc* doc, IPArray* array, IdIndex& index) {
  const int32_t count = ipArrayGetCount(array);
  if (index.array != array || count < index.indexed ||
      (index.indexed > 0 && entryKey(array, index.indexed - 1) != index.lastKey)) {
    index = IdIndex();
    index.array = array;
  }
  for (; index.indexed < count; index.indexed++) {
    const int32_t id = idOf(dictOf(doc, ipArrayGetRaw(array, index.indexed)));
    if (id == INT32_MIN) continue;
    index.last[id] = index.indexed;
    if (id > index.largest) {
      index.largest = id;
      index.largestAt = index.indexed;
      index.largestKey = entryKey(array, index.indexed);
    }
  }
  if (count > 0) index.lastKey = entryKey(array, count - 1);
}

// The last dictionary of the type's array with the ID, or null; without an index (none could
// be made) the array is searched.
IPDict* findById(IPDoc* doc, const char* type, IdIndex* index, int32_t id) {
  IPObj v;
  IPArray* array = findArray(doc, type);
  if (!array) return nullptr;
  if (!index) return ipDocFindStyle(doc, type, "ID", ipObjSetInt(id, &v));
  NoRepair guard(doc);
  catchUp(doc, array, *index);
  auto it = index->last.find(id);
  if (it == index->last.end()) return nullptr;
  IPDict* d = dictOf(doc, ipArrayGetRaw(array, it->second));
  if (idOf(d) == id) return d;
  // An entry changed its ID in place: searched anew, and indexed anew next time.
  index->array = nullptr;
  return ipDocFindStyle(doc, type, "ID", ipObjSetInt(id, &v));
}

}  // namespace

IPDict* ipDocFindGalleyDict(IPDoc* doc, int32_t id) {
  if (id == INT32_MIN || !doc) return nullptr;
  StyleIndexes* indexes = indexesOf(doc);
  return findById(doc, "Galley", indexes ? &indexes->galleys : nullptr, id < 0 ? -id : id);
}

IPDict* ipDocFindField(IPDoc* doc, int32_t id) {
  if (!doc || id <= 0) return nullptr;
  StyleIndexes* indexes = indexesOf(doc);
  return findById(doc, "Field", indexes ? &indexes->fields : nullptr, id);
}

void ipDocFreeStyleIndexes(IPDoc* doc) {
  if (!doc) return;
  delete static_cast<StyleIndexes*>(doc->galleyIndex);
  doc->galleyIndex = nullptr;
}

int ipDocEnumStyles(IPDoc* doc, const char* type, IPStyleEnumFn fn, void* user) {
  IPArray* array = fn ? findArray(doc, type) : nullptr;
  if (!array) return 0;
  NoRepair guard(doc);
  for (int32_t i = ipArrayGetCount(array) - 1; i >= 0; i--) {
    IPObj* v = ipArrayGetRaw(array, i);
    if (!v) continue;
    if (int rc = fn("madeUpKey", v, user)) return rc;
  }
  return 0;
}

IPDict* ipDocFindParaStyle(IPDoc* doc, IPFont* font, float size) {
  IPArray* array = findArray(doc, "Para");
  if (!array) return nullptr;
  NoRepair guard(doc);
  // The keys' names once: the array holds every paragraph's own style.
  IPName* fontKey = ipNameFind("Font");
  if (!fontKey) return nullptr;  // no style names a font
  IPName* parentKey = ipNameFind("Parent");
  IPName* sizeKey = ipNameFind("FontSize");
  for (int32_t i = ipArrayGetCount(array) - 1; i >= 0; i--) {
    IPDict* d = dictOf(doc, ipArrayGetRaw(array, i));
    if (!d) continue;
    IPDictEntry* f = ipDictFindEntry(d, fontKey);
    if (!f || f->value.type != IP_OPERATOR || f->value.u.ptr != font) continue;
    if (parentKey && ipDictFindEntry(d, parentKey)) continue;
    IPDictEntry* e = sizeKey ? ipDictFindEntry(d, sizeKey) : nullptr;
    IPObj* v = e ? &e->value : nullptr;
    if (v && v->type == IP_REF) {
      v = ipDocGetObj(d->doc, v->u.ref);
      if (!v) kvoClearError();
    }
    float s = 0;
    if (ipdm::number(v, &s) && std::fabs(s - size) <= 0.0005f) return d;
  }
  return nullptr;
}

IPDict* ipDocFindBulletStyle(IPDoc* doc, IPDict* dict) {
  IPArray* array = dict ? findArray(doc, "Bullet") : nullptr;
  if (!array) return nullptr;
  NoRepair guard(doc);
  for (int32_t i = ipArrayGetCount(array) - 1; i >= 0; i--) {
    IPDict* d = dictOf(doc, ipArrayGetRaw(array, i));
    if (d && ipStyleEqualEntries(d, dict)) return d;
  }
  return nullptr;
}

int ipStyleEqualEntries(IPDict* style, IPDict* dict) {
  if (!style || !dict) return 0;
  for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
    const IPObj* mine = &e->value;
    if (!strcmp(e->key, "Name") || mine->type == IP_REF || mine->type == IP_OPERATOR) continue;
    IPObj* theirs = ipStyleGet(style, e->key);
    if (!theirs) return 0;
    if (!strcmp(e->key, "FontName") && mine->type == IP_NAME && theirs->type == IP_NAME) {
      char a[256], b[256];
      ipFontMakeDisplayName(nullptr, a, sizeof a, ipNameGetStr(mine->u.name), nullptr, 0, 1, nullptr);
      ipFontMakeDisplayName(nullptr, b, sizeof b, ipNameGetStr(theirs->u.name), nullptr, 0, 1, nullptr);
      if (strcasecmp(a, b) != 0) return 0;
      continue;
    }
    float x = 0, y = 0;
    if ((mine->type == IP_REAL || theirs->type == IP_REAL) && ipdm::number(mine, &x) && ipdm::number(theirs, &y)) {
      if (std::fabs(x - y) > 1.0f) return 0;
      continue;
    }
    if (!ipObjEqual(mine, theirs)) return 0;
  }
  return 1;
}

int ipStyleSameName(IPDict* a, IPDict* b) {
  IPName* x = styleName(a);
  IPName* y = styleName(b);
  return x && x == y ? 1 : 0;
}

// ---- making styles ----

IPDict* ParaStyle(IPDoc* doc, float size, IPFont* font) {
  if (!doc) return nullptr;
  if (IPDict* found = ipDocFindParaStyle(doc, font, size)) return found;
  char text[32];
  IPObj name;
  for (;;) {
    if (doc->paraStyleCounter == INT32_MAX) {
      IP_ERR(KVO_ERR_LIMIT, "No free paragraph style name");
      return nullptr;
    }
    doc->paraStyleCounter++;
    snprintf(text, sizeof text, "PStyle%d", doc->paraStyleCounter);
    if (!ipObjSetName(text, &name) || name.type != IP_NAME) return nullptr;
    if (!ipDocFindStyle(doc, "Para", "Name", &name)) break;
  }
  IPDict* style = ipDocNewDictObj(doc);
  if (!style) return nullptr;
  IPObj v;
  int rc = putValue(style, "Name", &name);
  if (!rc) rc = ipStyleSetNameValue(style, "Type", "Para");
  if (!rc) rc = putValue(style, "FontSize", ipObjSetReal(size, &v));
  if (!rc && font) rc = ipStyleSetFont(style, font);
  if (!rc) rc = ipStyleSetNameValue(style, "LeadingMode", "Auto");
  if (!rc) rc = putValue(style, "Leading", ipObjSetReal(1.2f, &v));
  if (!rc) rc = ipStyleRegisterPara(doc->parseContext, style);
  return rc ? nullptr : style;
}

IPDict* ipDocNewNamedStyle(IPDoc* doc, const IPName* type) {
  if (!doc || !type) return nullptr;
  const char* typeText = ipNameGetStr(type);
  char text[300];
  snprintf(text, sizeof text, "%s%d", typeText, ipDocNextStyleNumber(doc, typeText));
  IPDict* style = ipDocNewDictObj(doc);
  if (!style) return nullptr;
  IPObj v;
  if (ipStyleSetNameValue(style, "Name", text) != 0 || ipDictPut(style, nameOf("Type"), ipObjSetName(typeText, &v)) != 0)
    return nullptr;
  return style;
}

int32_t ipDocNextStyleNumber(IPDoc* doc, const char* type) {
  if (!doc || !type) return -1;
  IPArray* array = findArray(doc, type);
  int32_t count = ipArrayGetCount(array);
  int32_t largest = 0;
  NoRepair guard(doc);
  // Fields are numbered one after another by the thousand (one for each paragraph a
  // translation marks): their index is read instead of the whole array. It is read again from
  // the start when the entry that held the largest ID no longer holds it.
  StyleIndexes* indexes = array && !strcmp(type, "Field") ? indexesOf(doc) : nullptr;
  if (indexes) {
    IdIndex& index = indexes->fields;
    catchUp(doc, array, index);
    if (index.largestAt >= 0 && (entryKey(array, index.largestAt) != index.largestKey ||
                                 idOf(dictOf(doc, ipArrayGetRaw(array, index.largestAt))) != index.largest)) {
      index.array = nullptr;
      catchUp(doc, array, index);
    }
    largest = index.largest;
  } else {
    for (int32_t i = 0; i < count; i++) {
      IPObj* id = probeQuiet(dictOf(doc, ipArrayGetRaw(array, i)), "ID");
      if (id && id->type == IP_INT && id->u.i > largest) largest = id->u.i;
    }
  }
  if (largest > 0) return largest < INT32_MAX ? largest + 1 : INT32_MAX;
  return count + 1;
}

IPDict* ipStyleDerivePara(IPDict* style) {
  if (!style) return nullptr;
  const char* type = ipStyleGetType(style);
  if (!type || strcmp(type, "Para") != 0) return ipStyleDerive(style);
  IPDoc* doc = style->doc;
  IPDict* made = ipDictCreate(doc);
  if (!made) return nullptr;
  int rc = 0;
  if (ipStyleHasParent(style)) {
    rc = ipDictCopyEntries(made, style);
  } else {
    IPObj v;
    rc = putValue(made, "Parent", dictValue(style, &v));
  }
  if (!rc && doc) rc = appendPtr(&doc->anonStyles, made);
  return rc ? nullptr : made;
}

IPDict* ipStyleDerive(IPDict* style) {
  if (!style) return nullptr;
  if (ipStyleHasParent(style)) return style;
  IPDoc* doc = style->doc;
  IPDict* made = ipDictCreate(doc);
  IPObj v;
  if (!made || putValue(made, "Parent", dictValue(style, &v)) != 0) return nullptr;
  if (doc && appendPtr(&doc->derivedStyles, made) != 0) return nullptr;
  return made;
}

IPDict* ipStyleMakeEditable(IPDict* style) {
  if (!style) return nullptr;
  IPDict* parent = ipStyleGetParent(style);
  if (!parent) return ipStyleDerivePara(style);
  IPDict* made = ipStyleDerivePara(parent);
  if (!made) return nullptr;
  for (IPDictEntry* e = ipDictFirstEntry(style); e; e = ipDictNextEntry(e)) {
    if (!strcmp(e->key, "Parent")) continue;
    IPObj v = e->value;
    if (v.type == IP_REAL) v.u.r = roundThousandths(v.u.r);
    if (putValue(made, e->key, &v) != 0) return nullptr;
  }
  return made;
}

// ---- typed access ----

IPObj* ipStyleLookup(IPDict* dict, const IPName* key, IPDict** owner) {
  if (owner) *owner = nullptr;
  if (!dict || !key) return nullptr;
  IPDict* d = dict;
  for (int depth = 0; d && depth <= kMaxParentDepth; depth++) {
    if (IPDictEntry* e = ipDictFindEntry(d, key)) {
      IPObj* v = &e->value;
      if (v->type == IP_REF) {
        v = ipDocGetObj(d->doc, v->u.ref);
        if (!v) kvoClearError();
      }
      if (v) {
        if (owner) *owner = d;
        return v;
      }
    }
    IPDict* next = dictOf(d->doc, ipdm::probeRaw(d, "Parent"));
    if (!next || next == d) break;
    d = next;
  }
  if (IPDict* element = ipTagGetStructDef(dict)) {
    int before = kvoErrorCode();
    IPObj* v = ipTagGetAttribute(element, "Layout", ipNameGetStr(key));
    if (!before) kvoClearError();
    if (v) {
      if (owner) *owner = element;
      return v;
    }
  }
  return nullptr;
}

IPObj* ipStyleGet(IPDict* dict, const char* key) {
  IPName* name = key && dict ? ipNameFind(key) : nullptr;
  return name ? ipStyleLookup(dict, name, nullptr) : nullptr;
}

IPDict* ipStyleGetParent(IPDict* dict) {
  IPDict* parent = dict ? dictOf(dict->doc, ipdm::probeRaw(dict, "Parent")) : nullptr;
  kvoClearError();
  return parent == dict ? nullptr : parent;
}

int ipStyleHasParent(IPDict* dict) { return ipStyleGetParent(dict) ? 1 : 0; }

const char* ipStyleGetType(IPDict* dict) { return ipStyleGetName(dict, "Type"); }

char* ipStyleGetStr(IPDict* dict, const char* key) {
  IPObj* v = ipStyleGet(dict, key);
  if (!v || v->type != IP_STRING) return nullptr;
  uint32_t length = 0;
  const uint8_t* bytes = ipObjGetString(v, &length);
  char* text = static_cast<char*>(kvoMalloc(length + 1, "ipStyleGetStr"));
  if (!text) return nullptr;
  if (length) memcpy(text, bytes, length);
  text[length] = 0;
  return text;
}

const char* ipStyleGetName(IPDict* dict, const char* key) {
  IPObj* v = ipStyleGet(dict, key);
  return v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr;
}

int32_t ipStyleGetInt(IPDict* dict, const char* key) { return ipStyleGetIntDefault(dict, key, 0); }

int32_t ipStyleGetIntDefault(IPDict* dict, const char* key, int32_t defaultValue) {
  IPObj* v = ipStyleGet(dict, key);
  return v && (v->type == IP_INT || v->type == IP_OPERATOR) ? v->u.i : defaultValue;
}

float ipStyleGetReal(IPDict* dict, const char* key) {
  float f = 0;
  return ipdm::number(ipStyleGet(dict, key), &f) ? f : 0.0f;
}

int ipStyleSet(IPDict* dict, const char* key, const IPObj* value) { return putValue(dict, key, value); }

int ipStyleSetStr(IPDict* dict, const char* key, const char* text) {
  if (!dict || !text) return KVO_ERR_INVALID_ARG;
  IPSTRING* s = ipStringCreate(dict->arena, text, static_cast<uint32_t>(strlen(text)));
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  return putValue(dict, key, ipObjSetString(s, &v));
}

int ipStyleSetNameValue(IPDict* dict, const char* key, const char* name) {
  if (!name) return KVO_ERR_INVALID_ARG;
  IPObj v;
  if (ipObjSetName(name, &v)->type != IP_NAME) return ipdm::errOr(KVO_ERR_LIMIT);
  return putValue(dict, key, &v);
}

int ipStyleSetInt(IPDict* dict, const char* key, int32_t value) {
  IPObj v;
  return putValue(dict, key, ipObjSetInt(value, &v));
}

int ipStyleSetReal(IPDict* dict, const char* key, float value) {
  IPObj v;
  return putValue(dict, key, ipObjSetReal(value, &v));
}

int ipStyleSetMemValue(IPDict* dict, const char* key, void* pointer) {
  IPObj v{};
  v.type = IP_OPERATOR;
  v.u.ptr = pointer;
  return putValue(dict, key, &v);
}

int ipStyleSetQuad(IPDict* dict, const KVOQuad* quad) {
  if (!dict || !quad) return KVO_ERR_INVALID_ARG;
  IPArray* array = numberArray(dict, "Quad", 8) ? probeQuiet(dict, "Quad")->u.array : ipArrayCreate(dict->doc, 8);
  if (!array) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  // Stored as top-left, bottom-left, top-right, bottom-right.
  const KVOPoint order[4] = {quad->p[1], quad->p[0], quad->p[2], quad->p[3]};
  for (int i = 0; i < 4; i++) {
    if (int rc = ipArrayPut(array, 2 * i, ipObjSetReal(order[i].x, &v))) return rc;
    if (int rc = ipArrayPut(array, 2 * i + 1, ipObjSetReal(order[i].y, &v))) return rc;
  }
  return putValue(dict, "Quad", ipObjSetArray(array, &v));
}

void ipStyleRemoveTabOrder(IPDict* dict) { ipdm::remove(dict, "TabOrder"); }

int ipStyleSetFont(IPDict* dict, IPFont* font) {
  if (!dict || !font) return KVO_ERR_INVALID_ARG;
  char name[101];
  ipFontGetName(font, name, sizeof name);
  if (name[0])
    if (int rc = ipStyleSetNameValue(dict, "FontName", name)) return rc;
  return ipStyleSetMemValue(dict, "Font", font);
}

IPFont* ipStyleGetFontValue(IPDict* dict) {
  IPObj* v = ipStyleGet(dict, "Font");
  return v && v->type == IP_OPERATOR ? static_cast<IPFont*>(v->u.ptr) : nullptr;
}

IPFont* ipStyleFindFont(IPDict* dict, int load) {
  if (IPFont* font = ipStyleGetFontValue(dict)) return font;
  if (!load || !dict) return nullptr;
  const char* name = ipStyleGetName(dict, "FontName");
  if (!name) return nullptr;
  int before = kvoErrorCode();
  IPFont* font = ipDocFindFontByName(dict->doc, name, 1, 0);
  if (!font && !before) kvoClearError();
  if (font) ipStyleSetFont(dict, font);
  return font;
}

IPFont* ipStyleGetFont(IPDict* dict) { return ipStyleFindFont(dict, 1); }

// ---- name tables ----

namespace {

struct AlignName {
  int letter;
  const char* name;
  const char* css;
};

constexpr AlignName kAlignNames[] = {{'L', "Start", "left"},      {'C', "Center", "center"},
                                     {'R', "End", "right"},       {'F', "Justify", "justify"},
                                     {'A', "JustifyAll", "justifyAll"}, {'f', "JustifyRight", "justifyRight"},
                                     {0, "Auto", nullptr}};

}  // namespace

int ipStyleAlignFromName(const char* name) {
  if (!name) return 'L';
  for (const AlignName& a : kAlignNames)
    if (!strcmp(a.name, name)) return a.letter;
  return 0;
}

const char* ipStyleAlignName(int letter) {
  for (const AlignName& a : kAlignNames)
    if (a.letter == letter) return a.name;
  return "Start";
}

const char* ipStyleCssAlignName(int letter) {
  for (const AlignName& a : kAlignNames)
    if (a.letter == letter && a.css) return a.css;
  return "left";
}

const char* ipStyleControlName(int32_t code) { return code == 1 ? "DeletePara" : "None"; }

int ipStyleIsDeletePara(const char* name) { return name && !strcmp(name, "DeletePara") ? 1 : 0; }

// ---- stored geometry ----

int ipStyleTransformGeometry(IPDoc* doc, IPDict* dict, const IPMatrix* m) {
  if (!doc || !dict || !m) return 0;
  IPObj* count = probeQuiet(dict, "ModCount");
  if (count && count->type == IP_INT && count->u.i == doc->geometryModCount) return 0;
  IPObj v;
  if (IPObj* box = probeQuiet(dict, "BBox")) {
    if (!numberArray(dict, "BBox", 4)) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "BBox is not a rectangle");
      return KVO_ERR_TYPE_CHECK;
    }
    IPArray* a = box->u.array;
    KVORect r{};
    ipdm::rectFromArray(a, &r);
    KVORect out;
    ipMatrixTransformRect(&out, m, &r);
    const float values[4] = {out.left, out.bottom, out.right, out.top};
    for (int i = 0; i < 4; i++)
      if (int rc = ipArrayPut(a, i, ipObjSetReal(values[i], &v))) return rc;
  }
  if (IPObj* quadValue = probeQuiet(dict, "Quad")) {
    if (!numberArray(dict, "Quad", 8)) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "Quad is not a quadrilateral");
      return KVO_ERR_TYPE_CHECK;
    }
    IPArray* a = quadValue->u.array;
    KVOQuad q;
    for (int i = 0; i < 4; i++) q.p[i] = {numberAt(a, 2 * i), numberAt(a, 2 * i + 1)};
    KVOQuad out;
    ipMatrixTransformQuad(&out, m, &q);
    for (int i = 0; i < 4; i++) {
      if (int rc = ipArrayPut(a, 2 * i, ipObjSetReal(out.p[i].x, &v))) return rc;
      if (int rc = ipArrayPut(a, 2 * i + 1, ipObjSetReal(out.p[i].y, &v))) return rc;
    }
  }
  return putValue(dict, "ModCount", ipObjSetInt(doc->geometryModCount, &v));
}

int ipDocTransformStoredGalley(IPDoc* doc, int32_t id, const IPMatrix* m) {
  IPDict* dict = ipDocFindGalleyDict(doc, id);
  return dict ? ipStyleTransformGeometry(doc, dict, m) : 0;
}
