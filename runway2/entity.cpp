// Entities of a Runway instance: the table, the standard entities, markup, font patterns and
// the classification of galleys by font. The table owns every entity (name, markup, pattern
// list); ids are slots and are never reused while the instance lives.
#include "runway2/entity.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/iptag.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"

namespace {

// Keeps the entity table of a Runway and uses it to give galleys an entity by their font. Entities
// are created by name, then given flags, markup and font patterns through setters that share the
// checked lookup entityAt; the class tests use a quiet lookup that records no error.
// Classification runs from pageClassifyGalleys through galleyClassify, which takes the dominant
// font from galleyGetFont and asks findEntityForFont for the best pattern. Patterns must therefore
// be added before a page is classified, as a galley without a match keeps the entity it had.
Entity* entityAt(const Runway* r, int32_t id) {
  if (!r || id < 0 || id >= r->entityCount || !r->entities[id]) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Entity id out of range");
    return nullptr;
  }
  return r->entities[id];
}

// Quiet lookup for the class tests.
const Entity* entityPeek(const Runway* r, int32_t id) {
  return r && id >= 0 && id < r->entityCount ? r->entities[id] : nullptr;
}

bool containsNoCase(const char* text, const char* word) {
  size_t n = strlen(word);
  for (const char* p = text; p && *p; p++)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

// Stands in for absent markup, so that after a successful entitySetMarkup the texts are empty
// strings rather than null.
istr emptyIstr() {
  istr t = istrAlloc(1, "Entity markup");
  if (t) t[0] = 0;
  return t;
}

}  // namespace

// Creating a name that already exists returns its id and changes nothing, so callers may ask for
// the same entity repeatedly. The comparison is case-sensitive.
int32_t entityCreate(Runway* r, const char* name) {
  if (!r || !name) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "entityCreate");
    return -1;
  }
  for (int32_t i = 0; i < r->entityCount; i++)
    if (r->entities[i] && strcmp(r->entities[i]->name, name) == 0) return i;
  // The last slot of the table is never filled, so the highest id handed out is
  // RUNWAY_MAX_ENTITIES - 2.
  if (r->entityCount >= RUNWAY_MAX_ENTITIES - 1) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, "Too many entities");
    return -1;
  }
  Entity* e = static_cast<Entity*>(kvoCalloc(sizeof(Entity), "Entity"));
  if (e) e->name = strdup(name);
  if (!e || !e->name) {
    free(e);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for new section");
    return -1;
  }
  // The id equals the slot index; lookups throughout index the table by id and depend on this.
  e->id = r->entityCount;
  r->entities[r->entityCount++] = e;
  return e->id;
}

// An unknown name gives 0, which is also the id of the first entity, so the result alone does not
// show whether the name was found.
int32_t entityFindId(const Runway* r, const char* name) {
  for (int32_t i = 0; r && name && i < r->entityCount; i++)
    if (r->entities[i] && strcmp(r->entities[i]->name, name) == 0) return i;
  return 0;
}

const char* entityGetName(const Runway* r, int32_t id) {
  Entity* e = entityAt(r, id);
  return e ? e->name : nullptr;
}

int entitySetColour(Runway* r, int32_t id, uint32_t colour) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  e->colour = colour;
  return 0;
}

int entitySetChainBreak(Runway* r, int32_t id, int32_t value) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  e->chainBreak = value;
  return 0;
}

// ENTITY_NONE is answered before the table lookup, since 255 is a marker and not a slot, and the
// lookup could record a range error for it.
int32_t entityGetChainBreak(const Runway* r, int32_t id) {
  if (id == ENTITY_NONE) return 0;
  Entity* e = entityAt(r, id);
  return e ? e->chainBreak : 0;
}

int entityChains(const Runway* r, int32_t id) { return entityGetChainBreak(r, id) ? 1 : 0; }

int entitySetWrap(Runway* r, int32_t id) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  e->wrap = 1;
  return 0;
}

// Items without an entity count as wrapping, whereas a bad id gives 0 with a range error recorded.
int32_t entityGetWrap(const Runway* r, int32_t id) {
  if (id == ENTITY_NONE) return 1;
  Entity* e = entityAt(r, id);
  return e ? e->wrap : 0;
}

int entitySetCaption(Runway* r, int32_t id) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  e->caption = 1;
  return 0;
}

