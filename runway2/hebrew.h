// Right-to-left pages (Hebrew, Arabic): the word and line operations of the three
// right-to-left analysis passes and the character mirroring they use. Pass 0 turns the word
// list into reading order on the mirrored page, pass 1 re-sorts the words inside every
// galley, pass 2 reverses the runs of Latin words inside lines so that embedded
// left-to-right text reads correctly.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVOPage;
struct PageLine;
struct PageWord;

// The other member of the character's mirror pair (parentheses, brackets, guillemets,
// quotation marks, primes ...); false for a character without one.
bool charMirror(ichar c, ichar* mirror);
// Every character with a mirror replaced by it, in place.
void istrMirror(istr text);
// The characters in reverse order, in place.
void istrReverse(istr text);
// More characters from U+0000 to U+00FF (not counting '"', '\'', '-', '.') than above U+00FF.
bool textMostlyLatin(const ichar* text);
// The word's text rebuilt from its last character to its first (same length): in a text
// that is not mostly Latin a run of letters and digits keeps its own order; every other
// character is copied singly, mirrored when it has a mirror.
void wordReverseText(PageWord* word);
// Pass 0: with word progression 1 the words of the lines, galley by galley, line by line,
// last word first, become the word list with their texts reversed; every word's quad is
// then taken through the page's (mirrored) transform again.
void rtlReorderWords(KVOPage* page);
// Pass 1: the words inside every galley's box re-sorted in place. 0 or the first error.
int rtlResortColumns(KVOPage* page);
// Pass 2: the runs of mostly-Latin words of every line reversed; line texts rebuilt.
void rtlAdjustLatinRuns(KVOPage* page);
// From start, the words whose texts are mostly Latin form a run: true with the index after
// it; false with start + 1 when the word at start is not mostly Latin.
bool lineNextLatinRun(const PageLine* line, int32_t start, int32_t* next);
// Word progression 1: each word's text reversed, else its brackets mirrored; then the words
// start .. end - 1 change to reverse order (the space-after flag of the last place stays).
void lineReverseRun(PageLine* line, int32_t start, int32_t end);
