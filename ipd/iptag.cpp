// Structure tags. The document's record holds the root, ParentTree, RoleMap, ClassMap, the
// root's kids and the tag catalogue (a dictionary whose keys are the tag names). Every walk of
// the tree keeps the elements it has met, so an element that links back to an ancestor ends
// the walk instead of looping; StructDef is an in-memory marker (operator type) the writer
// never writes.
#include "ipd/iptag.h"

#include <cstdlib>
#include <cstring>

#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipnumtree.h"
#include "ipd/ippage.h"

namespace {

// Reads the structure tree into one record hung on the document and answers questions about it.
// ipDocLoadTags has to run first; the later calls fetch the record through infoOf and treat its
// absence as a document without tags. Marked content finds its element through StructParents and
// MCID in the ParentTree, and ipTagAttachStructDef leaves that element on the property dictionary,
// where the ancestor search picks it up and climbs the P links. Names are compared directly, then
// through the RoleMap and the element's classes. Lookups whose miss is an ordinary answer clear
// the error state behind them.
struct TagInfo {
  IPDict* root;
  IPDict* parentTree;
  IPDict* roleMap;
  IPDict* classMap;
  // A copy of the resolved K, so a single kid can be handed out by its address in this record.
  IPObj kids;
  // A dictionary used as a set of names, or the RoleMap itself when there is one.
  IPDict* catalogue;
  const char* lastAdded;
};

TagInfo* infoOf(IPDoc* doc) { return doc ? static_cast<TagInfo*>(doc->structInfo) : nullptr; }

IPDict* dictOf(const IPObj* v) {
  if (!v) return nullptr;
  if (v->type == IP_DICT) return v->u.dict;
  return nullptr;
}

// A reference that cannot be read becomes null with its error cleared, leaving the caller to
// report in its own words.
IPObj* resolve(IPDoc* doc, IPObj* v) {
  if (v && v->type == IP_REF) {
    v = ipDocGetObj(doc, v->u.ref);
    if (!v) kvoClearError();
  }
  return v;
}

// Adds the subtree's tag names (depth first) to the catalogue. 0 or the error.
int addSubtree(TagInfo* info, IPObj* node, int32_t depth, ipdm::KeySet* seen) {
  IPDict* d = dictOf(node);
  // Nodes without K are passed over, so a marked-content leaf with no tag name raises no error and
  // childless elements add no name.
  if (!d || !ipdm::probeRaw(d, "K")) return 0;
  if (seen->add(ipdm::keyOf(d)) != 1 || depth > IP_TAG_MAX_DEPTH) return 0;
  const char* name = ipTagGetName(node);
  if (!name) return ipdm::errOr(KVO_ERR_MISSING_KEY);
  // Siblings often share a tag; comparing with the last name added saves the dictionary search.
  if (!info->lastAdded || strcmp(name, info->lastAdded) != 0) {
    IPName* key = ipNameFromStr(name);
    if (!key) return ipdm::errOr(KVO_ERR_LIMIT);
    if (!ipDictFindEntry(info->catalogue, key)) {
      IPObj none = ipdm::nullValue();
      if (int rc = ipDictPut(info->catalogue, key, &none)) return rc;
    }
    info->lastAdded = key->text;
  }
  // A K that resolves to nothing counts as -1 and the loop does not run.
  int32_t n = ipTagGetKidCount(node);
  for (int32_t i = 0; i < n; i++) {
    IPObj* kid = ipTagGetKid(node, i);
    if (!kid) {
      // A kid that cannot be read is skipped, but a stack overflow has to end the whole walk.
      if (kvoErrorCode() == KVO_ERR_STACK_OVERFLOW) return KVO_ERR_STACK_OVERFLOW;
      kvoClearError();
      continue;
    }
    if (int rc = addSubtree(info, kid, depth + 1, seen)) return rc;
  }
  return 0;
}

// Class names of an element's C (a name or an array of names), at most max.
int32_t classNames(IPDict* element, const char** out, int32_t max) {
  IPObj* c = ipdm::probeQuiet(element, "C");
  int32_t n = 0;
  if (c && c->type == IP_NAME) {
    // Written without a look at max, which must therefore be at least 1.
    out[n++] = ipNameGetStr(c->u.name);
  } else if (c && c->type == IP_ARRAY) {
    for (int32_t i = 0; i < ipArrayGetCount(c->u.array) && n < max; i++) {
      IPObj* item = ipArrayGet(c->u.array, i);
      if (item && item->type == IP_NAME) out[n++] = ipNameGetStr(item->u.name);
    }
  }
  kvoClearError();
  return n;
}

// True when following the RoleMap from `name` reaches `wanted` before the chain ends or loops.
bool roleReaches(IPDoc* doc, const char* name, const char* wanted) {
  ipdm::KeySet seen;
  // The name itself is not compared; matches has done that. With Title mapped to Head and Head to
  // H1, a search for H1 succeeds on the second step.
  for (const char* t = ipTagRoleMap(doc, name); t; t = ipTagRoleMap(doc, t)) {
    if (strcmp(t, wanted) == 0) return true;
    if (seen.add(ipdm::keyOf(t)) != 1) return false;
  }
  return false;
}

bool matches(IPDoc* doc, IPDict* element, const char* tag, const char* wanted) {
  if (strcmp(tag, wanted) == 0 || roleReaches(doc, tag, wanted)) return true;
  const char* classes[IP_TAG_MAX_ATTRIBUTES];
  int32_t n = classNames(element, classes, IP_TAG_MAX_ATTRIBUTES);
  for (int32_t i = 0; i < n; i++) {
    // Classes are mapped a single step, unlike the tag, whose chain is followed to its end.
    const char* mapped = ipTagRoleMap(doc, classes[i]);
    if (mapped && strcmp(mapped, wanted) == 0) return true;
  }
  return false;
}

IPObj* attributeIn(IPDict* attrs, const char* owner, const char* key) {
  if (!attrs || !ipdm::nameIs(attrs, "O", owner)) return nullptr;
  return ipdm::probeQuiet(attrs, key);
}

}  // namespace

