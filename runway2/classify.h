// Classification of analysis galleys into text classes ("BreakOut", "Byline", "Headline",
// "Caption"; "Text" stays for the rest), galley numbering from order boxes, the split of
// galleys at obstacles and the footnote definition lines. The entity arguments are the ids of
// the classes given.
#pragma once
#include <cstdint>

struct DItemGalley;
struct KVOPage;
struct PageLine;
struct KVOPage;

// Its entity was given by a font rule of the head class, or it is not chainable text and
// its dominant size is above the body text size x 1.05.
bool galleyLooksLikeHeading(DItemGalley* galley);
// A galley lying inside a "Kestu Order Box" (tolerance 0.1; the first such box) gets the
// box's number + 1 as column number.
void galleysNumberByOrderBoxes(KVOPage* page);
// Splits a galley before a lone one-character paragraph that another galley stands beside.
void galleysSplitAtObstacles(KVOPage* page);
// The first n paragraphs become a new galley (upper, placed before the galley in page
// order); the galley keeps the rest (lower). One paragraph: upper is the galley, lower null.
// 0 or 4 "Galley".
int galleySplit(DItemGalley* galley, int32_t n, DItemGalley** upper, DItemGalley** lower);
int classifyBreakOut(int32_t entity, KVOPage* page);
int classifyBylines(int32_t entity, KVOPage* page);
void classifyHeadlinesSimple(int32_t entity, KVOPage* page);
void storyHeadlinesRelabel(int32_t entity, KVOPage* page);
void classifyCaptions(KVOPage* page);
// Lines opening with a known footnote mark in the footnote font get LINE_FOOTNOTE and
// LINE_PARA_START; the mark word gets the mark's footnote index.
void markFootnoteLines(KVOPage* page);
// The line's modal font name (the one carrying most characters; ties keep the first).
const char* lineModalFontName(const PageLine* line);
