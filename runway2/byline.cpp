// BYLINE: the author line of a story, found through the lookup list "Byline" in the lines of
// the "Byline" items, else of the "Headline" and "SubHead" items, in display-item order.
#include <cstdlib>

#include "global/kvoError.h"
#include "global/lookup.h"
#include "global/srep.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoPage.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

int match(const ichar* name, void*) { return istrcmpc(name, "BYLINE") == 0; }

// The first value the list finds in a line of a galley of one of the entities.
const ichar* findIn(const Runway* r, const LookupList* list, const int32_t* entities, int n) {
  int32_t count = 0;
  void** items = runwayGetDisplayItems(r, &count);
  for (int32_t i = 0; i < count; i++) {
    auto* item = static_cast<DItem*>(items[i]);
    if (!item || item->kind != DITEM_GALLEY) continue;
    bool wanted = false;
    for (int e = 0; e < n; e++) wanted = wanted || item->entity == entities[e];
    if (!wanted) continue;
    auto* g = reinterpret_cast<DItemGalley*>(item);
    for (int32_t p = 0; p < g->paraCount; p++) {
      for (const PageLine* l = g->paras[p]; l; l = l->next) {
        if (const ichar* value = lookupListFind(list, l->text)) return value;
      }
    }
  }
  return nullptr;
}

int expand(ichar** cursor, ichar* end, void* data) {
  auto* r = static_cast<Runway*>(data);
  if (int rc = macroCheckDocument(r, "BYLINE")) return rc;
  const LookupList* list = runwayFindWordMap(r, "Byline");
  if (!list) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "BYLINE macro requires look up table");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  const int32_t bylines[] = {entityFindId(r, "Byline")};
  const int32_t heads[] = {entityFindId(r, "Headline"), entityFindId(r, "SubHead")};
  const ichar* value = findIn(r, list, bylines, 1);
  if (!value) value = findIn(r, list, heads, 2);
  if (!value) return 0;
  if (srepWrite(cursor, end, value)) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "BYLINE macro");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

}  // namespace

void bylineMacroRegister(Runway* runway) { macroAddRunwayTarget(runway, match, expand, nullptr); }
