// Story bits: bylines, break-outs, pictures and pro-forma items attached to the page's
// stories, stray pictures housed, bylines split off story galleys, and the analysis
// confidence (how much of the page the stories explain).
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"

struct DItemGalley;
struct KVOPage;
struct PageLine;
struct Story;

// Bylines and break-outs inside each story's box; a byline claimed by several stories stays
// with the nearest. 0 or 4 "Find galleys by bbox".
int storyBylinesAndBreakOuts(KVOPage* page);
// Splits a by-line paragraph off the top of story galleys and makes it the story's byline.
// 0 or the split's error.
int storiesSplitBylines(KVOPage* page);
// -1 when the galley opens with no by-line paragraph; else the number of paragraphs to split
// off (1 or 2).
int bylineSplitIndex(DItemGalley* galley);
// Galleys of the current pro forma's entities join the smallest story containing them.
int storyProForma(KVOPage* page);
Story* smallestStoryContaining(DItemGalley* galley);
// Pictures lying more than half inside a story box join it.
void picturesToStories(KVOPage* page);
// Captioned pictures that no story holds join the nearest story that accepts them.
void strayPicturesToStories(KVOPage* page);
// The confidence percentage (kept in the document); error 39 "Low analysis confidence: %.2f"
// when MinAnalAccuracy is above it, else 0.
int analysisConfidence(KVOPage* page);
// The confidence percentage the page's stories give (100 when nothing counts against them).
float analysisConfidenceValue(KVOPage* page);
// Some line of the galley's chain holds the word "by" or "from".
bool galleyHasByWord(DItemGalley* galley);
// The line's text, lower-cased and without word separators, holds the word (not followed by
// a letter).
bool lineChainHasWord(const PageLine* line, const char* word);
// Smallest positive gap from the galley's bottom up to the top of a story galley of its
// column; 1,000,000 when none.
float storyVerticalGap(Story* story, DItemGalley* galley);
// Galleys without a predecessor that lie more than 95 % inside the box (chained ones only
// with fewer than 10 words); caller frees. Null with count 0 when none, or with 4.
DItemGalley** findGalleysByBBox(KVOPage* page, const KVORect* box, int32_t* count);
