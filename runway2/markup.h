// Markup records: the texts an output style writes around one kind of content (a section such
// as a page, galley or table cell, or a character attribute such as bold, a colour or a link).
// Output styles keep a table of 23 section records and one of 32 character records; the
// translation templates keep 32 of their own. Texts may hold macros, expanded when written; the
// nesting level orders records that open or close together (lower levels are outer).
// A record's settings section holds "Start", "Prefix", "Suffix", "End" and "Nesting Level".
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct prefs;

struct Markup {
  const char* name;     // settings section of the record (not owned); null beyond the table
  istr prefix;          // owned
  istr start;           // owned; written when the element opens
  istr end;             // owned; written when the element closes
  istr suffix;          // owned
  int32_t forceOutput;  // section records: 1 writes the texts even while section output is off
  int32_t nesting;      // lower levels are outer elements
  int32_t runState;     // 0 at creation; kept by the translation run markup
};

// Records of a character-markup table.
constexpr int32_t MARKUP_CHAR_COUNT = 32;
// Section name of character record index (0 "BOLD MARKUP" .. 31 "HREF MARKUP"), null outside.
const char* markupCharName(int32_t index);

// count zeroed records (tag "Markup"), each with empty start and end and the name at its index
// in the character table. Null when the allocation fails (error 4 "Markup").
Markup* markupCreate(int32_t count);
// Frees the four texts and clears them.
void markupClear(Markup* record);
// Clears every record and frees the array; null is ignored.
void markupFree(Markup* array, int32_t count);
// Start and end from byte texts (Latin-1; empty for null), the nesting level stored. 0, or 4
// with the record unchanged.
int markupSetC(Markup* record, const char* start, const char* end, int32_t nesting);
// Each text copied (empty for null), replacing the old one; the nesting level stored. 0, or 4
// with the record unchanged.
int markupSet(Markup* record, const ichar* start, const ichar* prefix, const ichar* suffix, const ichar* end,
              int32_t nesting);
// For each of the 32 character sections that has a "Start" key, the record at that index gets
// Start, Prefix, Suffix, End (missing ones empty) and "Nesting Level" (0 when missing); other
// records keep their texts. 0 or 4 (the records read so far are kept).
int markupLoad(Markup* array, const prefs* settings);
// For each of the 32 character sections writes "Start", "End" and "Nesting Level" of the record
// at that index (not Prefix and Suffix). 0 or the settings writer's code.
int markupSave(const Markup* array, prefs* settings);
