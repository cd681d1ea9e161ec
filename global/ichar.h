// istr: the engine's text type, a zero-terminated array of UTF-16 code units (char16_t).
// Every piece of user-visible text travels as an istr. This module holds the string
// functions on it: lengths, copies, comparisons, searching, wildcard find and replace,
// case changes, white-space and escape edits, predicates, hashing, debug snippets and
// ligature expansion. Functions work unit by unit (a surrogate pair is two units) and
// lengths are counted in units without the terminator. New texts come from kvoMalloc under
// a tag naming the creating function; the caller owns them and releases them with free().
// Allocating functions return null with error 4 recorded when memory is exhausted; in-place
// functions cannot fail. Character classes and case mappings are those of icharconv.h.
// Everything here is reentrant except the snippet functions, whose result lies in the
// global record's scratch buffer (overwritten by the next snippet, on any thread).
#pragma once
#include <cstddef>
#include <cstdint>

typedef char16_t ichar;  // one UTF-16 code unit
typedef char16_t* istr;  // zero-terminated text of units

struct CodeString;

// ---- basics ----
// Length in units; null gives 0.
size_t istrlen(const ichar* text);
// Copies source with its terminator; returns the units copied (without the terminator).
size_t istrcpy(ichar* dest, const ichar* src);
// Copies at most n units; the terminator is written only when fewer than n units were
// copied. n = 0 does nothing. Returns dest.
ichar* istrncpy(ichar* dest, const ichar* src, size_t n);
// Appends src at the end of dest (which must have room). Returns dest.
ichar* istrcat(ichar* dest, const ichar* src);
// Uninitialised room for units units under the tag; null with error 4 (the tag as its message)
// when the size does not fit or memory runs out. Caller frees.
ichar* istrAlloc(size_t units, const char* tag);
// New copy (tag "istrdup"); null gives null. Caller frees.
ichar* istrdup(const ichar* text);
// New copy allocated with an empty tag; null gives null. Caller frees.
ichar* istrdupNoTag(const ichar* text);
// New copy allocated under the caller's tag (the message of error 4 when memory runs out);
// null gives null. Caller frees.
ichar* istrdupTag(const ichar* text, const char* tag);
ichar* kvoWcsdup(const ichar* text);
// First unit equal to the character taken as a byte value (c & 0xFF), or null.
ichar* istrchr(const ichar* text, int c);
// The last '.' at index 1 or later, or null.
ichar* istrFindExtension(const ichar* text);
// 32-bit hash: h = 12345; per unit h = u ^ ((h << 3) | (h >> 1)).
uint32_t istrHash(const ichar* text);

// ---- comparisons: signed difference of the first differing units, 0 when equal ----
int istrcmp(const ichar* a, const ichar* b);     // null argument gives 1
int istricmp(const ichar* a, const ichar* b);    // through itolower; null gives 1
int istrncmp(const ichar* a, const ichar* b, size_t n);   // n = 0 gives 0
int istrnicmp(const ichar* a, const ichar* b, size_t n);  // n = 0 gives 0
// istr against a narrow text; bytes taken as signed 8-bit values (ASCII use). Null gives 1.
int istrcmpc(const ichar* a, const char* b);
// istr against a narrow text ignoring case; bytes taken unsigned. Null gives 1.
int istricmpc(const ichar* a, const char* b);
int istrnicmpc(const ichar* a, const char* b, size_t n);
// First unit exactly, the rest ignoring case.
int istrcmpFirstExact(const ichar* a, const ichar* b);
// Compares skipping every run of digits in both texts; ends (0) when either text ends.
int istrcmpSkipDigits(const ichar* a, const ichar* b);
// 0 when the text starts with "&amp;", else 1 (also for null).
int istrStartsAmp(const ichar* text);

// ---- searching and replacing ----
// First exact occurrence of pattern, or null; an empty or null pattern gives null.
ichar* istrstr(const ichar* text, const ichar* pattern);
// First occurrence ignoring case; null or empty arguments give null.
ichar* istristr(const ichar* text, const ichar* pattern);
// The same for narrow texts (bytes through itolower).
char* cstristr(const char* text, const char* pattern);
// Leftmost wildcard match ('?' one unit, '*' any run, '+' a run of at least one unit; a
// trailing '*' takes the rest of the text). Returns its start and sets *end (if given) to
// the unit after it; null when there is none (or, error 4, when the matcher's work table
// cannot be allocated). Runs in time proportional to pattern length times text length.
ichar* istrWildFind(const ichar* text, const ichar* pattern, ichar** end, int exact);
// One find (and replace) from index start; see the module source for the full contract.
// Without a replacement: returns the match inside text, *pos = units from the match to the
// end. With one: returns a new text (tag "istrFindReplace", caller frees), *pos = index
// just after the inserted replacement. No match, or a match rejected by the whole-word
// test (then *pos = index just after it): null.
ichar* istrFindReplace(const ichar* text, int32_t start, const ichar* pattern, const ichar* replacement,
                       int exact, int wildcard, int wholeWord, int32_t* pos);