int entityGetCaption(const Runway* r, int32_t id, int32_t* flag) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  if (flag) *flag = e->caption;
  return 0;
}

int entitySetMarkup(Runway* r, int32_t id, const char* start, const char* end) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  // All three texts are made before the old ones are released, so running out of memory leaves the
  // entity's previous markup intact.
  istr s = start ? utf8toistrAlloc(start) : emptyIstr();
  istr t = end ? utf8toistrAlloc(end) : emptyIstr();
  istr inner = emptyIstr();
  if (!s || !t || !inner) {
    free(s);
    free(t);
    free(inner);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Entity markup");
    return KVO_ERR_MEMORY;
  }
  // Pointers handed out earlier by entityGetMarkup become invalid here, because that function
  // returns the entity's own strings and not copies.
  free(e->start);
  free(e->end);
  free(e->inner);
  e->start = s;
  e->end = t;
  e->inner = inner;
  e->counter = 0;
  return 0;
}

int entityGetMarkup(const Runway* r, int32_t id, const ichar** start, const ichar** end) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  if (start) *start = e->start;
  if (end) *end = e->end;
  return 0;
}

// A null pattern is stored as "*". A size of 0 means that findEntityForFont does not compare sizes
// for this pattern.
int entityAddFont(Runway* r, int32_t id, const char* pattern, float size) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  EntityFont* f = static_cast<EntityFont*>(kvoCalloc(sizeof(EntityFont), "Entity font"));
  if (f) f->pattern = strdup(pattern ? pattern : "*");
  if (!f || !f->pattern) {
    free(f);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Entity font");
    return KVO_ERR_MEMORY;
  }
  f->size = size;
  // Appended, so that patterns keep the order they were given in.
  EntityFont** tail = &e->fonts;
  while (*tail) tail = &(*tail)->next;
  *tail = f;
  return 0;
}

int entityClearFonts(Runway* r, int32_t id) {
  Entity* e = entityAt(r, id);
  if (!e) return KVO_ERR_RANGE;
  for (EntityFont* f = e->fonts; f;) {
    EntityFont* n = f->next;
    free(f->pattern);
    free(f);
    f = n;
  }
  // Without this reset, a later entityAddFont would walk the freed list to find its tail.
  e->fonts = nullptr;
  return 0;
}

int entityIsPhoto(const Runway* r, int32_t id) {
  const Entity* e = entityPeek(r, id);
  return e && strcasecmp(e->name, "Photo") == 0;
}

// Tests for a part of the name in any case, so both "Headline" and "SubHead" count as heads.
int entityIsHead(const Runway* r, int32_t id) {
  const Entity* e = entityPeek(r, id);
  return e && containsNoCase(e->name, "head");
}

int entityIsByline(const Runway* r, int32_t id) {
  const Entity* e = entityPeek(r, id);
  return e && containsNoCase(e->name, "byline");
}

// "Text" must match exactly, including case, while "body" may occur anywhere in any case.
int entityIsBody(const Runway* r, int32_t id) {
  const Entity* e = entityPeek(r, id);
  return e && (strcmp(e->name, "Text") == 0 || containsNoCase(e->name, "body"));
}

int entityIsCaption(const Runway* r, int32_t id) {
  const Entity* e = entityPeek(r, id);
  return e && e->caption;
}

// In an empty table these take ids 0 to 6 in the order listed, which puts "Text" at 0, the id
// entityFindId also gives for unknown names. In a filled table, entities of the same name are
// reused and their colour is set again.
int entitiesCreateStandard(Runway* r) {
  struct Standard {
    const char* name;
    uint32_t colour;
    bool chainAndWrap;
    bool caption;
  };
  static const Standard kStandard[] = {
      {"Text", 0x0000A0, true, false},      {"Headline", 0xD00000, false, false}, {"BreakOut", 0xD05000, false, false},
      {"SubHead", 0xD05000, false, false},  {"Byline", 0x00D000, false, false},   {"Caption", 0xD030D0, false, true},
      {"Photo", 0x000000, false, false},
  };
  for (const Standard& s : kStandard) {
    int32_t id = entityCreate(r, s.name);
    if (id < 0) return kvoErrorCode();
    r->entities[id]->colour = s.colour;
    if (s.chainAndWrap) r->entities[id]->chainBreak = r->entities[id]->wrap = 1;
    if (s.caption) r->entities[id]->caption = 1;
  }
  return 0;
}

