// Form-widget records. The page's list is read once from the AcroForm's Fields tree and the
// page's Annots; every walk keeps a visited set and a depth bound, so loops in Kids or Parent
// chains end. Lookups that fail are no value and leave no error behind.
#include "ipd/ipacroform.h"

#include <cstdlib>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/ippattern.h"
#include "ipd/ipvisual.h"

namespace {

constexpr int32_t kMaxDepth = 64;

IPAcroForm* head(const IPPage* page) { return static_cast<IPAcroForm*>(page->acroForms); }

bool sameDict(const IPDict* a, const IPDict* b) { return a == b || (a && b && a->ref && a->ref == b->ref); }

// The value of an inheritable key: the widget's own, else the nearest along the Parent chain.
IPObj* inherited(IPDict* d, const char* key) {
  ipdm::KeySet seen;
  for (int32_t depth = 0; d && depth < kMaxDepth && seen.add(ipdm::keyOf(d)) == 1; depth++) {
    if (IPObj* v = ipdm::probeQuiet(d, key)) return v;
    d = ipdm::probeQuietDict(d, "Parent");
  }
  return nullptr;
}

uint8_t kindOf(IPDict* widget) {
  IPObj* ft = inherited(widget, "FT");
  if (ipdm::nameIs(ft, "Btn")) return IP_FIELD_BUTTON;
  if (ipdm::nameIs(ft, "Tx")) return IP_FIELD_TEXT;
  if (ipdm::nameIs(ft, "Ch")) return IP_FIELD_CHOICE;
  if (ipdm::nameIs(ft, "Sig")) return IP_FIELD_SIGNATURE;
  return 0;
}

struct Reader {
  IPPage* page;
  uint32_t pageRef;
  IPDict* form;
  IPAcroForm* first = nullptr;
  IPAcroForm* last = nullptr;

  bool listed(IPDict* widget) const {
    for (IPAcroForm* r = first; r; r = r->next)
      if (sameDict(r->widget, widget)) return true;
    return false;
  }

  // A record for the widget at the end of the list, or nothing (another page's widget, no
  // box, no known kind, no memory: reading goes on).
  void add(IPDict* widget, IPDict* parent) {
    uint32_t p = ipWidgetGetPageRef(widget);
    if (p && p != pageRef) return;
    if (listed(widget)) return;
    KVORect rect;
    IPArray* r = ipdm::probeQuietArray(widget, "Rect");
    if (!r || !ipdm::rectFromArray(r, &rect)) return;
    uint8_t kind = kindOf(widget);
    if (!kind) return;
    auto* record = static_cast<IPAcroForm*>(kvoCalloc(sizeof(IPAcroForm), "ipAcroFormCreate"));
    if (!record) {
      kvoClearError();
      return;
    }
    record->kind = kind;
    record->rect = ipRectNormalised(rect);
    IPObj* ff = inherited(widget, "Ff");
    record->flags = ff && ff->type == IP_INT ? static_cast<uint32_t>(ff->u.i) : 0;
    record->widget = widget;
    IPDict* own = ipdm::probeQuietDict(widget, "Parent");
    record->field = own ? own : parent ? parent : widget;
    record->form = form;
    record->pageIndex = ipPageGetIndex(page);
    (last ? last->next : first) = record;
    last = record;
  }

  // Fields items in array order, depth first; an item's own P decides whether it counts.
  void walk(IPArray* items, IPDict* parent, ipdm::KeySet* seen, int32_t depth) {
    if (!items || depth > kMaxDepth) return;
    for (int32_t i = 0; i < ipArrayGetCount(items);) {
      IPObj* item = ipArrayGet(items, i);
      kvoClearError();
      if (!item || item->type != IP_DICT || seen->add(ipdm::keyOf(item->u.dict)) != 1) {
        i++;
        continue;
      }
      IPDict* d = item->u.dict;
      IPObj* p = ipdm::probeRaw(d, "P");
      if (p && p->type == IP_NULL) {
        // A field placed on no page at all goes from the form.
        if (ipArrayDelete(items, i)) {
          kvoClearError();
          i++;
        }
        continue;
      }
      i++;
      if (!p || (p->type == IP_REF && p->u.ref != pageRef)) continue;
      if (IPArray* kids = ipdm::probeQuietArray(d, "Kids"))
        walk(kids, d, seen, depth + 1);
      else
        add(d, parent);
    }
  }
};

}  // namespace

