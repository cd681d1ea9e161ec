// Character deletion, line moves and edit adjustments of text lines: removing a char (with
// the paragraph merge when a paragraph mark goes), moving line contents up and down a chain,
// copying lines, restoring the display-list order of chars, spacing changes and the galley
// adjustment keys autofit uses. Removed chars stay in the page's arena. One thread per page.
#pragma once
#include <cstdint>

struct IPPage;
struct KVOChain;
struct galley;
struct tline;

// Removes the char at the index; a paragraph mark taken out merges its paragraph into the
// next, which keeps the first one's style. Index = count or negative: nothing. 0, or 19
// "ipTLDeleteChar" past the count.
int ipTLDeleteChar(tline* line, int32_t index);
// Removes the char without paragraph handling. 0.
int ipTLRemoveChar(tline* line, int32_t index);
// An empty line takes the contents of the following lines (each moves up by the number of
// empty lines). 0 or the error.
int ipTLCloseUpLine(tline* line);
// The contents of the line and all after it move down by n lines, lines added at the chain
// end as needed. 0 or the error.
int ipTLOpenLines(tline* line, int32_t n);
// Pairwise moves of contents from the source onward into the destination onward.
int ipTLShiftContents(tline* dest, tline* source);
// All chars of the source go to the destination (which loses its own), re-placed from its
// origin. 0 or the error (the source keeps its chars).
int ipTLMoveContents(tline* dest, tline* source);
// Moves every char by (dx, dy) in display orientation and the baseline by dy.
void ipTLMoveBaseline(tline* line, float dx, float dy);
// A copy of the line for the page with copies of its chars (in the arena), unlinked and
// without a galley; null on failure.
tline* ipTLCopyLine(IPPage* page, KVOChain* arena, const tline* line);
// Puts the chars of the line's galleys back into the display list in text order.
void ipTLRestoreCharOrder(tline* line);
// Rotated galleys edited upright: each galley of the chain turned by minus its quad's angle
// (below 1 degree: none) on the first of nested calls, turned back when the last ends.
void ipTLChainUpright(tline* line);
void ipTLChainUnUpright(tline* line);
void ipTLGalleyUnUpright(IPPage* page, galley* gal);
// Every char of the lines from start up to (not including) end gets all four spacing values
// 0, and each line's squeezed byte is cleared. flags: 0, or IP_TL_CLEAR_KEEP_GAPS: the line
// builder's word gaps (private spaces) keep their applied spacing and take it as their set
// spacing.
enum : int32_t { IP_TL_CLEAR_KEEP_GAPS = 0x1 };
void ipTLClearSpacing(int32_t flags, tline* end, tline* start);
// Every char of start and the lines after it: char spacing += charDelta / 1000, word spacing
// += wordDelta / 1000.
void ipTLAddSpacing(tline* start, float wordDelta, float charDelta);
// Galley adjustment keys of the chain's first galley ("LeadingAdjust", "ParaAdjust",
// "FontAdjust" with "AbsMinFontSize"); 0 when absent.
int ipTLSetLeadingAdjust(tline* line, float value);
float ipTLGetLeadingAdjust(const tline* line);
int ipTLSetParaAdjust(tline* line, float value);
float ipTLGetParaAdjust(const tline* line);
int ipTLSetFontAdjust(tline* line, float adjust, float absMin);
float ipTLGetFontAdjust(const tline* line, float* absMin);
// Sizes of every char from the galley's first line to the chain end: base size plus the font
// adjustment (at least 1 and the minimum); back to the base sizes; adjustment cleared. The
// lines changed are marked for layout.
void ipTLGalleyApplyFontAdjust(galley* gal);
void ipTLGalleyRestoreSizes(galley* gal);
void ipTLGalleyClearFontAdjust(galley* gal);
// A run of raised chars after a bullet loses its raise; the bullet is lowered instead.
void ipTLNormaliseBulletSuperscript(tline* line);
// The chain's first char lies in a group with a soft mask (once: a checked chain says false).
bool ipTLChainInSoftMask(tline* line, bool once);
// The per-page galley upkeep once for every page the chain touches.
void ipTLChainUpdatePageGalleys(tline* line);
// Stamps the word around the position, or the words at both ends of the selection, with the
// document's current change identifier (the paragraph's "CI" and every char's identifier).
// 0 or the error code.
struct IPTLSelection;
int ipTLStampWordAt(tline* line, int32_t index);
int ipTLStampSelectionWords(IPTLSelection* sel);
