// Bidirectional text in text lines. Right-to-left text stands on a page in display order; the
// editor and reflow want each paragraph's chars in logical (reading) order with a level per
// char (0 left-to-right, 1 right-to-left). This module brings paragraphs to logical order when
// text is prepared for layout (ICU's algorithm in inverse mode), mirrors bracket characters in
// right-to-left runs, places right-to-left runs after layout and turns lines back to display
// order before the page content is written. Everything runs only while the thread's bidi
// switch is on (ipGetBidi), except ipTLTrimInvisibleSpaces.
#pragma once
#include <cstdint>

struct IPDict;
struct IPPage;
struct IPVis;
struct tline;
struct UBiDi;
typedef char16_t* istr;

// Directions, as ICU gives them.
constexpr int IP_BIDI_LTR = 0;
constexpr int IP_BIDI_RTL = 1;
constexpr int IP_BIDI_MIXED = 2;
constexpr int IP_BIDI_NEUTRAL = 3;
constexpr int IP_BIDI_UNKNOWN = 254;  // text that could not be analysed (counts as not LTR)

// ---- direction tests ----
// An ICU bidi object over the text at the default paragraph level; null for an empty text or
// when ICU cannot open one (caller closes it with ubidi_close).
UBiDi* ipBidiOpenPara(const char16_t* text);
// 0 with the switch off; else the text's direction, 254 for an empty or unanalysable text.
int ipBidiStrDirection(const char16_t* text);
bool ipBidiStrIsLTR(const char16_t* text);
// The direction of the line's paragraph text: 0 with the switch off or an empty line, 254 for
// a line of one char or when ICU fails.
int ipTLGetBidiDirection(const tline* line);
// Whether the line's paragraph runs from right to left: its first strong character is a
// right-to-left one (false with the switch off). Digits or Latin words inside do not change it.
bool ipTLParaIsRightToLeft(const tline* line);
// Whether some char of the chain from this line on has a non-zero level.
bool ipTLChainHasRTL(const tline* line);
// The paragraph's alignment letter as shown: 'A' gives 'R' with right-to-left chars in the
// chain, else 'L'; 'C' stays; 'R' and 'f' give 'R'; anything else 'L'.
int ipTLGetDisplayAlign(const tline* line);
// For a paragraph whose direction is not 0: 'L' becomes 'R' and 'F' becomes 'f'.
void ipTLParaFlipAlign(tline* line);
// Sets the alignment; a non-zero StartIndent with a zero EndIndent swaps the two.
int ipTLSetAlignFlipIndents(tline* line, int letter);
// The style's "TextIndent" (0 without one).
float ipTLGetParaTextIndent(const IPDict* style);

// ---- ordering ----
// Sorts chars into display order: by the start x of their first glyph; at equal x a U+200E
// mark comes first; otherwise the larger ordinal first.
void ipTLSortCharsByX(IPVis** chars, int32_t count);
// Inserts U+200E before every char flagged for a left-to-right mark and clears the flag.
void ipTLInsertLTRMarks(tline* line);
// Removes leading invisible spaces and doubled invisible spaces (not gated by the switch).
void ipTLTrimInvisibleSpaces(tline* line);

// ---- logical order ----
// Display order to logical order for a paragraph / each paragraph of a chain / every galley of
// a page (the page then records that its galleys stand in logical order).
void ipTLParaBidiPrepare(tline* line);
void ipTLChainBidiPrepare(tline* line);
void ipPageBidiPrepare(IPPage* page);
// Levels of the paragraph's chars from ICU, without reordering.
void ipTLParaSetLevels(tline* line);
// Places the right-to-left runs of the lines from this one to the next paragraph after layout.
void ipTLParaPlaceRuns(tline* line);
// Moves the char's glyphs, box, quad and text-matrix x by dx.
void ipTLShiftChars(IPVis* c, float dx);
// Mirrored glyphs for the right-to-left chars of a line / of its paragraph.
void ipTLMirrorChars(tline* line);
void ipTLParaMirrorChars(tline* line);

// ---- back to display order ----
// Puts a line's chars, and their display-list objects, into display order.
void ipBidiTLineToVisual(tline* line);
// Every logical-order line of the page's galleys back to display order (cluster glyphs mapped
// to font codes first); nothing for a raw copy.
void ipPageBidiToVisual(IPPage* page);

// ---- other ----
// A char that is not a cluster-glyph char, or whose first cluster glyph came from the shaper.
bool ipTextIsShapedOrPlain(const IPVis* c);
// Explodes every text object of more than one glyph with a negative character spacing.
void ipPageExplodeNegativeSpacing(IPPage* page);