int ipDocLoadTags(IPDoc* doc) {
  if (!doc) return 0;
  // Drops an earlier record, so loading again starts afresh.
  ipDocFreeTags(doc);
  TagInfo* info = static_cast<TagInfo*>(kvoCalloc(sizeof(TagInfo), "Tag Info"));
  if (!info) return ipdm::errOr(KVO_ERR_MEMORY);
  // Attached before it is filled, because the root kid functions called below reach the record
  // through the document.
  doc->structInfo = info;
  info->catalogue = ipDictCreate(doc);
  if (!info->catalogue) return ipdm::errOr(KVO_ERR_MEMORY);
  IPDict* root = ipdm::probeQuietDict(ipDocGetCatalog(doc), "StructTreeRoot");
  // No tree is not an error: root stays null, which is what ipDocHasTags tests.
  if (!root) {
    kvoClearError();
    return 0;
  }
  info->root = root;
  info->parentTree = ipdm::probeQuietDict(root, "ParentTree");
  info->roleMap = ipdm::probeQuietDict(root, "RoleMap");
  info->classMap = ipdm::probeQuietDict(root, "ClassMap");
  IPObj* kids = ipdm::probeRaw(root, "K");
  if (kids && kids->type == IP_REF) {
    IPObj* v = ipDocGetObj(doc, kids->u.ref);
    // A K reference that fails is reported, while a missing ParentTree, RoleMap or ClassMap is
    // accepted.
    if (!v) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    kids = v;
  }
  info->kids = kids ? *kids : ipdm::nullValue();
  if (info->roleMap) {
    // With a RoleMap the tree is not walked: the catalogue then lists the map's keys, whether or
    // not elements use them.
    info->catalogue = info->roleMap;
    kvoClearError();
    return 0;
  }
  ipdm::KeySet seen;
  // The root counts as met, so a kid pointing back at it adds nothing.
  seen.add(ipdm::keyOf(root));
  int32_t n = ipDocGetTagRootKidCount(doc);
  int rc = 0;
  for (int32_t i = 0; rc == 0 && i < n; i++) {
    IPObj* kid = ipDocGetTagRootKid(doc, i);
    if (!kid) {
      if (kvoErrorCode() == KVO_ERR_STACK_OVERFLOW) rc = KVO_ERR_STACK_OVERFLOW;
      kvoClearError();
      continue;
    }
    rc = addSubtree(info, kid, 1, &seen);
  }
  if (rc) {
    // An element without a tag name: the document opens without tag information.
    memset(info, 0, sizeof(*info));
    // Replaces the partly filled catalogue. The memset has cleared root, so ipDocHasTags answers
    // 0, yet the load still reports success; a stack overflow ends here too.
    info->catalogue = ipDictCreate(doc);
    if (!info->catalogue) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  kvoClearError();
  return 0;
}

void ipDocFreeTags(IPDoc* doc) {
  if (!doc) return;
  free(doc->structInfo);
  doc->structInfo = nullptr;
}

int ipDocHasTags(IPDoc* doc) {
  TagInfo* info = infoOf(doc);
  return info && info->root ? 1 : 0;
}

// count is written first and must not be null; the array holds the entries' own key pointers, not
// copies.
const char** ipDocGetTagCatalogue(IPDoc* doc, int32_t* count) {
  *count = 0;
  TagInfo* info = infoOf(doc);
  int32_t n = info && info->catalogue ? ipDictGetCount(info->catalogue) : 0;
  if (n <= 0) {
    kvoClearError();
    return nullptr;
  }
  const char** names = static_cast<const char**>(kvoCalloc(static_cast<size_t>(n) * sizeof(char*), "Tag Catalogue Array"));
  if (!names) return nullptr;
  int32_t i = 0;
  for (IPDictEntry* e = ipDictFirstEntry(info->catalogue); e && i < n; e = ipDictNextEntry(e)) names[i++] = e->key;
  *count = i;
  return names;
}

const char* ipTagGetName(const IPObj* node) {
  if (node && node->type == IP_NAME) return ipNameGetStr(node->u.name);
  IPDict* d = dictOf(node);
  if (!d) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Invalid tag");
    return nullptr;
  }
  // TagName wins over S, and Type is looked at only when TagName gives nothing.
  IPObj* tagName = ipdm::probeRaw(d, "TagName");
  if (tagName && tagName->type == IP_OPERATOR && tagName->u.text) return tagName->u.text;
  if (tagName && tagName->type == IP_NAME) return ipNameGetStr(tagName->u.name);
  IPObj* type = ipdm::probeQuiet(d, "Type");
  if (type && !ipdm::nameIs(type, "StructElem")) {
    IP_ERR(KVO_ERR_MISSING_KEY, "/TagName Missing from dictionary");
    return nullptr;
  }
  IPObj* s = ipdm::probeQuiet(d, "S");
  if (!s || s->type != IP_NAME) {
    IP_ERR(KVO_ERR_MISSING_KEY, "Type missing from Structural Element");
    return nullptr;
  }
  return ipNameGetStr(s->u.name);
}

