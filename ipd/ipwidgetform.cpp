// Widget display lists (see ipwidgetform.h).
#include "ipd/ipwidgetform.h"

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfstream.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipvisual.h"

void ipVisListFreeGalleys(IPVis* first) {
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_GROUP || v->groupKind != IP_GROUP_GALLEY) continue;
    // The lines live in the page's text arena: the galley lets go of them.
    auto* g = reinterpret_cast<galley*>(v);
    g->first = nullptr;
    g->spare = nullptr;
  }
}

bool ipVisIsWidgetGroup(const IPVis* object) {
  return object && object->type == IP_VIS_GROUP && object->groupKind == IP_GROUP_INTERACTIVE;
}

IPDict* ipWidgetGetAppearanceStream(IPDict* widget, IPPage* page) {
  (void)page;
  if (!widget) return nullptr;
  IPObj* ap = ipdm::probeQuiet(widget, "AP");
  if (!ap) return nullptr;
  if (ap->type != IP_DICT) {
    IP_ERR(KVO_ERR_FORMAT, "AcroForm Text Field appearance dict");
    return nullptr;
  }
  IPObj* n = ipdm::probeQuiet(ap->u.dict, "N");
  if (!n) return nullptr;
  if (n->type == IP_STREAM) return ipStreamGetDict(n->u.stream);
  if (n->type != IP_DICT) return nullptr;
  const char* as = ipdm::probeName(widget, "AS");
  IPObj* entry = as ? ipdm::probeQuiet(n->u.dict, as) : nullptr;
  kvoClearError();
  return entry && entry->type == IP_STREAM ? ipStreamGetDict(entry->u.stream) : nullptr;
}
