// Markup records: the texts an output style or a translation template writes around one kind
// of content (a section such as a page or a paragraph, or a character attribute such as bold
// or a colour), with the nesting level that orders records opening or closing together.
// Records come in tables made by markupCreate; each record's name is the settings section it
// is read from (see MARKUP_SECTION_NAMES). Texts are owned by their record and replaced as a
// whole; start and end are never null after markupCreate. Failures are recorded for the
// calling thread: 4 "Markup".
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct prefs;

struct Markup {
  const char* name;      // settings section of the record (not owned)
  istr prefix;           // owned, may be null
  istr start;            // written when the element opens
  istr end;              // written when it closes
  istr suffix;           // owned, may be null
  int32_t forceOutput;   // section records: 1 writes the texts even while section output is off
  int32_t nestingLevel;  // lower levels are outer elements
  int32_t runState;      // 0 at creation; kept by the translation run markup
};

// Character markup records (index into a 32-record table).
enum MarkupIndex : int32_t {
  MARKUP_BOLD = 0,
  MARKUP_ITALIC = 1,
  MARKUP_MONO = 2,
  MARKUP_SERIF = 3,
  MARKUP_SANS = 4,
  MARKUP_SUPER = 5,
  MARKUP_SUB = 6,
  MARKUP_HIGHLIGHT = 7,
  MARKUP_COLOUR = 8,
  MARKUP_COLOUR_ID = 9,
  MARKUP_IS_RAW_CHAR = 10,
  MARKUP_CLASS_SPAN = 11,
  MARKUP_FOOTNOTE_REF = 12,
  MARKUP_HREF = 31,
};
constexpr int32_t MARKUP_TABLE_SIZE = 32;
// The settings sections of the 32 records, in table order.
extern const char* const MARKUP_SECTION_NAMES[MARKUP_TABLE_SIZE];

// count records, cleared, each with empty start and end and the table name of its index
// (null beyond the table). Null with 4 "Markup" when memory runs out.
Markup* markupCreate(int32_t count);
// Frees the four texts of the record and clears them (null pointers afterwards).
void markupClear(Markup* record);
// Clears every record and frees the array. Null is ignored.
void markupFree(Markup* records, int32_t count);
// Start and end from byte strings (Latin-1; empty for null) and the nesting level. 0 or 4.
int markupSetC(Markup* record, const char* start, const char* end, int32_t level);
// Each text copied from an istr (empty for null), replacing the old one, and the level. 0 or 4.
int markupSet(Markup* record, const ichar* start, const ichar* prefix, const ichar* suffix, const ichar* end,
              int32_t level);
// For each of the 32 sections in order that has a "Start" key: Start, Prefix, Suffix, End
// (missing ones empty) and "Nesting Level" (0 when missing). Records of sections without
// "Start" keep their texts. 0 or 4.
int markupLoad(Markup* records, const prefs* settings);
// Writes "Start", "End" and "Nesting Level" of each of the 32 records into its section.
// 0 or the settings writer's code.
int markupSave(const Markup* records, prefs* settings);
