// Layers. State is a value of the operator type on the group dictionary (1 visible, 0 hidden),
// which the writer never writes; so is Parent, the object number of the dictionary a section
// was nested in. Order, ON and OFF arrays are walked with a set of the arrays met (an array
// that holds itself is walked once) and at most IP_OC_ORDER_MAX_DEPTH levels; Parent chains
// are followed with a set of the dictionaries met. No state of its own.
#include "ipd/iplayers.h"

#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipstring.h"

namespace {

bool typeIs(IPDict* d, const char* type) { return ipdm::nameIs(ipdm::probeQuiet(d, "Type"), type); }

// The union's pointer is cleared before its integer is set, so bytes the integer does not cover
// hold no leftovers.
void putState(IPDict* d, int visible) {
  IPObj v;
  v.type = IP_OPERATOR;
  v.u.ptr = nullptr;
  v.u.i = visible ? 1 : 0;
  ipdm::put(d, "State", &v);
}

// Depth starts at 1, and the set is shared by the whole walk, so an array reachable by two paths
// is handled only the first time. Items that are neither dictionaries nor arrays, such as the
// label strings in Order, are passed over.
void setStates(IPArray* array, int visible, int32_t depth, ipdm::KeySet* seen) {
  if (!array || depth > IP_OC_ORDER_MAX_DEPTH || seen->add(ipdm::keyOf(array)) != 1) return;
  for (int32_t i = 0; i < ipArrayGetCount(array); i++) {
    IPObj* item = ipArrayGet(array, i);
    if (!item) {
      kvoClearError();
      continue;
    }
    if (item->type == IP_DICT) {
      putState(item->u.dict, visible);
    } else if (item->type == IP_ARRAY) {
      if (depth + 1 > IP_OC_ORDER_MAX_DEPTH) return;
      setStates(item->u.array, visible, depth + 1, seen);
    }
  }
}

void setAll(IPArray* array, int visible) {
  ipdm::KeySet seen;
  setStates(array, visible, 1, &seen);
}

// A State of another type, for example one read from the document itself, is ignored, and a group
// without a usable State counts as visible.
int groupVisible(IPDict* d) {
  IPObj* s = ipdm::probeRaw(d, "State");
  return s && s->type == IP_OPERATOR ? (s->u.i ? 1 : 0) : 1;
}

}  // namespace

IPDict* ipDocGetOCConfig(IPDoc* doc) {
  IPDict* props = doc ? ipdm::probeQuietDict(ipDocGetCatalog(doc), "OCProperties") : nullptr;
  return props ? ipdm::probeQuietDict(props, "D") : nullptr;
}

IPArray* ipDocGetOCOrder(IPDoc* doc) { return ipdm::probeQuietArray(ipDocGetOCConfig(doc), "Order"); }

void ipDocInitOCStates(IPDoc* doc) {
  IPDict* d = ipDocGetOCConfig(doc);
  if (!d) {
    kvoClearError();
    return;
  }
  IPObj* base = ipdm::probeQuiet(d, "BaseState");
  // A missing BaseState or Unchanged writes nothing here; ON shows the groups in Order, and any
  // other value hides them.
  if (base && !ipdm::nameIs(base, "Unchanged")) setAll(ipDocGetOCOrder(doc), ipdm::nameIs(base, "ON"));
  // These two passes must follow the base state, since the last write wins: with BaseState OFF, a
  // group listed in ON ends at 1, and one listed in both ON and OFF ends at 0.
  setAll(ipdm::probeQuietArray(d, "ON"), 1);
  setAll(ipdm::probeQuietArray(d, "OFF"), 0);
  kvoClearError();
}

int ipDocRemoveOCProperties(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  if (!catalog) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  ipdm::remove(catalog, "OCProperties");
  return 0;
}

char16_t* ipOCOrderGetLabel(IPArray* array) {
  IPObj* first = ipArrayGetCount(array) > 0 ? ipArrayGet(array, 0) : nullptr;
  return first && first->type == IP_STRING ? ipString2ichar(first->u.string) : nullptr;
}

// Any dictionary whose Name is not a string gets a copy of the fallback text, whatever its Type;
// only a null dictionary gives null.
char16_t* ipLayerGetName(IPDict* dict) {
  if (!dict) return nullptr;
  IPObj* name = ipdm::probeQuiet(dict, "Name");
  if (name && name->type == IP_STRING) return ipString2ichar(name->u.string);
  return istrdup(u"OCMD");
}

void ipOCGSetName(IPDict* dict, const char16_t* text) {
  if (!dict || !text || !text[0]) return;
  IPSTRING* s = ipStringCreateFromText(ipDocGetObjArena(dict->doc), text, static_cast<uint32_t>(istrlen(text)));
  IPObj v;
  if (s) ipdm::put(dict, "Name", ipObjSetString(s, &v));
}

// The counter rises even when the state stays the same. ipDocInitOCStates writes through putState
// and so leaves it alone.
void ipOCSetState(IPDict* dict, int visible) {
  if (!dict) return;
  putState(dict, visible);
  if (dict->doc) dict->doc->layerChangeCount++;
}

