// Line spacing, indents and paragraph detection: text taken over from a page carries only
// glyph positions, so the character and word spacing of each line, raised and lowered glyphs,
// and per paragraph the leading and its mode, the space after, the alignment, the indents and
// the squeeze limits are inferred from the geometry, and paragraphs are split where the
// geometry shows a break. Results go to the paragraph styles (ipd/iptlattr.h) and to the
// chars' spacing fields. Also the measurements reflow and editing use: line gaps, the most
// common font, paragraph boxes. One thread per page.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPFont;
struct IPPage;
struct IPVis;
struct galley;
struct tline;

// ---- measurement ----
// The font of the (font, size) pair used by the most chars of the whole chain; size (may be
// null) defaults to 1.0. Null for a null line.
IPFont* ipTLGetMostCommonFont(const tline* line, float* size);
// While one lives, ipTLGetMostCommonFont on its thread counts a chain once and answers from
// that count for every line of the chain: for work over a chain's paragraphs that changes no
// char's font or size and adds or removes no char meanwhile. Scopes nest; each keeps its own.
struct IPTLCommonFontMemo;
class IPTLCommonFontScope {
 public:
  IPTLCommonFontScope();
  ~IPTLCommonFontScope();
  IPTLCommonFontScope(const IPTLCommonFontScope&) = delete;
  IPTLCommonFontScope& operator=(const IPTLCommonFontScope&) = delete;

 private:
  IPTLCommonFontMemo* outer_;
};
// The same for one line alone, and for the lines of one galley.
IPFont* ipTLGetLineCommonFont(const tline* line, float* size);
IPFont* ipTLGalleyGetCommonFont(const galley* gal, float* size);
// 0.25 x the most common size.
float ipTLAlignTolerance(const tline* line);
// The most common baseline y (in the first char's text space) and the first char on it; 0 and
// index 0 for lines of 2 chars or fewer.
float mostCommonBaseline(const tline* line, int32_t* index);
// The representative of the baseline group with the most chars (0 with one group).
int32_t ipTLMainBaselineChar(IPVis* const* chars, int32_t n, double angle);
// Left (right) edge of a minus that of the next line, in a's orientation.
float ipTLLeftEdgeDiff(const tline* a);
float ipTLRightEdgeDiff(const tline* a);
// Left side of b's galley page box minus a's.
float ipTLGalleyOffset(const tline* a, const tline* b);
// The last char that is neither a marker nor a space; 0 when none.
int32_t ipTLLastVisibleIndex(const tline* line);
// Extra space between a and the following line b (positive: more than the leading); leading
// (may be null) receives b's effective leading.
float ipTLGetLineGap(const tline* a, const tline* b, float* leading);
// The leading of a line pair: "Auto" with a multiple, or "Exactly" with a pitch (mode may be
// null; it is left alone when a ends its paragraph).
float ipTLLineLeading(const tline* a, const tline* b, const char** mode);
float ipTLMeasureLeading(const tline* a, const tline* b, const char** mode);
// Most common leading of the paragraph's line pairs.
float ipTLParaLeadingMode(const tline* line);
bool ipTLGetParaBox(const tline* line, KVORect* rect);
bool ipTLGetParaPageBox(const tline* line, KVORect* rect);
bool ipTLGetParaExtent(const tline* line, KVORect* rect, char align);
// The run of consecutive lines of one galley with the most lines: its first line and box.
tline* ipTLGetParaMainRun(KVORect* rect, const tline* line);
// The space width most used on the line, thousandths of the size; 0 when none.
int32_t ipTLCommonSpaceWidth(const tline* line);

// ---- inference ----
// Measures the spacing between neighbouring chars into their applied character spacing (word
// spacing for spaces) and the line's char and word squeeze. The number of chars.
int32_t ipTLComputeSpacing(tline* line);
// Raised and lowered chars get "SuperScript" 1 or -1.
void ipTLDetectSuperScript(tline* line);
void ipTLKeepSpacing(tline* line);
// Over the chain, every char that is not a space (U+0020, U+E001) gets applied word spacing 0.
void ipTLClearWordSpacing(tline* line);
void ipTLSpreadWordSpacing(tline* line);
void ipTLMarkSoftHyphen(tline* line);
// Sets leading on the paragraphs of the chain, breaking paragraphs where it jumps. 0 or the
// error of adding a marker.
int ipTLDetectLeading(tline* line);
void ipTLDetectSpaceAfter(tline* line);
float ipTLMeasureSpaceAfter(tline* line);
float ipTLFixNegativeSpaceAfter(tline* line, float value);
// Infers and sets "TextAlign" for the paragraph starting at the line. 0 or the error.
int ipTLDetectAlign(tline* line);
bool ipTLParaLeftAligned(const tline* p, float tol);
bool ipTLParaRightAligned(const tline* p, int32_t* misses, float tol);
bool ipTLParaJustified(const tline* p, float tol);
bool ipTLParaCentred(const tline* p, float tol);
bool ipTLHasLineBreakInPara(const tline* p);
bool ipTLParaEvenWordGaps(const tline* p);
bool ipTLParaEvenSpaceWidths(const tline* p);
bool ipTLLinesLeftAlike(const tline* a, const tline* b);
bool ipTLDiffersFromNeighbours(const tline* line);
bool ipTLHasDropCap(const tline* line);
void ipTLStoreSqueezeLimits(tline* line);
int ipTLComputeIndents(tline* line);
int ipTLComputeIndentParaBreaks(tline* line);
int ipTLBreakBeforeBlankLines(tline* line);
// No char above U+0020 (empty lines included).
bool ipTLIsBlank(const tline* line);
void ipTLFixCentredLines(tline* line);
void ipTLFixTwoLineJustified(IPPage* page);
// Paragraphs whose lines run upwards are turned round.
void ipTLNormalisePara(tline* line);
