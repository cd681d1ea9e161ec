// Word list: one PageWord for every visible text object of a page's display list, with its
// text (in the page's word-text arena), font, size, colour, quad and box in page space. The
// list belongs to the KVOPage and is freed by kvoPageResetAnalysis. Failures are recorded for
// the calling thread: 4 "Word list", or the PDF engine's parse code.
#pragma once
#include <cstddef>
#include <cstdint>

struct KVOPage;

// Block size of a page's word-text arena.
constexpr size_t WORD_ARENA_BLOCK = 8192;

// Builds the page's word entries when it has none (statistics-only builds skip the texts'
// font names). 0 or the error code.
int pageWordsBuild(KVOPage* page, int statisticsOnly);
struct KVORect;
// Re-orders the words whose boxes lie inside the box by wordCompareXY; with inPlace the sorted
// words take the positions the box's words had, else they stand as one run where the first
// of them stood. 0 or the current error code (nothing changed).
int pageWordsSortInBox(KVOPage* page, const KVORect* box, int inPlace);
struct PageWord;
// Reading order of two words: overlapping vertically by more than half, the left one first;
// else the higher top first. -1, 0, 1.
int wordCompareXY(const PageWord* a, const PageWord* b);