void entityFree(Entity* e) {
  if (!e) return;
  for (EntityFont* f = e->fonts; f;) {
    EntityFont* n = f->next;
    free(f->pattern);
    free(f);
    f = n;
  }
  free(e->name);
  free(e->inner);
  free(e->start);
  free(e->end);
  free(e);
}

void entitiesFromStructure(KVODoc* doc) {
  if (!doc || !doc->runway) return;
  Runway* r = doc->runway;
  int32_t count = 0;
  const char** names = ipDocGetTagCatalogue(doc->ipdoc, &count);
  for (int32_t i = 0; i < count; i++) {
    const char* type = names[i];
    bool known = false;
    // The name is looked up first because entityCreate would return the id of an existing entity,
    // and the markup set below would then overwrite what that entity already has.
    for (int32_t k = 0; k < r->entityCount && !known; k++) known = r->entities[k] && strcmp(r->entities[k]->name, type) == 0;
    if (known) continue;
    // Only name characters reach the markup; anything else (spaces, '<', '>', '&', quotes,
    // controls, bytes of other scripts) becomes '-'.
    char safe[ENTITY_STRUCT_NAME_MAX + 1];
    size_t n = 0;
    for (; type[n] && n < static_cast<size_t>(ENTITY_STRUCT_NAME_MAX); n++) {
      char c = type[n];
      bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
      safe[n] = keep ? c : '-';
    }
    safe[n] = 0;
    // The entity keeps the name as stored in the document; only the markup uses the cleaned form.
    // A type "Table Cell" gives an entity "Table Cell" with the start tag <Table-Cell>.
    int32_t id = entityCreate(r, type);
    if (id < 0) break;
    // The longest text adds "</", ">", a newline and the terminator to the name, 5 characters in
    // all, so the 8 spare ones suffice.
    char start[ENTITY_STRUCT_NAME_MAX + 8], end[ENTITY_STRUCT_NAME_MAX + 8];
    snprintf(start, sizeof(start), "<%s>%s", safe, "\n");
    snprintf(end, sizeof(end), "</%s>%s", safe, "\n");
    if (entitySetMarkup(r, id, start, end)) break;
  }
  // Only the array is released; the entities hold their own copies of the names.
  free(names);
}

namespace {

struct FontMatch {
  int32_t entity;
  size_t length;
  int32_t caption;
};

// Sorts longer patterns first, as the more specific ones, and puts caption entities ahead at equal
// length. Wildcard characters count towards the length.
int compareMatches(const void* a, const void* b) {
  const FontMatch* x = static_cast<const FontMatch*>(a);
  const FontMatch* y = static_cast<const FontMatch*>(b);
  if (x->length != y->length) return x->length > y->length ? -1 : 1;
  if (x->caption != y->caption) return x->caption ? -1 : 1;
  return 0;
}

}  // namespace

// Rank counts from 0 and picks the next best match as it grows. If "Times-Bold", "Times*" and "*"
// all match, their lengths 10, 6 and 1 make ranks 0, 1 and 2, and rank 3 falls back to "Text".
// With no match at all the result is -1 whatever the rank. One entity can take several ranks
// through several patterns.
int32_t findEntityForFont(const Runway* r, const char* fontName, float size, int32_t rank) {
  if (!r || !fontName) return -1;
  FontMatch matches[64];
  int32_t n = 0;
  for (int32_t i = 0; i < r->entityCount && n < 64; i++) {
    const Entity* e = r->entities[i];
    for (const EntityFont* f = e ? e->fonts : nullptr; f && n < 64; f = f->next) {
      if (!kvoWildMatch(fontName, f->pattern, 0)) continue;
      // Sizes up to 0.2 apart still match, so a pattern for 10 accepts 10.1 but not 10.5.
      if (f->size != 0.0f && fabsf(f->size - size) > 0.2f) continue;
      matches[n++] = {i, strlen(f->pattern), e->caption};
    }
  }
  if (n == 0) return -1;
  if (rank >= n) return entityFindId(r, "Text");
  shell_sort(matches, static_cast<size_t>(n), sizeof(FontMatch), compareMatches);
  return matches[rank].entity;
}

