// Analysis galleys: runs of paragraphs of a page that read as one column of continuous text,
// kept in the page's GalleyInfo in order of creation. After each finished text block word
// collection asks isPartOfGalley whether the block continues the last galley (galleyAddBlock)
// or starts a new one (galleyStart). The measures galley chains, stories and classification
// apply to galleys live here too: word and line counts, dominant font, alignment class,
// relative position, line-level overlap, distance, style likeness, obstacles between galleys.
// Failures are recorded for the calling thread: 4 "ginfoCreate", "Failed to add to GalleyInfo",
// "Failed to allocate obstacle list".
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct DItem;
struct DItemBlock;
struct DItemGalley;
struct GalleyInfo;
struct KVOPage;
struct PageLine;

// Makes the page's GalleyInfo with an empty item buffer. 0 or 4 "ginfoCreate".
int ginfoCreate(KVOPage* page);
// Frees every galley item and the chain array; counts become 0, the buffer is emptied.
void ginfoClear(GalleyInfo* info);
// ginfoClear, then the buffer and the record. Null is ignored.
void ginfoFree(GalleyInfo* info);

// 1 when the text block continues the last galley of the list, else 0 (never fails).
int isPartOfGalley(GalleyInfo* info, DItemBlock* block);
// A new galley of the block's paragraph (nothing for a block without lines). 0 or 4.
int galleyStart(KVOPage* page, GalleyInfo* info, DItemBlock* block);
// Appends the block's paragraph to the last galley and widens its box.
void galleyAddBlock(GalleyInfo* info, DItemBlock* block);

// Character-weighted mean font size of a line's words (a drop capital left out with 0x40000).
float galleyAverageSize(const PageLine* line);
int32_t galleyWords(const DItemGalley* galley);
// Words of the galley and of the galleys after it in its chain.
int32_t galleyChainWords(const DItemGalley* galley);
int32_t galleyLines(const DItemGalley* galley);
// 1 centred, 2 justified, 4 ragged left, 1024 ragged right.
int32_t galleyAlignClass(const DItemGalley* galley);
// Position of b relative to a: bits 1 above, 2 below, 4 right, 8 left; 16 overlapping.
int32_t galleyRelPos(const DItemGalley* a, const DItemGalley* b);
// 1 boxes apart, 2 lines overlap, 3 they touch at a's last and b's first line, 4 boxes overlap
// but no lines do.
int32_t galleyLineRelation(const DItemGalley* a, const DItemGalley* b);
bool galleysSameColumn(const DItemGalley* a, const DItemGalley* b);
// Dominant font (name known to the document's statistics) and its size; "" and 0 when none.
// The name is the statistics' own (borrowed).
const char* galleyFont(const DItemGalley* galley, float* size);
const char* galleyChainFont(const DItemGalley* galley, float* size);
const char* fontInRect(KVOPage* page, const KVORect* rect, float* size);
bool galleysSameStyle(const DItemGalley* a, const DItemGalley* b);
// Distance between the boxes in font sizes of b's first line, rounded.
int32_t galleyDistance(const DItemGalley* a, const DItemGalley* b);
bool galleysFar(const DItemGalley* a, const DItemGalley* b);
// 1 when another item lies between upper's last and lower's first paragraph, 0 when none, 4
// when the item list cannot be made.
int galleyObstacleBetween(KVOPage* page, const DItemGalley* upper, const DItemGalley* lower);
// New array (caller frees) of the galleys and pictures outside table cells and the tables that
// overlap the rectangle; null with count 0 when none, or 4 "Failed to allocate obstacle list".
DItem** displayItemsInRect(KVOPage* page, const KVORect* rect, int32_t* count);
// Comparison for sorting galley pointers into reading order.
int galleyReadingOrder(const void* a, const void* b);
// Removes from every galley of several paragraphs each paragraph whose first line was merged
// into another line, with its text block.
void galleysDropMergedLines(KVOPage* page);
// Unlinks the text block whose chain starts with the line from the page's block list and frees
// it with its lines.
void blockRemove(KVOPage* page, PageLine* line);
