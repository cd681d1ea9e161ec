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
