// Pro formas and their schemes, and the galley tests of the story building. Pro formas are heap
// records of the Runway's table, freed with the Runway.
#include "runway2/proForma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"
#include "global/srep.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"

namespace {

// Keeps the Runway's table of pro formas, each a pattern with a list of entity schemes, and
// provides the item search and galley tests used with them. A pro forma's id is its index in the
// table. proFormaCreateDefault shows the order of calls: create the record, set its pattern, then
// let schemesBuild expand the patterns in check-only mode with each pro forma made current in
// turn. The search and the tests below read display items and galleys without changing them.
constexpr char kStory[] = "Story";

ProForma* proFormaAt(const Runway* r, int32_t id) {
  return r && id >= 0 && id < r->proFormaCount ? r->proFormas[id] : nullptr;
}

int badId(const char* message) {
  KVO_SET_ERROR(KVO_ERR_RANGE, "%s", message);
  return KVO_ERR_RANGE;
}

// Every line of one galley, paragraph by paragraph.
template <typename Fn>
bool allLines(const DItemGalley* g, Fn fn) {
  // Empty paragraphs are passed over, and a galley without lines yields true.
  for (int32_t p = 0; p < g->paraCount; p++)
    for (const PageLine* l = g->paras[p]; l; l = l->next)
      if (!fn(l)) return false;
  return true;
}

const char* firstFontName(const DItemGalley* g) {
  for (int32_t p = 0; p < g->paraCount; p++)
    if (const PageLine* l = g->paras[p]) return l->firstFont;
  return nullptr;
}

}  // namespace

// ---- pro formas

int32_t proFormaCreate(Runway* r) {
  if (!r) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "Runway NULL for kvoProFormaCreate");
    return -1;
  }
  // The name is fixed, so a second call returns the existing id instead of adding another record.
  for (int32_t i = 0; i < r->proFormaCount; i++)
    if (r->proFormas[i] && strcmp(r->proFormas[i]->name, kStory) == 0) return i;
  // The test stops one short of the table size, so the last slot is never filled.
  if (r->proFormaCount >= RUNWAY_MAX_PROFORMAS - 1) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, "Too many proFormas");
    return -1;
  }
  auto* p = static_cast<ProForma*>(kvoCalloc(sizeof(ProForma), "ProForma"));
  char* name = p ? strdup(kStory) : nullptr;
  if (!p || !name) {
    free(p);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for new proForma");
    return -1;
  }
  p->name = name;
  p->id = r->proFormaCount;
  r->proFormas[r->proFormaCount++] = p;
  return p->id;
}

const char* proFormaGetName(const Runway* r, int32_t id) {
  const ProForma* p = proFormaAt(r, id);
  return p ? p->name : nullptr;
}

// The caller gets the record's own string, not a copy; it becomes invalid when proFormaSetPattern
// replaces it or the record is freed.
int proFormaGetPattern(const Runway* r, int32_t id, const ichar** pattern) {
  const ProForma* p = proFormaAt(r, id);
  if (!p) return badId("ProForma id out of range");
  if (pattern) *pattern = p->pattern;
  return 0;
}

int proFormaSetPattern(Runway* r, int32_t id, const ichar* pattern) {
  if (!r) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "Runway NULL for kvoProFormaCreate");
    return KVO_ERR_MISSING_ARGS;
  }
  ProForma* p = proFormaAt(r, id);
  if (!p) return badId("ProForma id out of range");
  // The copy is made before the old pattern is freed, so a failure changes nothing and the
  // record's own pattern may be passed in. A null pattern is stored as an empty string. The
  // schemes still describe the old pattern until schemesBuild runs.
  istr copy = istrdupTag(pattern ? pattern : u"", "ProForma");
  if (!copy) return KVO_ERR_MEMORY;
  free(p->pattern);
  p->pattern = copy;
  return 0;
}

// The list takes over the node, and schemeListFree will release it. New nodes go to the front, so
// the order is the reverse of adding and schemeFind meets the latest node of an entity first.
int proFormaAddScheme(Runway* r, int32_t id, SchemeNode* node) {
  ProForma* p = proFormaAt(r, id);
  if (!p) return badId("Invalid ProForma id");
  if (node) {
    node->next = p->schemes;
    p->schemes = node;
  }
  return 0;
}

SchemeNode* proFormaGetSchemes(const Runway* r, int32_t id) {
  const ProForma* p = proFormaAt(r, id);
  if (!p) {
    badId("Invalid proforma id");
    return nullptr;
  }
  return p->schemes;
}

int proFormaCreateDefault(Runway* r) {
  int32_t id = proFormaCreate(r);
  if (id < 0) return kvoErrorCode();
  int rc = proFormaSetPattern(r, id, PROFORMA_DEFAULT_PATTERN);
  return rc ? rc : schemesBuild(r);
}

// The table slot is not cleared, so the caller must drop its pointer.
void proFormaFree(ProForma* p) {
  if (!p) return;
  free(p->name);
  free(p->pattern);
  schemeListFree(p->schemes);
  free(p->text);
  free(p);
}

ProForma* proFormaCurrent(const Runway* r) { return r ? proFormaAt(r, r->currentProForma) : nullptr; }

int proFormaHasEntity(const ProForma* p, int32_t entity) {
  return p && schemeFind(p->schemes, entity) != nullptr;
}

// ---- schemes