const char* ipTagRoleMap(IPDoc* doc, const char* name) {
  TagInfo* info = infoOf(doc);
  const char* mapped = info && info->roleMap && name ? ipdm::probeName(info->roleMap, name) : nullptr;
  kvoClearError();
  return mapped;
}

IPDict* ipTagClassMap(IPDoc* doc, const char* className) {
  TagInfo* info = infoOf(doc);
  return info && info->classMap && className ? ipdm::probeQuietDict(info->classMap, className) : nullptr;
}

int32_t ipTagGetKidCount(const IPObj* node) {
  IPDict* d = dictOf(node);
  IPObj* k = d ? ipdm::probeQuiet(d, "K") : nullptr;
  if (!k) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "TagElem has no children");
    return -1;
  }
  return k->type == IP_ARRAY ? ipArrayGetCount(k->u.array) : 1;
}

IPObj* ipTagGetKid(const IPObj* node, int32_t i) {
  IPDict* d = dictOf(node);
  IPObj* k = d ? ipdm::probeQuiet(d, "K") : nullptr;
  if (!k) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "TagElem has no children");
    return nullptr;
  }
  if (k->type == IP_ARRAY) return ipArrayGet(k->u.array, i);
  if (i > 0) {
    IP_ERR(KVO_ERR_RANGE, "TagElem has only 1 child");
    return nullptr;
  }
  return k;
}