// Repeats istrFindReplace over the whole text. Without a replacement: the first accepted
// match inside text. With one: the final new text (caller frees), or null when nothing
// was replaced. The caller's text is never freed.
ichar* istrFindReplaceAll(const ichar* text, const ichar* pattern, const ichar* replacement, int exact,
                          int wildcard, int wholeWord);

// ---- case ----
void istrlwr(ichar* text);
void istrupr(ichar* text);
// Replaces every unit in place by fn(unit).
void istrMapUnits(ichar* text, ichar (*fn)(ichar));
// Copies src to dest changing case: 1 upper, 2 lower, 3 title case (first unit of every
// word upper, the rest lower; separators space ! & , . : ; ?). Other modes do nothing.
// dest must hold istrlen(src) + 1 units (it may be src itself).
void istrChangeCase(ichar* dest, const ichar* src, int mode);
// As istrChangeCase for modes 1 and 2; mode 3 is title case with small words ("the", "of",
// "and", "for", "in", "position", "or", "tenured" stay lower case after the first word),
// leaving a word already in title case and everything after it unchanged. *wordState
// (1 at a word start, 2 inside a word; null allowed) carries the state across calls so a
// text given in pieces is cased as one. A null dest or a mode outside 1..3 does nothing.
void istrTitleCase(ichar* dest, const ichar* src, int mode, int* wordState);

// ---- white space, lines and escapes ----
// Each run of white space that follows a unit shrinks to the run's last unit. Returns the
// new length.
size_t istrCollapseSpaces(ichar* text);
// Removes every occurrence of the unit in place; returns the new length.
size_t istrRemoveUnit(ichar* text, ichar unit);
// Line feeds become spaces; returns how many.
int istrLFtoSpace(ichar* text);
// New text (tag "escape015") with a line feed after every carriage return; null or empty
// text gives null.
ichar* istrCRtoCRLF(const ichar* text);
// New copy (tag "istrdup") with \\ \r \n unescaped; other backslashes kept. Null gives null.
ichar* istrdupUnescape(const ichar* text);
// In place: \ooo (octal, modulo 256), \ + line breaks (removed), \\ \n \r \t, \x + up to
// four hex digits, \ + other unit (backslash dropped).
void istrUnescape(ichar* text);
// In place: "%20" becomes a space; any other '%' is dropped.
void istrUnescapeSpaces(ichar* text);
// New narrow text (tag "escapeHtmlSpaces") with every space written as "%20"; null gives null.
char* escapeHtmlSpaces(const char* text);

// ---- predicates and other functions ----
// 1 when the text (optionally in (), [] or {}) starts with a roman numeral ii..l followed
// by a non-letter, or holds a digit; texts of 100 units or more give 0.
int istrIsNumber(const ichar* text);
// Position of the first roman numeral (list "i" .. "l") the text starts with, ignoring case,
// followed by a non-letter or the end; 0 when none (so "i" gives 0).
int istrRomanIndex(const ichar* text);
// 1 when the last unit that is not white space or U+E000 is closing punctuation.
int istrEndsWithStop(const ichar* text);
// 0 when the first unit after leading spaces is a lower-case letter, else 1.
int istrFirstNotLower(const ichar* text);
// Printable narrow forms in the global record's 2,000-byte scratch buffer (units 32..126
// as bytes, U+E000 dropped, others "<%04x>"). Borrowed, overwritten by the next snippet;
// "" without a global record or for a null argument.
const char* istrsnippet(const ichar* text);
const char* istrSnippetN(const ichar* text, size_t n);
const char* icsnippet(const CodeString* codes);
// The expansion of a ligature unit (each byte stands for one unit), or null.
const char* getLigatureExpansion(ichar unit);
// New text (tag "expandLigatures") with every ligature unit expanded; null gives null.
ichar* expandLigatures(const ichar* text);
// New text (tag "getXMLKeyVal"): the units after the first occurrence of key and one more
// unit, up to the next '<', with "&amp;" turned into '&'. Null when the key is absent,
// nothing follows it, or no '<' follows.
ichar* getXMLKeyVal(const ichar* text, const ichar* key);
// In place over count units: drops units below 32 except tab and CR, turns U+2011 into '-'.
// Returns the new count (terminated there when it shrank).
size_t istrStripControlChars(ichar* text, size_t count);
