// Date macros and word stemming, two small services of the document engine's text tools. The
// date macro target lets the bracketed macro engine expand TODAY, TOMORROW and YESTERDAY into
// the local date, optionally through a strftime format; its callbacks have the shapes of the
// macro engine's target functions, with the module state (one 32-bit day offset, written by
// the match and read by the expansion) as their user data. The stemmer reduces a lower-case
// English word to its Porter stem in place. kvoLookupFindRun finds the first run of a chain of
// word runs that a lookup table knows (the BYLINE macro's search).
#pragma once
#include <cstdint>
#include <ctime>

// The lookup table searched by kvoLookupFindRun: count entries, sorted by their source part
// (case ignored), each a source text and a target text joined by the separator, or a source
// text alone. (The lookup-list module's record; only these fields are read here.)
struct LookupList {
  int32_t count;
  char16_t separator;  // ':'
  char16_t** entries;
  // Whether a key holds '/': 0 not known yet (found by each search), 1 none, 2 some. Set
  // once by the lookup-list parse, since entries never change afterwards.
  uint8_t slashInKeys = 0;
};

// One run of words found on a page: its text (word-break markers U+E000 between the words)
// and the next run of its chain. (The page analysis's record; only these fields are read.)
struct WordRun {
  const char16_t* text;
  WordRun* next;
};

// The word-break marker inside word-run texts.
constexpr char16_t KVO_WORD_BREAK = 0xE000;

// New date macro state (tag "Date srep", offset 0); null with error 4. Freed with free().
int32_t* kvoDateSrepCreate(void);
// Macro name test: 1 for "TODAY", "TOMORROW" or "YESTERDAY" exactly (case-sensitive), storing
// the day offset 0, +1 or -1 in the state; 0 for any other name (the state is left alone).
int dateMatch(const char16_t* name, void* state);
// Writes the local date of now plus the state's day offset as "%d/%m/%Y" at *cursor and
// advances it; the text must be shorter than the room left (end - *cursor), else error 1
// "dateGenerate" and 1. Writes no terminator (the macro engine does).
int dateGenerate(char16_t** cursor, char16_t* end, void* state);
// As dateGenerate with params[0] as the strftime format. More than one parameter: error 7
// "Too many parameters for date macro" and 7. A format that cannot be converted to 8 bits
// (error 1 "istrtoc") or an empty result gives the thread's current error code.
int dateGenerateFormat(char16_t** cursor, char16_t* end, int count, char16_t** params, void* state);
// The broken-down local time (with its daylight-saving flag) of now plus dayOffset days.
void dateLocalTime(struct tm* out, int32_t dayOffset);
// The same from a given time instead of now.
void dateLocalTimeAt(struct tm* out, time_t now, int32_t dayOffset);

// Reduces a zero-terminated word of lower-case ASCII letters to its Porter stem in place, as
// the algorithm's reference implementation does (words under three letters stay as they are).
void kvoPorterStem(char* word);

// A new copy of the text (tag "convertWordBreak", caller frees) without its word-break markers
// U+E000; null for a null text or with error 4.
char16_t* convertWordBreak(const char16_t* text);

// Walks the chain from run; for each run searches table with the run's text less its
// word-break markers, trying every word position. The first run with a result is returned and
// *target receives the entry's target text (inside the table, valid while it lives). Null
// (target untouched) for a null chain or when no run matches.
WordRun* kvoLookupFindRun(WordRun* run, const LookupList* table, const char16_t** target);
