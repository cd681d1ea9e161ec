// Least forms of the page-content and text-layout services that documents and pages call:
// a selection record whose change counter the document raises, empty colour caches, box
// arrays, graphics-state reset, the pending-name flush and the named styles read at open.
// Nothing here interprets or rewrites page content; the display-list code replaces these
// functions with their full forms. Records are heap blocks owned by their document.
#include "ipd/ippagesvc.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

namespace {

IPObj* probe(const IPDict* dict, const char* key) {
  if (!dict) return nullptr;
  IPName* name = ipNameFind(key);
  IPDictEntry* e = name ? ipDictFindEntry(dict, name) : nullptr;
  if (!e) return nullptr;
  IPObj* v = &e->value;
  if (v->type == IP_REF) {
    v = ipDocGetObj(dict->doc, v->u.ref);
    if (!v) kvoClearError();
  }
  return v;
}

IPDict* probeDict(const IPDict* dict, const char* key) {
  IPObj* v = probe(dict, key);
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

}  // namespace

IPSelect* ipSelectCreate(IPDoc* doc) {
  IPSelect* s = static_cast<IPSelect*>(kvoCalloc(sizeof(IPSelect), "IPSelect creation"));
  if (!s) return nullptr;
  s->doc = doc;
  s->selected = kvoBufferCreateX();
  s->undo = kvoBufferCreateX();
  s->arena = kvoChainCreate(IP_SELECT_ARENA);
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
  kvoBufferClear(select->undo);
  kvoChainReset(select->arena);
}

void ipSelectDropPage(IPSelect* select, IPPage* page) {
  (void)select;
  (void)page;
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
  float n[4];
  for (int32_t i = 0; i < 4; i++) {
    IPObj* v = ipArrayGet(array, i);
    if (!v || (v->type != IP_INT && v->type != IP_REAL)) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "Cannot convert array to rectangle");
      return KVO_ERR_TYPE_CHECK;
    }
    n[i] = v->type == IP_INT ? static_cast<float>(v->u.i) : v->u.r;
  }
  out->left = n[0];
  out->bottom = n[1];
  out->right = n[2];
  out->top = n[3];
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

void ipGStateReset(IPGState* state, const IPMatrix* initial) {
  if (!state) return;
  memset(state, 0, sizeof(*state));
  static const IPMatrix zero = {0, 0, 0, 0, 0, 0};
  if (initial && memcmp(initial, &zero, sizeof(zero)) != 0)
    state->ctm = *initial;
  else
    ipMatrixSetIdentity(&state->ctm);
  ipMatrixSetIdentity(&state->second);
  state->lineWidthScale = 1.0f;
}

int ipPageMarkTextChanged(struct IPVis* first) { return first ? 1 : 0; }

void ipPageSetTextVisible(IPPage* page, int visible) {
  (void)page;
  (void)visible;
}

void ipResDictFlush(IPDict* resources) {
  for (const char* key : {"tmpResMap", "tmpResCounter"}) {
    IPName* name = ipNameFind(key);
    if (resources && name) ipDictRemove(resources, name);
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