int32_t ipDocGetTagRootKidCount(IPDoc* doc) {
  TagInfo* info = infoOf(doc);
  if (!info || !info->root || info->kids.type == IP_NULL) return 0;
  return info->kids.type == IP_ARRAY ? ipArrayGetCount(info->kids.u.array) : 1;
}

IPObj* ipDocGetTagRootKid(IPDoc* doc, int32_t i) {
  TagInfo* info = infoOf(doc);
  if (!info || !info->root || info->kids.type == IP_NULL) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "TagElem has no children");
    return nullptr;
  }
  if (info->kids.type == IP_ARRAY) return ipArrayGet(info->kids.u.array, i);
  if (i > 0) {
    IP_ERR(KVO_ERR_RANGE, "TagElem has only 1 child");
    return nullptr;
  }
  // Points into the record, so it lasts no longer than the next ipDocFreeTags or load.
  return &info->kids;
}

int32_t ipTagLeafGetMCID(const IPObj* node) {
  if (node && node->type == IP_INT) return node->u.i;
  IPDict* d = dictOf(node);
  if (!d) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Dict expected for ipTagLeafGetMCID");
    return -1;
  }
  IPObj* m = ipdm::probeQuiet(d, "MCID");
  return m && m->type == IP_INT ? m->u.i : -1;
}

int32_t ipPageGetStructParents(IPPage* page, IPDict* const* forms, int32_t formCount) {
  for (int32_t i = formCount - 1; forms && i >= 0; i--) {
    IPObj* v = forms[i] ? ipdm::probeQuiet(forms[i], "StructParents") : nullptr;
    if (v && v->type == IP_INT) return v->u.i;
  }
  IPObj* v = page ? ipdm::probeQuiet(ipPageGetDict(page), "StructParents") : nullptr;
  return v && v->type == IP_INT ? v->u.i : -1;
}

IPDict* ipTagFindByMCID(IPDoc* doc, int32_t structParents, int32_t mcid) {
  TagInfo* info = infoOf(doc);
  if (!info || !info->root) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Document has not StructTreeRoot");
    return nullptr;
  }
  IPObj value = ipdm::nullValue();
  // -2 stands for a missing ParentTree; any nonzero result ends in the same error as an empty
  // slot.
  int r = info->parentTree ? ipNumTreeLookup(info->parentTree, structParents, &value, nullptr) : -2;
  IPObj* v = r == 0 ? resolve(doc, &value) : nullptr;
  // With an array under the key, MCID 2 takes its third item. A dictionary under the key is taken
  // as the element itself, whatever the MCID.
  if (v && v->type == IP_ARRAY) v = mcid >= 0 && mcid < ipArrayGetCount(v->u.array) ? ipArrayGet(v->u.array, mcid) : nullptr;
  IPDict* element = dictOf(v);
  if (!element) {
    IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "MCID %d missing in structParent %d", static_cast<int>(mcid),
            static_cast<int>(structParents));
    return nullptr;
  }
  return element;
}

