// Word collection: the page's word list is walked in order and every word joins the current
// line, starts a new line of the current text block, or ends the block and starts another.
// Finished blocks (kvoBlockFromLines) go to galley building. The module also keeps the page's
// form-widget list (always empty here).
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVOPage;
struct PageWord;

// Places every word of the page, reporting progress per 100 words out of the weight. 0 or the
// error code of block making or galley building.
int collectWords(KVOPage* page, float progressWeight);
// Finishes the open line chain as a text block and hands it to galley building. 0 or the
// error code.
int blockEnd(KVOPage* page);
// Makes sure the page's form-widget list is set up; it stays empty. 0.
int pageWidgetList(KVOPage* page);
// Splits the open chain where consecutive lines stand more than 44 units apart sideways; the
// lines before a cut end as a block.
void blockSplitApart(KVOPage* page);
