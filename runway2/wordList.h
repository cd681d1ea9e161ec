// Word list: one PageWord for every visible text object of a page's display list, with its
// text (in the page's word-text arena), font, size, colour, quad and box in page space, then
// filtered (off the page, tiny, empty, sloped, overprinted duplicates) and optionally sorted
// and tagged with entities. The list belongs to the KVOPage and is freed by
// kvoPageResetAnalysis. Failures are recorded for the calling thread: 4 "Word list", or the
// PDF engine's code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"

struct IPDict;
struct KVOPage;
struct PageWord;
struct Runway;

// Block size of a page's word-text arena.
constexpr size_t WORD_ARENA_BLOCK = 8192;

// Makes the word-text arena if missing, collects the words when the page has none
// (pageWordsCollect) and runs the filters; an existing list is only filtered again. With
// statisticsOnly the words take no statistics font name and the later filters are skipped.
// 0 or the error code.
int pageWordsBuild(KVOPage* page, int statisticsOnly);
// The page's visible text objects with characters into a new word array (one record each,
// entity 255), after the display-list preparations the analysis flags ask for. 0 or the code
// (4 "Word list" with the count -1).
int pageWordsCollect(KVOPage* page);
// Re-orders the words whose boxes lie inside the box by wordCompareXY; with inPlace the sorted
// words take the positions the box's words had, else they stand as one run where the first
// of them stood. 0 or the current error code (nothing changed).
int pageWordsSortInBox(KVOPage* page, KVORect box, int inPlace);
// Reading order of two words: overlapping vertically by more than half, the left one first;
// else the higher top first; edges within 0.0005 are equal. -1, 0, 1.
int wordCompareXY(const PageWord* a, const PageWord* b);
// Whether the right word is an accent belonging to the left one, or the reverse.
bool wordAccentJoins(const PageWord* left, const PageWord* right);
// Whether the right word, touching the left one that ends in a Latin ligature, begins with a
// space that line building drops.
bool wordSpaceAfterLigature(const PageWord* left, const PageWord* right);
// Whether the word's text object is a space the font draws as nothing (no tab, no structure
// element, first code 32).
bool wordIsFontSpace(const Runway* runway, const PageWord* word);
// Index of the last unit that is neither a space nor U+E000; 0 when there is none.
int32_t istrLastNonSpace(const ichar* text);
// The structure element of the word's marked-content sequence, or null.
IPDict* wordMarkedContent(const PageWord* word);