IPAcroForm* ipPageGetAcroFormList(IPPage* page) {
  if (!page) return nullptr;
  if (head(page)) return head(page);
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* pageDict = ipPageGetDict(page);
  if (!doc || !pageDict) return nullptr;
  Reader reader{page, ipDictGetRef(pageDict), ipdm::probeQuietDict(ipDocGetCatalog(doc), "AcroForm")};
  if (reader.form) {
    IPArray* fields = ipdm::probeQuietArray(reader.form, "Fields");
    if (!fields) {
      // A form without fields: the page's widgets are not looked at either.
      kvoClearError();
      return nullptr;
    }
    ipdm::KeySet seen;
    reader.walk(fields, nullptr, &seen, 0);
  }
  IPArray* annots = ipdm::probeQuietArray(pageDict, "Annots");
  for (int32_t i = ipArrayGetCount(annots) - 1; i >= 0; i--) {
    IPObj* a = ipArrayGet(annots, i);
    kvoClearError();
    if (a && a->type == IP_DICT && ipdm::nameIs(a->u.dict, "Subtype", "Widget")) reader.add(a->u.dict, reader.form);
  }
  kvoClearError();
  page->acroForms = reader.first;
  return reader.first;
}

IPAcroForm* ipAcroFormGetNext(const IPAcroForm* record) { return record ? record->next : nullptr; }
uint8_t ipAcroFormGetKind(const IPAcroForm* record) { return record ? record->kind : 0; }
uint32_t ipAcroFormGetFlags(const IPAcroForm* record) { return record ? record->flags : 0; }
KVORect* ipAcroFormGetRect(IPAcroForm* record) { return record ? &record->rect : nullptr; }
IPDict* ipAcroFormGetWidgetDict(const IPAcroForm* record) { return record ? record->widget : nullptr; }
IPDict* ipAcroFormGetFieldDict(const IPAcroForm* record) { return record ? record->field : nullptr; }
int32_t ipAcroFormGetPage(const IPAcroForm* record) { return record ? record->pageIndex : -1; }

IPAcroForm* ipPageFindWidgetRecord(IPPage* page, IPDict* widget) {
  if (!widget) return nullptr;
  for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = r->next)
    if (sameDict(r->widget, widget)) return r;
  return nullptr;
}

IPObj* ipWidgetFindPageEntry(IPDict* d) {
  ipdm::KeySet seen;
  for (int32_t depth = 0; d && depth < kMaxDepth && seen.add(ipdm::keyOf(d)) == 1; depth++) {
    if (IPObj* p = ipdm::probeRaw(d, "P")) return p;
    d = ipdm::probeQuietDict(d, "Parent");
  }
  return nullptr;
}

uint32_t ipWidgetGetPageRef(IPDict* widget) {
  IPObj* p = ipWidgetFindPageEntry(widget);
  return p && p->type == IP_REF ? p->u.ref : 0;
}

IPStream* ipWidgetGetNormalAppearance(IPPage* page, IPAcroForm* record) {
  (void)page;
  if (!record || !record->widget) return nullptr;
  IPDict* ap = ipdm::probeQuietDict(record->widget, "AP");
  IPObj* n = ap ? ipdm::probeQuiet(ap, "N") : nullptr;
  kvoClearError();
  return n && n->type == IP_STREAM ? n->u.stream : nullptr;
}

int ipWidgetGetAppearanceList(IPPage* page, IPAcroForm* record, IPDict* widget, IPVis** out) {
  if (!page || !record || !out) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for ipWidgetGetAppearanceList");
    return KVO_ERR_MISSING_ARGS;
  }
  *out = record->appearance;
  if (record->appearance) return 0;
  IPAcroForm probe = *record;
  if (widget) probe.widget = widget;
  IPStream* stream = ipWidgetGetNormalAppearance(page, &probe);
  IPArray* b = stream ? ipdm::probeQuietArray(ipStreamGetDict(stream), "BBox") : nullptr;
  KVORect box;
  if (!b || !ipdm::rectFromArray(b, &box)) {
    kvoClearError();
    return 0;
  }
  if (!record->arena) {
    record->arena = kvoChainCreate(0x4000);
    if (!record->arena) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  record->appearance = ipParseStreamToList(page, stream, record->arena, nullptr, nullptr);
  kvoClearError();
  record->appearanceBox = ipRectNormalised(box);
  *out = record->appearance;
  return 0;
}

void ipAcroFormFree(IPPage* page, IPAcroForm* record) {
  (void)page;
  if (!record) return;
  kvoChainFree(record->arena);
  free(record);
}

void ipAcroFormFreeList(IPPage* page, IPAcroForm* first) {
  while (first) {
    IPAcroForm* next = first->next;
    ipAcroFormFree(page, first);
    first = next;
  }
}
