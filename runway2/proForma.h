// Pro formas: the pattern of a story, a text of entity macros such as
// "[Headline*][SubHead*][Byline][Text*][Photo*]". Run once in check-only mode, the entity macros
// record the pro forma's scheme: which entities the story holds and how often each may occur
// (the story building of the page analysis consults it); expanded for real, each entity macro
// writes the display items of its entity not yet written. Pro formas live in the Runway's table
// (RUNWAY_MAX_PROFORMAS slots, one fewer used). This module also holds the galley tests the
// story building uses. Failures are recorded for the calling thread.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct DItem;
struct DItemGalley;
struct PageLine;
struct Runway;

// Scheme node modes: '?' optional, none exactly one, '*' any number, '+' one or more.
enum SchemeMode : int32_t { SCHEME_OPTIONAL = 0, SCHEME_ONE = 1, SCHEME_ANY = 2, SCHEME_SOME = 3 };

// One entity of a pro forma's scheme (tag "Scheme"); lists are built at the head, so a list
// holds its pattern's entities in reverse order.
struct SchemeNode {
  int32_t entity;
  int32_t mode;    // SchemeMode
  int32_t count;   // items written for the node in the current output
  SchemeNode* next;
};

// A pro forma (tag "ProForma").
struct ProForma {
  int32_t id;
  char* name;            // owned, "Story"
  istr pattern;          // owned
  SchemeNode* schemes;   // owned
  istr text;             // owned further text
};

// The default pattern.
constexpr const char16_t PROFORMA_DEFAULT_PATTERN[] = u"[Headline*][SubHead*][Byline][Text*][Photo*]";

// The id of the pro forma named "Story", or a new one of that name: -1 with 10 "Runway NULL for
// kvoProFormaCreate" without a Runway, 28 "Too many proFormas", or 4 "No memory for new
// proForma".
int32_t proFormaCreate(Runway* runway);
// Name (borrowed) or null.
const char* proFormaGetName(const Runway* runway, int32_t id);
// The pattern (borrowed) in *pattern: 0 or 19 "ProForma id out of range".
int proFormaGetPattern(const Runway* runway, int32_t id, const ichar** pattern);
// Stores a copy: 0, 10 without a Runway, 19 "ProForma id out of range", 4.
int proFormaSetPattern(Runway* runway, int32_t id, const ichar* pattern);
// Puts the node at the head of the pro forma's scheme list: 0 or 19 "Invalid ProForma id".
int proFormaAddScheme(Runway* runway, int32_t id, SchemeNode* node);
// First node, or null (19 "Invalid proforma id" for a bad id).
SchemeNode* proFormaGetSchemes(const Runway* runway, int32_t id);
// "Story" with the default pattern and its schemes built. 0 or the error code.
int proFormaCreateDefault(Runway* runway);
void proFormaFree(ProForma* proForma);
// The Runway's current pro forma, or null.
ProForma* proFormaCurrent(const Runway* runway);
// Whether the pro forma's scheme lists the entity.
int proFormaHasEntity(const ProForma* proForma, int32_t entity);

// New node, or null with 4 "Cannot create scheme".
SchemeNode* schemeCreate(int32_t entity, int32_t mode);
void schemeListFree(SchemeNode* first);
SchemeNode* schemeFind(SchemeNode* first, int32_t entity);
// '?' 0, '*' 2, '+' 3, anything else 1.
int32_t schemeModeOf(ichar c);
// Expands every pro forma's pattern in check-only mode against a dummy document so that the
// entity macros record its scheme. 0, or the failure's code with "Scheme failed in '%s'; %s\n".
int schemesBuild(Runway* runway);

// Registers the entity macro: every entity name (with an optional mode character) is a macro.
void entityMacroRegister(Runway* runway);
// The next display item of the Runway's list not yet written that belongs to the entity (any
// item for entity 0 that is not a galley); a galley of another entity is passed over (its lines
// carry no entity runs). Null when none is left.
DItem* findNextEntityItem(Runway* runway, int32_t entity, DItemGalley* tempGalley, PageLine* tempLine);

// A headline galley: classified into a head entity; otherwise not excluded, in one font, and
// larger than 1.05 times the document's base size.
int galleyIsHeadline(const DItemGalley* galley);
// Every line of the galley and of the galleys chained after it starts in the font of the
// galley's first line.
int galleyHasOneFont(const DItemGalley* galley);
