// Form-widget records. The normal appearance is looked up in the widget dictionary each time
// (references resolved); a lookup that fails is no appearance and leaves no error behind.
#include "ipd/ipacroform.h"

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"

IPStream* ipWidgetGetNormalAppearance(IPPage* page, IPAcroForm* record) {
  (void)page;
  if (!record || !record->widget) return nullptr;
  IPDict* ap = ipdm::probeQuietDict(record->widget, "AP");
  IPObj* n = ap ? ipdm::probeQuiet(ap, "N") : nullptr;
  kvoClearError();
  return n && n->type == IP_STREAM ? n->u.stream : nullptr;
}
