// Entities: classes of content (body text, headline, byline, caption, photo ...) that display
// items belong to. Each entity carries the markup written around its items, the font patterns
// that recognise its galleys and the flags that steer story building and output. Entities live
// in the Runway's table (RUNWAY_MAX_ENTITIES slots, one fewer used); an id is its slot and is
// never reused while the Runway lives. ENTITY_NONE (255) stands for no entity. Failures are
// recorded for the calling thread: 19 "Entity id out of range", 28 "Too many entities",
// 4 "No memory for new section".
#pragma once
#include <cstdint>

#include "global/ichar.h"

// A font pattern of an entity: a wildcard pattern over the whole font name and a size (0 for
// any size; otherwise matching within 0.2 points).
struct EntityFont {
  char* pattern;  // owned
  float size;
  EntityFont* next;
};

struct Entity {
  int32_t id;
  char* name;            // owned
  istr inner;            // owned; emptied when the markup is set
  istr start;            // owned start markup
  istr end;              // owned end markup
  int32_t counter;       // cleared when the markup is set
  uint32_t colour;       // 0xRRGGBB for inspection drawings
  int32_t chainBreak;    // a galley classified into it is cut from its chain
  int32_t wrap;          // markup around the whole run of items
  int32_t caption;       // items are captions; wins ties when fonts are classified
  EntityFont* fonts;     // owned list
};

struct DItemGalley;
struct KVODoc;
struct KVOPage;
struct Runway;

// Characters of a structure type name kept in its markup.
constexpr int32_t ENTITY_STRUCT_NAME_MAX = 89;

// The id of the entity of that name (exact match), or a new entity: -1 with 28 "Too many
// entities" when RUNWAY_MAX_ENTITIES - 1 exist, or with 4 "No memory for new section".
int32_t entityCreate(Runway* runway, const char* name);
// Id of the entity of that name; 0 (the id of "Text") when there is none.
int32_t entityFindId(const Runway* runway, const char* name);
// Name (borrowed) or null with 19 "Entity id out of range".
const char* entityGetName(const Runway* runway, int32_t id);
// Setters: 0 or 19 "Entity id out of range".
int entitySetColour(Runway* runway, int32_t id, uint32_t colour);
int entitySetChainBreak(Runway* runway, int32_t id, int32_t value);
int32_t entityGetChainBreak(const Runway* runway, int32_t id);  // 0 for ENTITY_NONE
// The entity lets its galleys chain (the standard "Text" does, the heading classes do not): its
// chain flag; never for ENTITY_NONE or an id out of range.
int entityChains(const Runway* runway, int32_t id);
int entitySetWrap(Runway* runway, int32_t id);
int32_t entityGetWrap(const Runway* runway, int32_t id);        // 1 for ENTITY_NONE
int entitySetCaption(Runway* runway, int32_t id);
int entityGetCaption(const Runway* runway, int32_t id, int32_t* flag);
// Copies the markup (UTF-8; null for empty); the inner text becomes empty and the counter 0.
// 0, 19, or 4.
int entitySetMarkup(Runway* runway, int32_t id, const char* start, const char* end);
// The markup texts (borrowed). 0 or 19.
int entityGetMarkup(const Runway* runway, int32_t id, const ichar** start, const ichar** end);
// Adds a font pattern (wildcards over the whole name; size 0 for any). 0, 19 or 4.
int entityAddFont(Runway* runway, int32_t id, const char* pattern, float size);
int entityClearFonts(Runway* runway, int32_t id);
// Class tests; an invalid id gives false.
int entityIsPhoto(const Runway* runway, int32_t id);    // the name is "Photo" (any case)
int entityIsHead(const Runway* runway, int32_t id);     // the name holds "head" (any case)
int entityIsByline(const Runway* runway, int32_t id);   // the name holds "byline" (any case)
int entityIsBody(const Runway* runway, int32_t id);     // "Text", or the name holds "body"
int entityIsCaption(const Runway* runway, int32_t id);  // the caption flag
// "Text", "Headline", "BreakOut", "SubHead", "Byline", "Caption", "Photo" in this order. 0 or
// the first failure's code.
int entitiesCreateStandard(Runway* runway);
void entityFree(Entity* entity);
// An entity for every structure type name of the document's tag catalogue that is not yet
// one, with the markup "<NAME>\n" and "</NAME>\n": NAME is the type name cut to 89 characters
// with every character other than A-Z a-z 0-9 . _ - written as '-'. A failure ends the pass.
void entitiesFromStructure(KVODoc* doc);
// The entity whose font patterns match the font (whole name, size 0 or within 0.2): -1 for
// none; with matches, the one at the rank after sorting (longer pattern first, then caption
// entities), or "Text" when the rank is not below their number.
int32_t findEntityForFont(const Runway* runway, const char* fontName, float size, int32_t rank);
// The galley's dominant font (the one carrying most characters; borrowed) and its size; null
// with size 0 for an empty galley.
const char* galleyGetFont(const DItemGalley* galley, float* size);
// Classifies the galley by its font: its entity and classified flag; an entity with the
// chain-break flag cuts it from the galley after it in its chain.
void galleyClassify(const Runway* runway, DItemGalley* galley, int32_t rank);
// galleyClassify with rank 0 for every galley of the page.
void pageClassifyGalleys(KVOPage* page);
