// The entity macro: every entity name, with an optional mode character ('?', '*', '+'), is a
// macro. In check-only mode (while the schemes of the pro formas are built) it adds a scheme
// node to the current pro forma; expanded for real it writes the display items of its entity
// that are not yet written, through a memory nozzle, with the entity's markup around the run
// when the entity wraps.
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoMemNozzle.h"
#include "global/kvoOutputMap.h"
#include "global/nozzle.h"
#include "global/srep.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/macros.h"
#include "runway2/proForma.h"
#include "runway2/runway.h"
#include "runway2/output.h"

// The entity markup writer of the export's text output; linked in with the output side.

namespace {

// User data of the target (tag "Entity macro").
struct EntityMacro {
  int32_t entity;
  int32_t mode;
  Srep* srep;
  Runway* runway;
};

// Markup expansions nested inside the match (markup holding entity macros); bounds a markup
// that names its own entity.
thread_local int tMarkupDepth = 0;
constexpr int kMaxMarkupDepth = 8;

// Expands a markup text in check-only mode so that entity macros inside it add their nodes.
void expandMarkupForScheme(Runway* r, const ichar* text) {
  if (!text || !*text || tMarkupDepth >= kMaxMarkupDepth) return;
  OutputMap* map = kvoOutputMapCreate();
  if (!map) return;
  Srep* engine = r->srep;
  OutputMap* savedMap = engine->map;
  int32_t savedDepth = engine->depth;
  tMarkupDepth++;
  ichar unit[2];
  int32_t length = 1;
  (void)srepExpand(engine, unit, &length, text, map);
  tMarkupDepth--;
  engine->map = savedMap;
  engine->depth = savedDepth;
  engine->checkOnly = 1;
  kvoOutputMapFree(map);
}

int match(const ichar* name, void* data) {
  auto* m = static_cast<EntityMacro*>(data);
  Runway* r = m->runway;
  char text[128];
  if (istrtoUTF8(text, sizeof text, name) == 0) return 0;
  size_t n = strlen(text);
  int32_t mode = SCHEME_ONE;
  if (n > 1 && (text[n - 1] == '*' || text[n - 1] == '+' || text[n - 1] == '?')) {
    mode = schemeModeOf(static_cast<ichar>(text[n - 1]));
    text[--n] = 0;
  }
  int32_t entity = -1;
  for (int32_t id = 0; id < r->entityCount; id++) {
    if (r->entities[id] && strcmp(r->entities[id]->name, text) == 0) {
      entity = id;
      break;
    }
  }
  if (entity < 0) return 0;
  m->entity = entity;
  m->mode = mode;
  if (runwayGetCheckOnly(r)) {
    if (SchemeNode* node = schemeCreate(entity, mode)) {
      if (proFormaAddScheme(r, r->currentProForma, node)) free(node);
    }
    const ichar* start = nullptr;
    const ichar* end = nullptr;
    if (entityGetMarkup(r, entity, &start, &end) == 0) {
      expandMarkupForScheme(r, start);
      expandMarkupForScheme(r, end);
    }
    kvoClearError();
  }
  return 1;
}

// Writes the entity's items into the nozzle on top of the stack.
int writeItems(Runway* r, SchemeNode* node) {
  int32_t wrap = entityGetWrap(r, node->entity);
  KVOStyle* style = runwayGetCurrentStyle(r);
  bool opened = false;
  KVODoc* doc = nullptr;
  DItemGalley tempGalley;
  PageLine* tempLine = nullptr;
  memset(&tempGalley, 0, sizeof tempGalley);
  while (DItem* item = findNextEntityItem(r, node->entity, &tempGalley, tempLine)) {
    KVOPage* page = item->page;
    doc = page ? page->doc : nullptr;
    if (doc) {
      runwaySetCurrentDoc(r, doc);
      doc->currentPage = page->index;
      page->currentRect = item->rect;
      if (entityIsPhoto(r, item->entity)) page->currentItem = item;
    }
    if (wrap && !opened) {
      if (int rc = outputEntityMarkup(doc, style, node->entity, 1)) return rc;
      opened = true;
    }
    if (node->count > 0 && (node->mode == SCHEME_OPTIONAL || node->mode == SCHEME_ONE)) break;
    if (int rc = ditemOutput(item, style, wrap)) return rc;
    node->count++;
  }
  if (opened) return outputEntityMarkup(doc, style, node->entity, 0);
  return 0;
}

int expand(ichar** cursor, ichar* end, void* data) {
  auto* m = static_cast<EntityMacro*>(data);
  Runway* r = m->runway;
  ProForma* p = proFormaCurrent(r);
  SchemeNode* node = nullptr;
  if (p) node = m->entity == 0 ? p->schemes : schemeFind(p->schemes, m->entity);
  if (!node) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "Entity '%s' not in scheme for '%s'", entityGetName(r, m->entity),
                  p ? p->name : "");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  nozzle* n = kvoMemNozzleCreate();
  if (!n) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Could not create Memory Nozzle");
    return KVO_ERR_MEMORY;
  }
  if (int rc = runwayPushNozzle(r, n)) {
    kvoNozzleClose(n);
    return rc;
  }
  int rc = writeItems(r, node);
  int32_t units = 0;
  ichar* text = kvoMemNozzleGetText(n, &units);
  runwayPopNozzle(r);
  if (!rc && !text) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (!rc) rc = srepWrite(cursor, end, text);
  free(text);
  return rc;
}

}  // namespace

void entityMacroRegister(Runway* runway) {
  auto* m = static_cast<EntityMacro*>(kvoCalloc(sizeof(EntityMacro), "Entity macro"));
  if (!m) return;
  m->srep = runway->srep;
  m->runway = runway;
  SrepTarget* target = srepCreateTarget(match, expand, nullptr, m);
  if (!target) {
    free(m);
    return;
  }
  target->mapOutput = 0;
  target->ownsData = 1;
  macroAddTarget(runway, target);
}
