// Word collection: the page's word list is walked in order and every word joins the current
// line, starts a new line of the current text block, or ends the block and starts another.
// Finished blocks (kvoBlockFromLines) go to galley building. Drop capitals are recognised on
// the way, words in dead zones dropped, blocks split where their lines stand apart. The module
// also keeps the page's form-widget list (always empty here).
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVOPage;
struct PageWord;

// Places every word of the page, reporting one progress step of the weight per 100 words.
// 0 or the error code of block making or galley building.
int collectWords(KVOPage* page, float progressWeight);
// Places one word: joins the last line, starts a line in the block, or starts a new block.
// 0 or the error code.
int placeWord(KVOPage* page, PageWord* word);
// Finishes the open line chain as a text block and hands it to galley building. 0 or the
// error code.
int blockEnd(KVOPage* page);
// Splits the open chain where consecutive lines stand more than 44 units apart sideways; the
// lines before a cut end as a block, the next line opens the new chain (LINE_SPLIT). A last
// line that draws nothing is dropped.
void blockSplitApart(KVOPage* page);
// The last character other than spaces and U+E000 is a hyphen ('-' or U+00AD).
bool lineEndsWithHyphen(const ichar* text, const char* fontName);
// Makes sure the page's form-widget list is set up; it stays empty. 0.
int pageWidgetList(KVOPage* page);
