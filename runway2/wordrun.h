// Word runs into lines: the PageLine record's building operations (createNewLine,
// pageLineAddWord), the decision whether a word begins a new text block (isNewParagraph) with
// the break code it leaves on the block's first line, list markers, and the operations on the
// page's line chain under construction. A line is a heap record with its arrays in a second
// block that grows as words are added (tag "createNewLine").
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct KVODoc;
struct KVOPage;
struct PageLine;
struct PageWord;
struct IPVis;

// Break codes of isNewParagraph.
constexpr uint32_t BREAK_INDENT = 0x80;
constexpr uint32_t BREAK_HELD = 0x100;
constexpr uint32_t BREAK_PARA = 0x200;
constexpr uint32_t BREAK_SPACING = 0x800;
constexpr uint32_t BREAK_LIST = 0x1000;
constexpr uint32_t BREAK_REGION = 0x4000;
constexpr uint32_t BREAK_EDITOR = 0x8000;
constexpr uint32_t BREAK_OTHER = 0x20000000;

// List marker kinds.
constexpr int LIST_BULLET = 1;
constexpr int LIST_NUMBER = 2;
constexpr int LIST_LETTER = 4;
constexpr int LIST_ROMAN = 8;

// A cleared line (no page, no words) with room for `words` words and `units` text units, each
// capped at the record's limits; null with error 4 under the tag.
PageLine* pageLineNew(int32_t words, int32_t units, const char* tag);
// Makes the line's arrays hold at least `words` words and `units` units (capped at the limits;
// the room at least doubles when it grows); the new room is cleared. False with error 4 when
// memory runs out (the line is unchanged).
bool pageLineReserve(PageLine* line, int32_t words, int32_t units);
// Frees the line and its arrays (null is ignored).
void pageLineFree(PageLine* line);
// A new line holding the word, appended to the page's chain (owner of the previous line),
// counted; the drop-capital candidate is set for a one-unit line outside plain mode. Null
// with error 4 "createNewLine".
PageLine* createNewLine(KVOPage* page, PageWord* word);
// Appends a word: separator, inserted space or joined piece by the gap to the line, gap and
// offset, last font, text, width and quad. A full line (500 words or 698 units) takes nothing,
// nor does a line whose arrays cannot grow (error 4).
void pageLineAddWord(PageLine* line, PageWord* word);
// 0: the word starts a new line of the current block; 1: it starts a new block. The break
// code (one of the BREAK_ values) is left in *code, or untouched. skipRegion leaves out the
// zone and ruling-line tests.
int isNewParagraph(KVOPage* page, PageWord* word, uint32_t* code, int skipRegion);
// 0 none, or a LIST_ kind; only with list detection (second flag word 0x1).
int listMarkerKind(const KVODoc* doc, const ichar* text, const PageWord* word);
// Five or more of one leader character ('-', '.', '_') in a row (spaces and private
// separators between them allowed).
bool textIsDottedLeader(const ichar* text);
// The size carrying most characters of the line (ties: the first found).
float lineModalFontSize(const PageLine* line);
// Name and size of the word's last character run whose font the statistics know; the
// word's own when there is none. The name may be null.
const char* wordLastFont(const KVOPage* page, const PageWord* word, float* size);
// New text ("Line text"): each word's text, a space after it when its space-after flag is set
// (or when it is the last word and the line has a next line), then U+E000. Null on failure.
istr lineBuildText(PageLine* line);
// The gap between two words of a line above which a space is counted: the size over
// FontSizeGapRatio / 10 (size / 8.9 when the key is 0).
float lineSpaceThreshold(const KVOPage* page, float size);
// Gap along the line's baseline from its right edge to the word's left edge, both turned
// level; 0 when the angles differ by 0.0005 degrees or more.
float lineGapToWord(const KVOQuad* lineQuad, const KVOQuad* wordQuad);
// The angle in degrees of a text object's baseline. A mirrored text (its matrix a reflection, as
// with negative horizontal scaling: glyphs advancing leftwards) lies on the baseline of the
// upright text it mirrors, so its angle is that of its reversed advance.
double textBaselineAngle(const IPVis* text);
// Whether the text's matrix mirrors it (its glyphs advance leftwards, drawn reversed).
bool textIsMirrored(const IPVis* text);
// The angle in degrees of a text's baseline as the page is viewed (its rotation taken off),
// in (-180, 180].
double textViewAngle(const KVOPage* page, const IPVis* text);
// Turns the box (the quad) about the origin by the angle (degrees): the turned corners'
// bounding box. Boxes of text set at an angle are measured turned level.
void rectTurn(KVORect* rect, double degrees);
KVORect quadTurnedBox(const KVOQuad* quad, double degrees);
// Empty lines that fit between two boxes (1.2 x size each); 0.65..1 counts as 1; rounded
// when the output style asks for it.
int32_t blankLinesBetween(const KVOPage* page, uint32_t flags, const KVORect* upper, const KVORect* lower, float size);
// The fonts of the line's first and last word are both bold.
bool lineIsBold(const PageLine* line);
// The open block's first line is a list item or begins with a list marker.
bool blockIsList(const KVOPage* page);
// The block's first line has a run-in lead (not a list marker) that the word repeats.
bool blockRepeatsLead(const PageLine* first, const PageWord* word);
// Every character of every word is a space or a private separator.
bool lineIsBlank(const PageLine* line);
// The two text objects have different enclosing groups, unless both are clip groups.
bool textsInDifferentGroups(const struct IPVis* a, const struct IPVis* b);
// The line before it in the page's current chain, or null.
PageLine* linePrevious(const PageLine* line);

// A text ends a sentence: its last character other than spaces and U+E000 is no letter,
// digit, soft hyphen or one of # $ & ( * + , - < @ [ { ~ (an ellipsis ending at the fifth
// unit or later does not count).
bool istrEndsSentence(const ichar* text);
// The first character other than spaces is not a lower-case letter.
bool istrStartsSentence(const ichar* text);

// ---- chains
int32_t chainLineCount(const PageLine* first);
// Units other than U+E000.
int32_t chainCharCount(const PageLine* first);
// Runs separated by spaces or U+E001.
int32_t chainWordCount(const PageLine* first);
// Box of the union of the lines' quads (a zero box for an empty chain).
KVORect lineChainBox(const PageLine* first);
// Frees every line of the chain from first.
void lineChainFree(PageLine* first);
// Empties the page's line chain under construction (the lines are not freed).
void lineChainReset(KVOPage* page);