// The name returned belongs to one of the galley's words and is not a copy. For one font with 30
// characters at 10.0, 25 at 10.1 and 50 at 12.0, met in that order, the first size totals 55 and
// beats 50, so 10.0 is reported. Without any counted characters the result is null and the size 0.
const char* galleyGetFont(const DItemGalley* g, float* size) {
  if (size) *size = 0.0f;
  if (!g) return nullptr;
  // Characters per (font, size) over the galley's words, sizes within 0.2 counting together;
  // the first font on ties. The words are grouped by font name and exact size first, so each
  // word's count is a sum over the few groups rather than over every word again.
  struct Group {
    const char* font;
    float size;
    int32_t chars;  // characters of the group's own words
    int32_t count;  // characters of every group of its font within 0.2 of its size; -1 not yet
  };
  std::vector<Group> groups;
  std::vector<std::pair<const PageWord*, int32_t>> words;  // each word and its group (-1: no font)
  for (int32_t p = 0; p < g->paraCount; p++) {
    // Lines of successive paragraphs may hang on one chain, so the walk stops at the next
    // paragraph's first line to avoid counting lines twice; the last paragraph runs to the end of
    // its chain.
    const PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
    for (const PageLine* l = g->paras[p]; l && l != stop; l = l->next) {
      for (int32_t k = 0; k < l->wordCount; k++) {
        const PageWord* w = l->words[k];
        int32_t at = -1;
        if (w->fontName) {
          for (size_t i = 0; i < groups.size() && at < 0; i++)
            if (groups[i].size == w->fontSize &&
                (groups[i].font == w->fontName || strcmp(groups[i].font, w->fontName) == 0))
              at = static_cast<int32_t>(i);
          if (at < 0) {
            at = static_cast<int32_t>(groups.size());
            groups.push_back({w->fontName, w->fontSize, 0, -1});
          }
          groups[static_cast<size_t>(at)].chars += static_cast<int32_t>(istrlen(w->chars));
        }
        words.emplace_back(w, at);
      }
    }
  }
  const PageWord* best = nullptr;
  int32_t bestChars = 0;
  for (const auto& [w, at] : words) {
    // A word close to the current best does not replace it, even if its own neighbourhood holds
    // more characters, so the size reported stays that of the earlier word.
    if (best && best->fontName == w->fontName && fabsf(best->fontSize - w->fontSize) < 0.2f) continue;
    if (at < 0) continue;  // no font: no characters
    Group& mine = groups[static_cast<size_t>(at)];
    // The total is worked out once per group, on its first use. Groups can count towards several
    // totals: of 10.0, 10.15 and 10.3, the middle one includes all three, the outer ones only two
    // each.
    if (mine.count < 0) {
      mine.count = 0;
      for (const Group& other : groups)
        if ((other.font == mine.font || strcmp(other.font, mine.font) == 0) &&
            fabsf(other.size - mine.size) < 0.2f)
          mine.count += other.chars;
    }
    // The strict comparison keeps the earlier word on ties.
    if (mine.count > bestChars) {
      bestChars = mine.count;
      best = w;
    }
  }
  if (!best) return nullptr;
  if (size) *size = best->fontSize;
  return best->fontName;
}

// A galley without a font or a matching pattern is left untouched, including its classified mark.
void galleyClassify(const Runway* r, DItemGalley* g, int32_t rank) {
  float size = 0.0f;
  const char* font = galleyGetFont(g, &size);
  if (!font) return;
  int32_t id = findEntityForFont(r, font, size, rank);
  if (id == -1) return;
  g->head.entity = id;
  g->head.classified = 1;
  // Both ends of the link are cleared together so that the chain stays consistent in either
  // direction. Only the link to the next galley is cut; one from a previous galley remains.
  if (entityGetChainBreak(r, id) && g->nextInChain) {
    g->nextInChain->prevInChain = nullptr;
    g->nextInChain = nullptr;
  }
}

// Uses rank 0, the best match for each galley. Cuts made for one galley are already in place when
// later ones are handled.
void pageClassifyGalleys(KVOPage* page) {
  if (!page || !page->galleyInfo || !page->doc) return;
  for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++)
    galleyClassify(page->doc->runway, page->galleyInfo->galleys[i], 0);
}