SchemeNode* schemeCreate(int32_t entity, int32_t mode) {
  auto* node = static_cast<SchemeNode*>(kvoCalloc(sizeof(SchemeNode), "Scheme"));
  if (!node) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Cannot create scheme");
    return nullptr;
  }
  node->entity = entity;
  node->mode = mode;
  return node;
}

void schemeListFree(SchemeNode* first) {
  while (first) {
    SchemeNode* next = first->next;
    free(first);
    first = next;
  }
}

SchemeNode* schemeFind(SchemeNode* first, int32_t entity) {
  for (SchemeNode* n = first; n; n = n->next)
    if (n->entity == entity) return n;
  return nullptr;
}

// A character that is no modifier means exactly one, so the caller may pass whatever follows the
// entity.
int32_t schemeModeOf(ichar c) {
  switch (c) {
    case u'?': return SCHEME_OPTIONAL;
    case u'*': return SCHEME_ANY;
    case u'+': return SCHEME_SOME;
    default: return SCHEME_ONE;
  }
}

// Rebuilds the schemes of all pro formas, not just the newest. The expansion needs a current
// document, so an empty one stands in for the run and the previous one is put back afterwards.
int schemesBuild(Runway* r) {
  if (!r || !r->srep) return KVO_ERR_INVALID_ARG;
  OutputMap* map = kvoOutputMapCreate();
  auto* dummy = static_cast<KVODoc*>(kvoCalloc(sizeof(KVODoc), "Dummy Document"));
  if (!map || !dummy) {
    kvoOutputMapFree(map);
    free(dummy);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No room for blank document");
    return KVO_ERR_MEMORY;
  }
  dummy->runway = r;
  // There is no page behind this document, and -1 says so to code that asks for the current page.
  dummy->currentPage = -1;
  KVODoc* previous = runwayGetCurrentDoc(r);
  int32_t previousProForma = r->currentProForma;
  runwaySetCurrentDoc(r, dummy);
  runwaySetCheckOnly(r, 1);
  int rc = 0;
  for (int32_t id = 0; id < r->proFormaCount && !rc; id++) {
    ProForma* p = r->proFormas[id];
    // Code that runs during the expansion finds the pro forma being built through proFormaCurrent.
    r->currentProForma = id;
    dummy->outputMap = map;
    // The old list goes first; otherwise a second build would add to the schemes of the first.
    schemeListFree(p->schemes);
    p->schemes = nullptr;
    // The expanded text is not used, so a minimal buffer serves.
    ichar unit[2];
    int32_t length = 1;
    rc = srepExpand(r->srep, unit, &length, p->pattern ? p->pattern : u"", map);
    if (rc) {
      // The message is copied first, because setting the new error may overwrite the text it
      // quotes.
      char message[512];
      snprintf(message, sizeof message, "%s", kvoErrorMessage());
      KVO_SET_ERROR(rc, "Scheme failed in '%s'; %s\n", p->name, message);
    }
  }
  // A failed expansion ends the loop rather than returning, so the Runway's state is restored on
  // that path as well.
  r->currentProForma = previousProForma;
  kvoOutputMapFree(map);
  free(dummy);
  runwaySetCurrentDoc(r, previous);
  runwaySetCheckOnly(r, 0);
  return rc;
}

// ---- display items of an entity

DItem* findNextEntityItem(Runway* r, int32_t entity, DItemGalley* tempGalley, PageLine* tempLine) {
  (void)tempGalley;
  (void)tempLine;
  int32_t count = 0;
  void** items = runwayGetDisplayItems(r, &count);
  for (int32_t i = 0; i < count; i++) {
    auto* item = static_cast<DItem*>(items[i]);
    if (!item || item->output) continue;
    // Entity 0 accepts any other kind of item, but a galley must match the entity exactly.
    if (item->kind == DITEM_GALLEY) {
      if (item->entity == entity) return item;
      continue;
    }
    if (entity == 0 || item->entity == entity) return item;
  }
  return nullptr;
}

// ---- galley tests

int galleyHasOneFont(const DItemGalley* galley) {
  if (!galley) return 0;
  const char* font = firstFontName(galley);
  // No font name to compare with counts as one font, as in a galley without lines.
  if (!font) return 1;
  // The first galley sets the font, and the whole chain must agree with it. Names are compared,
  // not sizes, and words without a font name are ignored.
  for (const DItemGalley* g = galley; g; g = g->nextInChain) {
    bool same = allLines(g, [font](const PageLine* l) {
      for (int32_t w = 0; w < l->wordCount; w++) {
        const char* name = l->words[w] ? l->words[w]->fontName : nullptr;
        if (name && strcmp(name, font) != 0) return false;
      }
      return strcmp(l->firstFont, font) == 0;
    });
    if (!same) return 0;
  }
  return 1;
}

int galleyIsHeadline(const DItemGalley* galley) {
  if (!galley) return 0;
  const KVOPage* page = galley->head.page;
  const Runway* r = page && page->doc ? page->doc->runway : nullptr;
  // A classified head entity decides at once, before the exclusion and font tests.
  if (galley->head.classified && entityIsHead(r, galley->head.entity)) return 1;
  if (galley->excluded || !galleyHasOneFont(galley)) return 0;
  float size = 0;
  if (!galleyGetFont(galley, &size)) return 0;
  float base = page && page->doc ? page->doc->stats.baseSize : 0.0f;
  // The text must be over 5 % larger than the base: with base 10, size 11 is a headline and 10.4
  // is not. Without a document the base is 0, so any positive size passes.
  return size > base * 1.05f;
}