void ipTagAttachStructDef(IPPage* page, IPDict* const* forms, int32_t formCount, IPDict* props) {
  IPObj* mcid = props ? ipdm::probeQuiet(props, "MCID") : nullptr;
  if (!mcid || mcid->type != IP_INT) return;
  IPDict* element = ipTagFindByMCID(ipPageGetDoc(page), ipPageGetStructParents(page, forms, formCount), mcid->u.i);
  if (!element) {
    kvoClearError();
    return;
  }
  IPObj v;
  // The operator type lets the value carry a bare pointer; ipTagGetStructDef accepts no other
  // type.
  v.type = IP_OPERATOR;
  v.u.ptr = element;
  ipdm::put(props, "StructDef", &v);
}

IPDict* ipTagGetStructDef(IPDict* dict) {
  IPObj* v = dict ? ipdm::probeRaw(dict, "StructDef") : nullptr;
  return v && v->type == IP_OPERATOR ? static_cast<IPDict*>(v->u.ptr) : nullptr;
}

IPDict* ipTagFindAncestor(IPDoc* doc, IPDict* node, const char* wanted) {
  if (!node || !wanted) return nullptr;
  IPObj* mcid = ipdm::probeRaw(node, "MCID");
  // Content with an MCID begins at its own element, which may itself match; an element begins at
  // its parent, so a TD does not start with itself.
  IPDict* e = mcid ? ipTagGetStructDef(node) : ipdm::probeQuietDict(node, "P");
  ipdm::KeySet seen;
  for (; e && seen.add(ipdm::keyOf(e)) == 1; e = ipdm::probeQuietDict(e, "P")) {
    IPObj value;
    const char* tag = ipTagGetName(ipObjSetDict(e, &value));
    if (!tag) {
      kvoClearError();
      // An ancestor without a readable name ends the search instead of being stepped over.
      return nullptr;
    }
    if (matches(doc, e, tag, wanted)) return e;
  }
  return nullptr;
}

int ipTagFindTableCell(IPDoc* doc, IPDict* node, IPDict** table, IPDict** row, IPDict** cell) {
  // Each search starts from the last find, so in nested tables the innermost cell, its row and its
  // table belong together.
  IPDict* c = ipTagFindAncestor(doc, node, "TD");
  IPDict* r = c ? ipTagFindAncestor(doc, c, "TR") : nullptr;
  IPDict* t = r ? ipTagFindAncestor(doc, r, "Table") : nullptr;
  if (cell) *cell = c;
  if (row) *row = r;
  if (table) *table = t;
  return c && r && t ? 1 : 0;
}

IPObj* ipTagGetAttribute(IPDict* element, const char* owner, const char* key) {
  if (!element || !owner || !key) return nullptr;
  IPObj* a = ipdm::probeQuiet(element, "A");
  int32_t gathered = 0;
  if (a && a->type == IP_DICT) {
    if (IPObj* v = attributeIn(a->u.dict, owner, key)) return v;
  } else if (a && a->type == IP_ARRAY) {
    for (int32_t i = 0; i < ipArrayGetCount(a->u.array) && gathered < IP_TAG_MAX_ATTRIBUTES; i++) {
      IPObj* item = ipArrayGet(a->u.array, i);
      if (!item || item->type != IP_DICT || !ipdm::nameIs(item->u.dict, "O", owner)) continue;
      // Only dictionaries of the wanted owner count towards the limit.
      gathered++;
      if (IPObj* v = attributeIn(item->u.dict, owner, key)) return v;
    }
  }
  const char* classes[IP_TAG_MAX_ATTRIBUTES];
  int32_t n = classNames(element, classes, IP_TAG_MAX_ATTRIBUTES);
  for (int32_t i = 0; i < n; i++) {
    IPDict* attrs = ipTagClassMap(element->doc, classes[i]);
    // attributeIn takes a null dictionary, so a class without a ClassMap entry is passed by.
    if (IPObj* v = attributeIn(attrs, owner, key)) return v;
  }
  kvoClearError();
  return nullptr;
}
