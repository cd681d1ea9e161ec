// Word runs into lines: the PageLine record's building operations, the decision whether a word
// begins a new text block, and operations on the page's line chain under construction.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVOPage;
struct PageLine;

// Frees every line of the chain from first.
void lineChainFree(PageLine* first);
// Empties the page's line chain under construction (the lines are not freed).
void lineChainReset(KVOPage* page);
