// Galley chains: ordered lists of a page's analysis galleys that carry one flow of text (a
// column continued in the next, text going on below a picture or a break-out box). Linking
// passes with different evidence, the list of chain heads, the one-column test of a page,
// galley merging, and the decision at each chain boundary whether the next galley's first line
// starts a paragraph. Failures are recorded for the calling thread: 4 "identifyGalleyChains",
// "No memory for VLine", "GalleysInRect".
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct DItemGalley;
struct GalleyInfo;
struct KVOPage;

// Rebuilds the chain-head array of the page's galleys. 0 or 4.
int identifyGalleyChains(KVOPage* page);
void galleysClearVisited(KVOPage* page);
// galleyCanChain without the veto of galleyMayNotChain.
bool galleysMayChain(DItemGalley* a, DItemGalley* b);
// b may follow a; kind receives the line relation that allowed it (0 when none did).
bool galleyCanChain(DItemGalley* a, DItemGalley* b, int32_t* kind);
// Veto: alignment, width and font differ too much for long galleys.
bool galleyMayNotChain(DItemGalley* a, DItemGalley* b, int32_t kind);
// b matches the font, size and width of a's chain.
bool galleyChainLikely(DItemGalley* a, DItemGalley* b);
// b may follow a in the reading flow (check: require chainable text and no great distance).
bool galleyCanContinue(DItemGalley* a, DItemGalley* b, int check);
// The galley carries text that may flow into another.
bool galleyChainable(DItemGalley* g);
// Every paragraph holds only spaces and word separators.
bool galleyBlank(const DItemGalley* g);
// Link passes: consecutive galleys; consecutive galleys and galleys of one vertical strip;
// chains side by side on one-column pages. 0 or the error code.
void galleysLinkNeighbours(GalleyInfo* info);
int galleysLinkGalleys(GalleyInfo* info);
int galleysLinkColumns(KVOPage* page);
// 1 when one group of galleys in one column carries more than 90 % of the words (cached).
int pageSingleColumn(KVOPage* page);
// New arrays (caller frees): galleys of the zone whose range holds x (all on a one-column page)
// from top to bottom; galleys lying in a rectangle from top to bottom (or the one with the largest
// share). Null with count 0 when none, or on failure with the error recorded.
DItemGalley** galleysInStrip(KVOPage* page, int32_t zone, float x, int32_t* count);
DItemGalley** galleysInRect(KVOPage* page, const KVORect* rect, int32_t* count);
// Union of the boxes of g and its successors.
KVORect chainBox(const DItemGalley* g);
bool chainIsCircular(const DItemGalley* g);
// Merges galley index + 1 into galley index (nothing when they would hold 150 paragraphs).
void galleysMerge(KVOPage* page, int32_t index);
// Whether each chain boundary continues the paragraph before it (analysis flag 0x800).
void chainsContinueParagraphs(KVOPage* page);
void chainContinueParagraph(DItemGalley* a, DItemGalley* b);
