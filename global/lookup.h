// Lookup lists: sorted tables of "key:value" lines read from a text file, searched with a
// loose, word-aware comparison: case is ignored, a key matches the start of a text up to a
// word boundary, and a plural 's' on either side is tolerated. The Runway engine keeps named
// lists (the word replacements "WordMap", the byline list). A list owns its entries; found
// values point into the list and live as long as it. Failures: 4 memory, 5 a file that
// cannot be opened, 19 an entry index outside the list.
#pragma once
#include <cstdint>

#include "global/date_srep.h"  // LookupList
#include "global/ichar.h"

// Splits a C text into one entry per non-empty line (tag "Lookup struct"); each entry is a
// key, or a key, the separator and a value, converted one unit per byte (UTF-16 after a
// byte-order mark). A line break ends a line; the control units after it (further line
// breaks, tabs) are skipped. Null with error 4 "Not enough memory for lookup list".
LookupList* lookupListParse(const char* text, char16_t separator);
LookupList* lookupListParseColon(const char* text);
// Reads the whole file and parses it with ':' (entries in file order). Null with error 5
// "Failed to open %s - %s" or 4 "Not enough memory for lookup list %s".
LookupList* lookupListRead(const char* path);
// lookupListRead, then the entries sorted by key without case.
LookupList* lookupListLoad(const char* path);
// Sorts the entries by key (up to the separator) without case; 0 or the sort's code.
int lookupListSort(LookupList* list);
// The value of the best entry found anywhere in the text (all-words mode), or null.
const ichar* lookupListFind(const LookupList* list, const ichar* text);
// Searches the sorted list at the start of the text and then at the start of each further
// word. In first-match mode (allWords 0) the first hit wins and *start, *end (may be null)
// get its position in the text and that position plus the key's length (at most the rest of
// the text); in all-words mode the hit at the position with the most leading capitals wins
// (the first one on a tie). The entry's value (after its first separator) or the whole entry
// without one; null for a null, empty or one-unit text or when nothing matches.
const ichar* lookupListFindEx(const LookupList* list, const ichar* text, int allWords, int32_t* start,
                              int32_t* end);
// New copies of the entry's key (tag "Lookup get source") and value (tag "Lookup get
// target"), or of the whole entry and a null value without a separator. 0, 19 for an index
// outside the list, 4.
int lookupListGetEntry(const LookupList* list, int32_t index, istr* key, istr* value);
// Frees the entries and the list; null is ignored.
void lookupListFree(LookupList* list);