// Null and dictionaries of other types count as visible. For an OCMD, two flags summarise its
// groups and P picks the test: with one group on and one off, any is true and all is false, so
// AnyOn and AnyOff give 1 while AllOn and AllOff give 0. An unknown P hides.
int ipOCIsVisible(IPDict* dict) {
  if (!dict) return 1;
  if (typeIs(dict, "OCG")) return groupVisible(dict);
  if (!typeIs(dict, "OCMD")) return 1;
  IPObj* ocgs = ipdm::probeQuiet(dict, "OCGs");
  bool any = false, all = true;
  if (ocgs && ocgs->type == IP_DICT) {
    any = all = groupVisible(ocgs->u.dict) != 0;
  } else if (ocgs && ocgs->type == IP_ARRAY) {
    for (int32_t i = 0; i < ipArrayGetCount(ocgs->u.array); i++) {
      IPObj* g = ipArrayGet(ocgs->u.array, i);
      // Skipped entries affect neither flag.
      if (!g || g->type != IP_DICT) continue;
      bool on = groupVisible(g->u.dict) != 0;
      any = any || on;
      all = all && on;
    }
  } else {
    kvoClearError();
    return 0;
  }
  kvoClearError();
  const char* p = ipdm::probeName(dict, "P");
  if (!p || strcmp(p, "AnyOn") == 0) return any;
  if (strcmp(p, "AllOn") == 0) return all;
  if (strcmp(p, "AnyOff") == 0) return !all;
  if (strcmp(p, "AllOff") == 0) return !any;
  return 0;
}

IPDict* ipOCGetParent(IPDict* dict) {
  IPObj* v = dict ? ipdm::probeRaw(dict, "Parent") : nullptr;
  IPDict* parent = nullptr;
  if (v && v->type == IP_OPERATOR) {
    // The run-time entry holds the parent's object number: a dictionary copied into another
    // document finds no optional-content dictionary under it there and has no parent.
    IPObj* o = v->u.i ? ipDocGetObj(dict->doc, static_cast<uint32_t>(v->u.i)) : nullptr;
    kvoClearError();
    if (o && o->type == IP_DICT && (typeIs(o->u.dict, "OCG") || typeIs(o->u.dict, "OCMD"))) parent = o->u.dict;
  } else if (v) {
    parent = ipdm::probeQuietDict(dict, "Parent");
  }
  // A dictionary naming itself as parent loses the entry; longer loops are left to the callers'
  // sets of visited dictionaries.
  if (parent == dict && parent) {
    ipdm::remove(dict, "Parent");
    return nullptr;
  }
  return parent;
}

void ipOCSetParent(IPDict* dict, IPDict* parent) {
  uint32_t ref = parent && parent != dict ? ipDictGetRef(parent) : 0;
  // A nonzero ref implies a non-null parent, so parent->doc may be read only after that test. Both
  // must share a document because the number is looked up in the child's own.
  if (!dict || !ref || parent->doc != dict->doc) return;  // a direct dictionary has no number to keep
  IPObj v;
  v.type = IP_OPERATOR;
  v.u.ptr = nullptr;
  v.u.i = static_cast<int32_t>(ref);
  if (ipdm::put(dict, "Parent", &v)) kvoClearError();
}

// One hidden ancestor hides the whole chain. A loop ends at the first repeated dictionary, and
// null is visible.
int ipOCIsVisibleWithParents(IPDict* dict) {
  ipdm::KeySet seen;
  for (IPDict* d = dict; d && seen.add(ipdm::keyOf(d)) == 1; d = ipOCGetParent(d))
    if (!ipOCIsVisible(d)) return 0;
  return 1;
}

// Membership is pointer identity with a direct entry of OCGs; nested arrays are not searched.
int ipOCMDHasOCG(IPDict* group, IPDict* ocmd) {
  if (!group || !ocmd) return 0;
  IPObj* ocgs = ipdm::probeQuiet(ocmd, "OCGs");
  if (ocgs && ocgs->type == IP_DICT) return ocgs->u.dict == group;
  for (int32_t i = 0; ocgs && ocgs->type == IP_ARRAY && i < ipArrayGetCount(ocgs->u.array); i++) {
    IPObj* g = ipArrayGet(ocgs->u.array, i);
    if (g && g->type == IP_DICT && g->u.dict == group) return 1;
  }
  kvoClearError();
  return 0;
}

// Climbs like ipOCIsVisibleWithParents, and matches at the group itself or at an OCMD on the way
// that lists it.
int ipOCIsInGroup(IPDict* group, IPDict* dict) {
  ipdm::KeySet seen;
  for (IPDict* d = dict; d && seen.add(ipdm::keyOf(d)) == 1; d = ipOCGetParent(d)) {
    if (d == group) return 1;
    if (typeIs(d, "OCMD") && ipOCMDHasOCG(group, d)) return 1;
  }
  return 0;
}
